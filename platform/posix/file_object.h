#pragma once
// An open file: the descriptor, the access it was opened with, and the flock
// that stands for its Windows share mode.

#include <cstdint>
#include <mutex>

#include "platform/posix/handle_table.h"

namespace mirelune::posix {

// Owns one descriptor; closing it also drops its flock.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The file pointer is kept here rather than in the descriptor: reads and
// writes go through pread and pwrite at it, so moving it costs no system call.
class FileObject final : public HostObjectBase {
 public:
  FileObject(UniqueFd fd, bool canRead, bool canWrite) : fd_(std::move(fd)), canRead_(canRead), canWrite_(canWrite) {}
  int Fd() const { return fd_.Get(); }
  bool CanRead() const { return canRead_; }
  bool CanWrite() const { return canWrite_; }

  // Held while a call uses or moves the pointer, as one handle's calls are
  // serialised on Windows.
  std::mutex& PointerLock() { return pointerLock_; }
  int64_t Position() const { return position_; }
  void SetPosition(int64_t position) { position_ = position; }

 private:
  UniqueFd fd_;
  bool canRead_;
  bool canWrite_;
  std::mutex pointerLock_;
  int64_t position_ = 0;
};

// Whether a desired-access mask reads or writes the file's data.
bool AccessReads(uint32_t desiredAccess);
bool AccessWrites(uint32_t desiredAccess);

enum class ShareLock { kNone, kShared, kExclusive };

// The lock that stands for a Windows open: an open with write access excludes
// every other open; a reading open that shares reading admits other such
// opens; a reading open that does not share reading excludes all others; an
// open with neither access (attributes only) takes none.
ShareLock LockForOpen(uint32_t desiredAccess, uint32_t shareMode);

struct OpenRequest {
  uint32_t desiredAccess = 0;
  uint32_t shareMode = 0;
  uint32_t disposition = 0;
};

// Opens a native path with Windows' dispositions and sharing. The lock is
// taken before the file is truncated, so a refused open never empties a
// file. On success *existed tells whether the file was there before; on
// failure the result is invalid and the last-error code is set.
// `nameIsFree` says that a lookup just found no entry of that name: the
// file is then created (or reported missing) without trying to open it
// first; one that appears meanwhile is still opened, not replaced.
UniqueFd OpenNativeFile(const std::string& nativePath, const OpenRequest& request, bool* existed,
                        bool nameIsFree = false);

enum class SpelledOpen {
  kOpened,    // the file was there and is open
  kRefused,   // the file is there but cannot be opened so (a folder, in use): the last-error code is set
  kNoSuchName,  // nothing of that name as spelled (ENOENT): the lookups must decide
  kNotOpened,   // open() failed otherwise: the lookups decide, and give the code
};

// A first try at an existing file under the path as spelled, for every
// disposition but CREATE_NEW: it opens, locks and truncates as
// OpenNativeFile would, and never creates.
SpelledOpen OpenSpelledFile(const std::string& nativePath, const OpenRequest& request, UniqueFd* fd);

}  // namespace mirelune::posix
