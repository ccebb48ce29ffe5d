// Writes one archive entry to disk. Which entries may be written where (paths
// and link targets staying inside a folder) is the caller's decision; this only
// does the writing, and never leaves a half-written file behind: a file is
// written under a temporary name and renamed into place, so a process killed
// half way leaves the old file or the new one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/path_beneath.h"
#include "platform/result.h"
#include "platform/tar_gz_reader.h"

namespace tarvo {

// Called with a symbolic link's device and inode, the path it will have (the
// shown destination) and its target, after the link is made and before it
// appears under its name; an error undoes the link.
using RecordLink = std::function<Status(dev_t device, ino_t inode, const std::filesystem::path& path,
                                        const std::string& target)>;

// The current entry of `reader` to `destination`:
// - a folder: created with its missing parents;
// - a symbolic link: a link holding the entry's stored target;
// - a hard link: a second name for `hard_link_source` (resolved by the caller);
// - a pax global header: nothing is written;
// - any other kind: a regular file holding the entry's content, streamed.
// An existing file or link at `destination` is replaced; a folder there is an
// error. Files and links take the entry's modification time (0 becomes 1 s);
// a file keeps the stored read and execute bits and the owner's write bit,
// never write bits for group or others.
// Errors: "failed to unpack `<entry path>` into `<destination>`: <cause>" for a
// file, "<cause> when symlinking <target> to <destination>" (or "hard linking")
// for a link, or the reader's own text when the content cannot be read. The
// texts name `shown_destination` when given (the place the file will end up).
Status tar_entry_unpack(TarGzReader& reader, const TarEntry& entry, const std::filesystem::path& destination,
                        const std::filesystem::path& hard_link_source = {},
                        const std::filesystem::path& shown_destination = {},
                        const RecordLink& record_link = {});

// The same into the place `destination` (its folder held by descriptor), the
// hard link's source given the same way. A folder entry is the caller's to
// make (open_beneath does).
Status tar_entry_unpack_at(TarGzReader& reader, const TarEntry& entry, const PlaceBeneath& destination,
                           const PlaceBeneath* hard_link_source, const std::filesystem::path& shown,
                           const RecordLink& record_link = {});

}  // namespace tarvo
