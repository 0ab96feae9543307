/*
 * Opens a path once, judges the open descriptor by type and size, and only then hands out bytes,
 * under the caller's limit. OpenRegular is the shared gate: ExamineFile stops after it, while the
 * readers go on with the descriptor and start at its first byte. ReadWholeFile is ReadFileInPieces
 * with a consumer that appends each piece. Failures come back as a status and a phrase beginning
 * with "it", which leaves naming the file to the caller.
 */
#include "platform/posix/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace mirelune::posix {
namespace {

constexpr size_t kPieceBytes = 64 * 1024;

// Owns one open descriptor and closes it on every return path; -1 means nothing is open. Pass it
// by pointer, since a copy would close the same number a second time.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

FileRead Problem(FileReadStatus status, std::string text) { return {status, std::move(text)}; }

// Rounds down to the whole unit: 1572864 bytes (1.5 MiB) gives "1 MiB", and 1023 stays "1023
// bytes".
std::string SizeText(uint64_t bytes) {
  if (bytes >= 1024 * 1024) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes >= 1024) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Opens without ever waiting: O_NONBLOCK keeps a named pipe without a writer
// from holding the open, and the type is checked before anything is read.
FileRead OpenRegular(const std::string& path, uint64_t maxBytes, Descriptor* file, uint64_t* size) {
  // O_NOCTTY keeps a terminal device at this path from becoming the process's controlling
  // terminal, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  file->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file->fd < 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return Problem(FileReadStatus::kMissing, "it does not exist");
    if (error == EISDIR) return Problem(FileReadStatus::kNotAFile, "it is a folder");
    if (error == ELOOP) return Problem(FileReadStatus::kUnreadable, "it is a link that loops");
    return Problem(FileReadStatus::kUnreadable, std::string("it cannot be opened: ") + std::strerror(error));
  }
  struct stat info {};
  // Asked of the descriptor, not the path, so the answer holds for the very file that is read even
  // if the name is replaced in between.
  if (::fstat(file->fd, &info) != 0) {
    return Problem(FileReadStatus::kUnreadable, std::string("it cannot be examined: ") + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) return Problem(FileReadStatus::kNotAFile, "it is a folder");
  if (!S_ISREG(info.st_mode)) return Problem(FileReadStatus::kNotAFile, "it is not a regular file");
  if (static_cast<uint64_t>(info.st_size) > maxBytes) {
    return Problem(FileReadStatus::kTooLarge, "it is " + SizeText(static_cast<uint64_t>(info.st_size)) +
                                                  " large, more than the " + SizeText(maxBytes) +
                                                  " that such a file can sensibly be");
  }
  *size = static_cast<uint64_t>(info.st_size);
  return {};
}

}  // namespace

FileRead ExamineFile(const std::string& path, uint64_t maxBytes) {
  Descriptor file;
  uint64_t size = 0;
  return OpenRegular(path, maxBytes, &file, &size);
}

FileRead ReadFileInPieces(const std::string& path, uint64_t maxBytes,
                          const std::function<bool(std::string_view)>& consume) {
  Descriptor file;
  uint64_t size = 0;
  if (FileRead opened = OpenRegular(path, maxBytes, &file, &size); !opened.ok()) return opened;
  std::vector<char> piece(kPieceBytes);
  uint64_t total = 0;
  for (;;) {
    ssize_t got = ::read(file.fd, piece.data(), piece.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return Problem(FileReadStatus::kUnreadable, std::string("it cannot be read: ") + std::strerror(errno));
    }
    if (got == 0) return {};
    total += static_cast<uint64_t>(got);
    // The size checked at opening may be outdated by now, so the bytes are counted as well. The
    // check comes before consume, so the pieces handed out never add up to more than maxBytes, but
    // earlier ones have already been delivered when this fails.
    if (total > maxBytes) {
      return Problem(FileReadStatus::kTooLarge, "it grew past " + SizeText(maxBytes) + " while it was read");
    }
    // Stopping early is the consumer's choice, so it returns the same kRead status as reaching the
    // end.
    if (!consume(std::string_view(piece.data(), static_cast<size_t>(got)))) return {};
  }
}

FileRead ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string* content) {
  content->clear();
  FileRead read = ReadFileInPieces(path, maxBytes, [&](std::string_view piece) {
    content->append(piece);
    return true;
  });
  // Pieces appended before the failure are dropped, so a caller never sees part of a file.
  if (!read.ok()) content->clear();
  return read;
}

FileRead ReadFileHead(const std::string& path, size_t maxBytes, std::string* head) {
  head->clear();
  Descriptor file;
  uint64_t size = 0;
  // Only the head is read, so the size of the whole does not matter here.
  if (FileRead opened = OpenRegular(path, UINT64_MAX, &file, &size); !opened.ok()) return opened;
  head->resize(maxBytes);
  size_t have = 0;
  // One read may return fewer bytes than asked for, so it repeats until the head is full or the
  // file ends.
  while (have < maxBytes) {
    ssize_t got = ::read(file.fd, head->data() + have, maxBytes - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      head->clear();
      return Problem(FileReadStatus::kUnreadable, std::string("it cannot be read: ") + std::strerror(errno));
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  // Cuts off the unused room: with maxBytes 16 and a file of 10 bytes, the head ends up 10 long. A
  // short or empty file is still a success.
  head->resize(have);
  return {};
}

}  // namespace mirelune::posix
