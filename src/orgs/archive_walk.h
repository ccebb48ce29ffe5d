// The walk the full sync and the analysis share: the organisation archive's
// entries read in order on the calling thread, each file entry handed with its
// content to a pipeline worker while the reader goes on (inflating, hashing
// and writing overlap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "orgs/folder_resolver.h"
#include "platform/byte_stream.h"
#include "platform/pipeline.h"
#include "platform/result.h"

namespace tarvo {

// One file entry of the archive as the walk hands it over.
struct ArchiveFile {
  std::string path;            // the entry's path text
  std::string target;          // where it leads below the Claude Code folder
  bool folder_exists = false;  // the target's folder is there
  bool folder_made = false;    // the walk made that folder: only its own files are in it
  uint64_t size = 0;           // the content's announced size in bytes
};

// What a worker does with one file's content. Tasks with one key run one
// after another, in archive order. The content's label is the file's target
// and its size the announced one.
struct ArchiveTask {
  uint64_t key = 0;
  Pipeline::Work work;
};

enum class ArchiveWalk {
  // Folder entries are passed over before their path is looked at; nothing is made.
  read_only,
  // Folder entries are made, and so is the folder of every file.
  writing,
};

// The task for file entry number `sequence` (counted from 0 over the files
// that got one).
using BeginArchiveFile = std::function<ArchiveTask(const ArchiveFile& file, size_t sequence)>;

// Walks every entry of the gzip tar `body`. Unsafe paths and paths that lead
// nowhere are passed over. Answers the first failure in archive order: the
// reader's, the folder resolver's or a task's; the tasks have all ended when
// it answers.
Status walk_archive_files(ByteSource& body, FolderResolver& paths, ArchiveWalk walk,
                          const BeginArchiveFile& begin_file);

}  // namespace tarvo
