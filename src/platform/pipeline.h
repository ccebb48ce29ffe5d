// A bounded pipeline of two stages: one reader (the thread that calls the
// reader side) reads items in order and hands each to one of N worker threads,
// which run the item's work on its content while the reader goes on.
//
// - Order per key: every item with the same key goes to the same worker, and
//   a worker runs its items in the order they were begun, so two items with
//   one key never run at once and the later one runs last.
// - Bounded: content in flight lives in a fixed pool of blocks. The reader
//   waits while the pool is full, and while `items_in_flight` items are begun
//   and not yet finished. A large item streams through the pool: its worker
//   takes its pieces as they are read.
// - Failure: once an item's work fails, begin() answers false, so the reader
//   stops; finish() answers the failure with the lowest sequence.
//
// Items are numbered from 0 in the order they are begun (their sequence).
// The reader side (begin, space, commit, end, abandon_current, finish)
// belongs to one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/threads.h"

namespace tarvo {

class Pipeline {
 public:
  // One item's content as its worker reads it.
  class Content {
   public:
    // The next piece, valid until the next call; false at the end. The
    // reader's error when it abandoned the item (its content is cut short).
    Result<bool> next(std::string_view& piece);
    // Hands every piece that is left to `each`, in order; the first error,
    // the reader's or `each`'s, ends it.
    // The size the item announced, and the text it was begun with.
    uint64_t size() const;
    std::string_view label() const;

    template <class Each>
    Status each_piece(Each&& each) {
      std::string_view piece;
      for (;;) {
        auto more = next(piece);
        if (!more) return more.take_error();
        if (!*more) return {};
        if (Status done = each(piece); !done) return done;
      }
    }

   private:
    friend class Pipeline;
    struct Item;
    Content(Pipeline& pipeline, Item& item) : pipeline_(pipeline), item_(item) {}
    Pipeline& pipeline_;
    Item& item_;
  };

  using Work = std::function<Status(Content&)>;

  struct Limits {
    size_t workers = 4;
    size_t bytes_in_flight = 4u << 20;  // rounded up to whole blocks, at least 4
    size_t items_in_flight = 4096;
  };

  // The pieces the reader fills are at most this long.
  static constexpr size_t kBlock = 128u << 10;

  // Errors: "cannot start a thread: …" when the system refuses a worker,
  // the system's text when the pool cannot be had.
  static Result<std::unique_ptr<Pipeline>> start(const Limits& limits);
  ~Pipeline();  // abandons what is left and joins the workers
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Begins the next item; the previous one must have ended. `size` is the
  // content the item announces: a small item is handed to its worker once its
  // content is complete, a large one at once. `label` is kept with the item
  // for its work (Content::label); items and their room are reused, so a
  // label and a work that fits std::function's own room cost no allocation.
  // False once an item has failed.
  bool begin(uint64_t key, uint64_t size, Work work, std::string_view label = {});
  // Room for up to `wanted` bytes of the current item's content (at least one
  // byte); waits while the pool is full. Fill some of it, then commit.
  std::pair<char*, size_t> space(size_t wanted);
  void commit(size_t bytes);
  // The current item's content is complete.
  void end();
  // Ends the current item early: its worker reads what was committed, then `why`.
  void abandon_current(Error why);
  // Reads the current item's `size` bytes of content with `read` (up to n
  // bytes into a buffer; 0 at an early end, which ends the content too).
  // The reader's error, if any, is the answer; the item is then abandoned with it.
  Status feed(uint64_t size, const std::function<Result<size_t>(char*, size_t)>& read);

  // Waits for every item and stops the workers. The failure with the lowest
  // sequence, with that sequence.
  std::optional<std::pair<size_t, Error>> finish();

 private:
  struct Chunk {
    uint32_t block;
    uint32_t offset;
    uint32_t size;
  };
  struct Worker {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Content::Item*> items;
    std::vector<Content::Item*> done;  // run, for the reader to reuse
    bool idle = false;  // waiting for an item or for content
    bool stopping = false;
    Thread thread;
    std::vector<Chunk> unread;  // the worker's own: chunks its last item left
  };

  Pipeline() = default;
  void run(Worker& worker);
  void run_item(Content::Item& item);
  // Items are handed over in batches, to wake a waiting worker once for many.
  void hand_over(Content::Item* item, bool now);
  void flush(size_t worker);
  void flush_all();
  // An item to begin: one a worker is done with, or a new one.
  Content::Item* reusable_item();
  void take_done(Worker& worker);  // under its lock
  void release(const Chunk& chunk);
  void release_reader_block();
  void wait_for_room(const std::function<bool()>& ready);
  void stop();
  char* at(const Chunk& chunk) const { return pool_.get() + size_t{chunk.block} * kBlock + chunk.offset; }

  // The pool: blocks of kBlock bytes, each counted by the chunks that use it
  // and by the reader while it fills it.
  std::unique_ptr<char[]> pool_;
  std::vector<std::atomic<uint32_t>> uses_;
  std::vector<uint32_t> free_blocks_;  // under room_lock_
  std::optional<uint32_t> block_;      // the reader's
  size_t offset_ = 0;

  std::mutex room_lock_;
  std::condition_variable room_;
  std::atomic<bool> reader_waiting_{false};
  std::atomic<size_t> unfinished_{0};
  size_t items_in_flight_ = 0;

  std::vector<std::unique_ptr<Content::Item>> items_;  // every item made
  std::vector<Content::Item*> spare_;                  // the reader's, ready to begin
  Content::Item* current_ = nullptr;
  bool current_handed_ = false;
  size_t begun_ = 0;

  std::atomic<bool> failed_{false};
  std::mutex failure_lock_;
  std::optional<std::pair<size_t, Error>> failure_;

  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::vector<Content::Item*>> pending_;  // the reader's, per worker
};

}  // namespace tarvo
