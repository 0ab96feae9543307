#pragma once
// Reading the files of other programs (a Wine prefix's registry, Steam's and
// the game launchers' configuration) that the updater only looks at: any of
// them may be missing, a folder, a named pipe or a device where a file is
// expected, unreadable, or far larger than such a file ever is. Each is read
// only when it is a regular file of bounded size, never blocking on a pipe,
// and in pieces where the caller wants it so.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirelune::posix {

enum class FileReadStatus {
  kRead,
  kMissing,     // nothing of that name (or a folder on the way is missing)
  kNotAFile,    // a folder, a pipe, a device
  kTooLarge,    // larger than the caller's limit
  kUnreadable,  // no access, a link that loops, an I/O error
};

struct FileRead {
  FileReadStatus status = FileReadStatus::kRead;
  std::string problem;  // UTF-8, for a message: empty when read
  bool ok() const { return status == FileReadStatus::kRead; }
};

// Whether the file is a regular file of at most maxBytes; nothing is read.
FileRead ExamineFile(const std::string& path, uint64_t maxBytes);

// The whole file into *content, when it is a regular file of at most maxBytes.
FileRead ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string* content);

// The file in pieces of at most 64 KiB, in order, when it is a regular file of
// at most maxBytes; consume returns false to read no further. A file that
// grows past the limit while it is read counts as too large.
FileRead ReadFileInPieces(const std::string& path, uint64_t maxBytes,
                          const std::function<bool(std::string_view)>& consume);

// The first bytes of the file, at most maxBytes of them (a header to look at).
FileRead ReadFileHead(const std::string& path, size_t maxBytes, std::string* head);

}  // namespace mirelune::posix
