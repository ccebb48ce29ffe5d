// A plain one-process program that the sync and the analysis are measured
// against: it downloads the archive with libcurl, inflates it with zlib as it
// arrives, takes the tar apart and hashes every file with SHA-256 (OpenSSL).
//
//   sync:    writes every file below <folder> (not flushed), then the state
//            file (path -> hash, JSON), flushed once. With writer threads the
//            downloading thread hands whole files to them in batches; with
//            none it hashes and writes them itself.
//   analyse: writes nothing; hashes every file and the copy below <folder>,
//            if there is one, and prints the paths that differ as JSON.
//
// Usage: sync_yardstick sync <url> <token> <folder> <state file> <writer threads (0: none)>
//        sync_yardstick analyse <url> <token> <folder>
// Exit code 0 on success. Paths with ".." or a leading "/" are refused;
// each path is expected once in the archive (the benchmark's are).
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// Ends the whole process with code 1, from whichever thread calls it, so callers need no error
// path of their own.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "sync_yardstick: %s\n", what.c_str());
  std::exit(1);
}

// One archive entry on its way to process(). In sync mode hash_out points into hashes_, so the
// digest outlives the File; in analyse mode it stays null and is not used.
struct File {
  std::string path;     // below the folder
  std::string content;
  std::string* hash_out = nullptr;  // hex digest, for the state file
};

// Each digest byte becomes two characters, high half first: 0x3f gives '3', then 'f'. The 32 bytes
// of SHA-256 make 64 characters.
std::string hex_sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string hex(2 * length, '0');
  for (unsigned i = 0; i < length; ++i) {
    hex[2 * i] = digits[digest[i] >> 4];
    hex[2 * i + 1] = digits[digest[i] & 15];
  }
  return hex;
}

// write() may take only part of the data, so the loop moves on by what was accepted until nothing
// is left. Empty content makes no call at all.
void write_all(int fd, const char* data, size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) die("write " + path + ": " + std::strerror(errno));
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Returns false when the path can't be opened or isn't a regular file. If reading stops before the
// size fstat gave, `out` is cut to the bytes that were read.
bool read_file(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  ::close(fd);
  return true;
}

enum class Mode { sync, analyse };

class Yardstick {
 public:
  Yardstick(Mode mode, std::string folder, int writers) : mode_(mode), folder_(std::move(folder)) {
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) die("inflateInit2");
    // The threads start in the constructor body, when every member they use has been initialised.
    // With no writers the vector stays empty, which file() takes as the sign to process files
    // itself.
    for (int i = 0; i < writers; ++i) threads_.emplace_back([this] { work(); });
  }

  // Compressed bytes as they arrive.
  void feed(const char* data, size_t size) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);
    // One chunk of input can fill out_ many times over, so each pass empties the buffer into
    // untar() before inflating more. Once the gzip stream has ended, further bytes are ignored.
    while (z_.avail_in > 0 && !inflated_) {
      z_.next_out = reinterpret_cast<Bytef*>(out_);
      z_.avail_out = sizeof out_;
      const int code = inflate(&z_, Z_NO_FLUSH);
      if (code != Z_OK && code != Z_STREAM_END) die(std::string("inflate: ") + (z_.msg ? z_.msg : "error"));
      untar(out_, sizeof out_ - z_.avail_out);
      if (code == Z_STREAM_END) inflated_ = true;
    }
  }

  void finish(const std::string& state_file) {
    if (!inflated_) die("the archive ended early");
    inflateEnd(&z_);
    // The order matters: the last partial batch is queued before done_ is set, and the threads are
    // joined before hashes_ is read, since they fill in the digests until they exit.
    hand_over(true);
    {
      // done_ changes under the lock so that a writer can't test it, miss the change and then
      // sleep through the notification.
      std::lock_guard lock(lock_);
      done_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
    if (mode_ == Mode::sync) {
      write_state(state_file);
    } else {
      std::string json = "[";
      for (size_t i = 0; i < differ_.size(); ++i) json += (i ? ",\"" : "\"") + differ_[i] + "\"";
      json += "]\n";
      std::fwrite(json.data(), 1, json.size(), stdout);
    }
  }

 private:
  // Reads a numeric tar field. With the top bit of the first byte set, the bytes after it are a
  // big-endian number; otherwise it is octal text up to a NUL, other characters being passed over:
  // "00000001750" gives 1000.
  static uint64_t octal_or_binary(const char* field, size_t size) {
    if (static_cast<unsigned char>(field[0]) & 0x80) {
      uint64_t value = 0;
      for (size_t i = 1; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(field[i]);
      return value;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < size && field[i]; ++i) {
      if (field[i] >= '0' && field[i] <= '7') value = value * 8 + static_cast<uint64_t>(field[i] - '0');
    }
    return value;
  }

  // Tar text fields that fill their whole width have no closing NUL, hence the bounded length.
  static std::string field(const char* at, size_t size) { return std::string(at, strnlen(at, size)); }

  // Tar blocks in order: a header, its content, padding to 512 bytes.
  void untar(const char* data, size_t size) {
    while (size > 0) {
      // The position in the archive is kept in skip_, left_ and header_fill_, so a call may stop
      // and resume at any byte. skip_ is set only when left_ has reached 0, so padding and content
      // are never pending together.
      if (skip_ > 0) {
        const size_t n = std::min<uint64_t>(skip_, size);
        skip_ -= n;
        data += n;
        size -= n;
        continue;
      }
      if (left_ > 0) {
        const size_t n = std::min<uint64_t>(left_, size);
        content_.append(data, n);
        left_ -= n;
        data += n;
        size -= n;
        if (left_ == 0) entry_done();
        continue;
      }
      const size_t n = std::min(size, 512 - header_fill_);
      std::memcpy(header_ + header_fill_, data, n);
      header_fill_ += n;
      data += n;
      size -= n;
      if (header_fill_ == 512) {
        header_fill_ = 0;
        header();
      }
    }
  }

  void header() {
    // After the first all-zero block the archive counts as finished, and whatever follows is read
    // in blocks and dropped.
    if (ended_) return;
    bool zero = true;
    for (char c : header_) zero = zero && c == 0;
    if (zero) {
      ended_ = true;
      return;
    }
    type_ = header_[156];
    const uint64_t size = octal_or_binary(header_ + 124, 12);
    std::string name = field(header_, 100);
    if (std::memcmp(header_ + 257, "ustar", 5) == 0 && header_[345]) name = field(header_ + 345, 155) + "/" + name;
    // A name carried by a preceding 'L' or 'x' entry replaces the one in this header and is used
    // once.
    if (!long_name_.empty()) {
      name = std::move(long_name_);
      long_name_.clear();
    }
    name_ = std::move(name);
    content_.clear();
    // The reservation is capped at 64 MiB, so a huge size in a header doesn't allocate that much
    // up front; larger content grows as it arrives.
    content_.reserve(static_cast<size_t>(std::min<uint64_t>(size, 64u << 20)));
    left_ = size;
    // Content is padded to a full block: 700 bytes leave 188 in the last one, so 324 are skipped.
    // The outer remainder turns 512 into 0 for exact multiples.
    pad_ = (512 - size % 512) % 512;
    // An entry without content never reaches the left_ branch of untar(), so it is completed here.
    if (size == 0) entry_done();
  }

  void entry_done() {
    skip_ = pad_;
    pad_ = 0;
    switch (type_) {
      case 'L':
        long_name_ = field(content_.data(), content_.size());
        break;
      case 'x':
        pax_path();
        break;
      case '0':
      case '\0':
        file();
        break;
      case '5':
        // The added slash makes make_folders() create the last part of the name too.
        if (mode_ == Mode::sync) make_folders(name_ + "/");
        break;
      default:
        break;
    }
    content_.clear();
  }

  // Each record is "length key=value\n", where the length counts itself, the space and the
  // newline. For "16 path=a/b.txt\n" the space is at 2, so 12 characters from 3 on are taken:
  // "path=a/b.txt".
  void pax_path() {
    size_t at = 0;
    while (at < content_.size()) {
      const size_t space = content_.find(' ', at);
      if (space == std::string::npos) return;
      const size_t length = std::strtoul(content_.c_str() + at, nullptr, 10);
      if (length == 0 || at + length > content_.size()) return;
      const std::string record = content_.substr(space + 1, at + length - space - 2);
      if (record.rfind("path=", 0) == 0) long_name_ = record.substr(5);
      at += length;
    }
  }

  // Makes every folder of `path` up to its last '/'.
  void make_folders(const std::string& path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      const std::string folder = path.substr(0, slash);
      if (folder.empty() || made_.contains(folder)) continue;
      const std::string full = folder_ + "/" + folder;
      if (::mkdir(full.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir " + full + ": " + std::strerror(errno));
      made_.insert(folder);
    }
  }

  void file() {
    std::string path = name_;
    while (path.rfind("./", 0) == 0) path.erase(0, 2);
    if (path.empty() || path[0] == '/' || path.find("..") != std::string::npos) die("unsafe path " + path);
    File file{std::move(path), std::move(content_)};
    content_ = std::string();
    if (mode_ == Mode::sync) {
      make_folders(file.path);
      // A writer fills this string later, while more entries are added behind it. That works
      // because adding at the end of a deque leaves references to its elements valid.
      file.hash_out = &hashes_.emplace_back(file.path, std::string()).second;
    }
    if (threads_.empty()) {
      process(file);
      return;
    }
    batch_bytes_ += file.content.size() + 512;
    batch_.push_back(std::move(file));
    hand_over(false);
  }

  // Whole batches, so that a writer is woken once for many small files.
  void hand_over(bool last) {
    // A batch goes out at 64 files or 1 MiB, whichever comes first, or at the end whatever its
    // size.
    if (batch_.empty() || (!last && batch_.size() < 64 && batch_bytes_ < (1u << 20))) return;
    std::unique_lock lock(lock_);
    // Holds the download back while writers lag. The limit is tested before the batch is added, so
    // the queue can exceed it by one batch, and a batch larger than the limit still gets through.
    room_.wait(lock, [&] { return queued_bytes_ < kQueueLimit; });
    queued_bytes_ += batch_bytes_;
    queue_.push_back({std::move(batch_), batch_bytes_});
    batch_ = {};
    batch_bytes_ = 0;
    lock.unlock();
    wake_.notify_one();
  }

  void work() {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(lock_);
        wake_.wait(lock, [&] { return !queue_.empty() || done_; });
        // Reached with an empty queue only when done_ is set, so batches still queued at the end
        // are processed first.
        if (queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
        // The bytes are released when a batch is taken, not when it is written, so batches in the
        // writers' hands come on top of kQueueLimit.
        queued_bytes_ -= batch.bytes;
      }
      room_.notify_one();
      for (auto& file : batch.files) process(file);
    }
  }

  void process(File& file) {
    const std::string full = folder_ + "/" + file.path;
    if (mode_ == Mode::sync) {
      *file.hash_out = hex_sha256(file.content);
      const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) die("open " + full + ": " + std::strerror(errno));
      write_all(fd, file.content.data(), file.content.size(), full);
      ::close(fd);
      return;
    }
    const std::string hash = hex_sha256(file.content);
    std::string local;
    // A copy that is missing or unreadable counts as different, just like one with another hash.
    if (read_file(full, local) && hex_sha256(local) == hash) return;
    std::lock_guard lock(differ_lock_);
    differ_.push_back(std::move(file.path));
  }

  void write_state(const std::string& state_file) {
    std::string json = "{\"files\":{";
    bool first = true;
    for (const auto& [path, hash] : hashes_) {
      json += first ? "\"" : ",\"";
      json += path + "\":\"" + hash + "\"";
      first = false;
    }
    json += "}}\n";
    const std::string temporary = state_file + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) die("open " + temporary + ": " + std::strerror(errno));
    write_all(fd, json.data(), json.size(), temporary);
    // Flushed before the rename, so the final name refers either to the previous state or to a
    // complete new one.
    if (::fsync(fd) != 0) die("fsync " + temporary);
    ::close(fd);
    if (::rename(temporary.c_str(), state_file.c_str()) != 0) die("rename " + temporary);
  }

  static constexpr size_t kQueueLimit = 32u << 20;

  struct Batch {
    std::vector<File> files;
    size_t bytes = 0;
  };

  Mode mode_;
  std::string folder_;
  z_stream z_{};
  char out_[256 * 1024];
  bool inflated_ = false;

  char header_[512];
  size_t header_fill_ = 0;
  bool ended_ = false;
  char type_ = 0;
  std::string name_, long_name_, content_;
  uint64_t left_ = 0, pad_ = 0, skip_ = 0;
  std::unordered_set<std::string> made_;
  std::deque<std::pair<std::string, std::string>> hashes_;  // never moves an element

  std::vector<File> batch_;
  size_t batch_bytes_ = 0;
  std::mutex lock_;
  std::condition_variable wake_, room_;
  std::deque<Batch> queue_;
  size_t queued_bytes_ = 0;
  bool done_ = false;
  std::vector<std::thread> threads_;

  std::mutex differ_lock_;
  std::vector<std::string> differ_;
};

size_t on_bytes(char* data, size_t size, size_t count, void* yardstick) {
  static_cast<Yardstick*>(yardstick)->feed(data, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "sync" && argc == 7) || (mode == "analyse" && argc == 5))) {
    std::fprintf(stderr,
                 "usage: sync_yardstick sync <url> <token> <folder> <state file> <writer threads>\n"
                 "       sync_yardstick analyse <url> <token> <folder>\n");
    return 2;
  }
  // Text that isn't a number gives 0, which means no writer threads.
  const int writers = mode == "sync" ? std::atoi(argv[6]) : 0;
  Yardstick yardstick(mode == "sync" ? Mode::sync : Mode::analyse, argv[4], writers);

  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  const std::string authorization = std::string("Authorization: Bearer ") + argv[3];
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, argv[2]);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Makes an HTTP status of 400 or above fail the transfer, instead of passing the error page to
  // inflate.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_bytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &yardstick);
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) die(std::string("download: ") + curl_easy_strerror(code));
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  yardstick.finish(mode == "sync" ? argv[5] : "");
  return 0;
}
