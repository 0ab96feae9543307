#include "platform/posix/file_object.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "engine/win32_constants.h"
#include "platform/posix/last_error.h"

namespace mirelune::posix {

namespace w = win32;

namespace {

constexpr uint32_t kGenericAll = 0x10000000u;
constexpr uint32_t kFileReadData = 0x1;
constexpr uint32_t kFileWriteData = 0x2;
constexpr uint32_t kFileAppendData = 0x4;

bool TakeLock(int fd, ShareLock lock) {
  if (lock == ShareLock::kNone) return true;
  int operation = (lock == ShareLock::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return FailWith(w::kErrorSharingViolation);
    // File systems without flock: no sharing checks rather than no files.
    if (errno == ENOLCK || errno == EOPNOTSUPP) return true;
    return FailWithErrno(errno);
  }
  return true;
}

}  // namespace

bool AccessReads(uint32_t access) { return (access & (w::kGenericRead | kGenericAll | kFileReadData)) != 0; }
bool AccessWrites(uint32_t access) {
  return (access & (w::kGenericWrite | kGenericAll | kFileWriteData | kFileAppendData)) != 0;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

ShareLock LockForOpen(uint32_t desiredAccess, uint32_t shareMode) {
  if (AccessWrites(desiredAccess)) return ShareLock::kExclusive;
  if (!AccessReads(desiredAccess)) return ShareLock::kNone;
  return (shareMode & w::kFileShareRead) != 0 ? ShareLock::kShared : ShareLock::kExclusive;
}

UniqueFd OpenNativeFile(const std::string& nativePath, const OpenRequest& request, bool* existed) {
  bool read = AccessReads(request.desiredAccess);
  bool write = AccessWrites(request.desiredAccess);
  int flags = O_CLOEXEC | O_NOCTTY | ((read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  bool mayCreate = request.disposition == w::kCreateNew || request.disposition == w::kCreateAlways ||
                   request.disposition == w::kOpenAlways;
  bool truncates = request.disposition == w::kCreateAlways || request.disposition == w::kTruncateExisting;
  if (request.disposition == w::kTruncateExisting && !write) {
    FailWith(w::kErrorInvalidParameter);
    return UniqueFd();
  }

  // Opening and creating are two steps so that an existing file is never
  // truncated by open(): a concurrent creator sends us round again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    UniqueFd fd;
    bool created = false;
    if (request.disposition != w::kCreateNew) fd = UniqueFd(::open(nativePath.c_str(), flags));
    if (!fd.Valid()) {
      if (request.disposition != w::kCreateNew && errno != ENOENT) {
        FailWithErrno(errno);
        return UniqueFd();
      }
      if (!mayCreate) {
        FailWith(w::kErrorFileNotFound);
        return UniqueFd();
      }
      fd = UniqueFd(::open(nativePath.c_str(), flags | O_CREAT | O_EXCL, 0666));
      if (!fd.Valid()) {
        if (errno != EEXIST) {
          FailWithErrno(errno);
          return UniqueFd();
        }
        if (request.disposition == w::kCreateNew) {
          FailWith(w::kErrorFileExists);
          return UniqueFd();
        }
        continue;
      }
      created = true;
    }
    if (!TakeLock(fd.Get(), LockForOpen(request.desiredAccess, request.shareMode))) return UniqueFd();
    if (!created && truncates) {
      while (::ftruncate(fd.Get(), 0) != 0) {
        if (errno == EINTR) continue;
        FailWithErrno(errno);
        return UniqueFd();
      }
    }
    *existed = !created;
    return fd;
  }
  // The name keeps turning from absent to present: a link that leads
  // nowhere, which can be neither opened nor created.
  FailWith(w::kErrorAccessDenied);
  return UniqueFd();
}

}  // namespace mirelune::posix
