#pragma once
// An open file: the descriptor, the access it was opened with, and the flock
// that stands for its Windows share mode.

#include <sys/stat.h>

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

// What an open learned about the file, so that later calls on the handle
// need not ask the system again.
struct OpenFacts {
  // The open holds its sharing lock, so no other open can write the file
  // while this one lasts, as Windows' share modes guarantee: the length then
  // changes only through this handle's own writes.
  bool lengthSettled = false;
  int64_t length = -1;  // the length at the open when it was seen, else -1
  // The file's device and inode, when the open asked for them anyway (an
  // open descriptor keeps its file, so they never change).
  bool identityKnown = false;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// The file pointer is kept here rather than in the descriptor: reads and
// writes go through pread and pwrite at it, so moving it costs no system call.
class FileObject final : public HostObjectBase {
 public:
  FileObject(UniqueFd fd, bool canRead, bool canWrite, OpenFacts facts = {})
      : fd_(std::move(fd)), canRead_(canRead), canWrite_(canWrite), facts_(facts) {}
  int Fd() const { return fd_.Get(); }
  bool CanRead() const { return canRead_; }
  bool CanWrite() const { return canWrite_; }

  // Held while a call uses or moves the pointer or the length, as one
  // handle's calls are serialised on Windows.
  std::mutex& PointerLock() { return pointerLock_; }
  int64_t Position() const { return position_; }
  void SetPosition(int64_t position) { position_ = position; }

  // The file's length (pointer lock held): known without a call while the
  // length is settled, else asked with fstat. -1 with errno set on failure.
  int64_t Length();
  // This handle wrote up to `end`, or cut the file at `length` (pointer lock held).
  void NoteWrittenUpTo(int64_t end);
  void NoteCutAt(int64_t length);
  // The file's device and inode (pointer lock held): known from the open, or
  // asked once with fstat. False with errno set on failure.
  bool Identity(uint64_t* device, uint64_t* inode);

 private:
  // What a stat of the open file tells for as long as the handle lives.
  void KeepStat(const struct stat& info);

  UniqueFd fd_;
  bool canRead_;
  bool canWrite_;
  std::mutex pointerLock_;
  int64_t position_ = 0;
  OpenFacts facts_;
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
// `facts`, when given, receives what the open learned.
UniqueFd OpenNativeFile(const std::string& nativePath, const OpenRequest& request, bool* existed,
                        bool nameIsFree = false, OpenFacts* facts = nullptr);

enum class SpelledOpen {
  kOpened,      // the file was there and is open
  kRefused,     // the file is there but cannot be opened so (a folder, in use): the last-error code is set
  kNoSuchName,  // nothing of that name as spelled (ENOENT): the lookups must decide
  kNotOpened,   // open() failed otherwise: the lookups decide, and give the code
};

// A first try at an existing file under the path as spelled, for every
// disposition but CREATE_NEW: it opens, locks and truncates as
// OpenNativeFile would, and never creates.
SpelledOpen OpenSpelledFile(const std::string& nativePath, const OpenRequest& request, UniqueFd* fd,
                            OpenFacts* facts = nullptr);

// An open without write access must not give a folder, as open() does: the
// one metadata call such an open makes, whose length the handle keeps.
// False with ERROR_ACCESS_DENIED (or the call's code) for a folder.
bool RefuseFolder(int fd, OpenFacts* facts);

}  // namespace mirelune::posix
