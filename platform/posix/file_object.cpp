#include "platform/posix/file_object.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/win32_constants.h"
#include "platform/posix/last_error.h"

namespace mirelune::posix {

namespace w = win32;

namespace {

constexpr uint32_t kGenericAll = 0x10000000u;
constexpr uint32_t kFileReadData = 0x1;
constexpr uint32_t kFileWriteData = 0x2;
constexpr uint32_t kFileAppendData = 0x4;

// *held tells whether the lock stands: an open without access takes none,
// and a file system without flock gives none.
bool TakeLock(int fd, ShareLock lock, bool* held) {
  *held = false;
  if (lock == ShareLock::kNone) return true;
  int operation = (lock == ShareLock::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return FailWith(w::kErrorSharingViolation);
    // File systems without flock: no sharing checks rather than no files.
    if (errno == ENOLCK || errno == EOPNOTSUPP) return true;
    return FailWithErrno(errno);
  }
  *held = true;
  return true;
}

// What a stat of the open file tells about it for good: its identity.
void KeepIdentity(const struct stat& info, OpenFacts* facts) {
  facts->identityKnown = true;
  facts->device = static_cast<uint64_t>(info.st_dev);
  facts->inode = static_cast<uint64_t>(info.st_ino);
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

int64_t FileObject::Length() {
  if (facts_.lengthSettled && facts_.length >= 0) return facts_.length;
  struct stat info {};
  if (::fstat(fd_.Get(), &info) != 0) return -1;
  KeepStat(info);
  return info.st_size;
}

bool FileObject::Identity(uint64_t* device, uint64_t* inode) {
  if (!facts_.identityKnown) {
    struct stat info {};
    if (::fstat(fd_.Get(), &info) != 0) return false;
    KeepStat(info);
  }
  *device = facts_.device;
  *inode = facts_.inode;
  return true;
}

void FileObject::KeepStat(const struct stat& info) {
  // A settled length seen now stays true: only this handle can change it,
  // and its writes and cuts are noted.
  if (facts_.lengthSettled) facts_.length = info.st_size;
  KeepIdentity(info, &facts_);
}

void FileObject::NoteWrittenUpTo(int64_t end) {
  if (facts_.length >= 0 && end > facts_.length) facts_.length = end;
}

void FileObject::NoteCutAt(int64_t length) {
  if (facts_.length >= 0) facts_.length = length;
}

bool RefuseFolder(int fd, OpenFacts* facts) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return FailWith(w::kErrorAccessDenied);
  if (facts != nullptr) {
    facts->length = info.st_size;
    KeepIdentity(info, facts);
  }
  return true;
}

ShareLock LockForOpen(uint32_t desiredAccess, uint32_t shareMode) {
  if (AccessWrites(desiredAccess)) return ShareLock::kExclusive;
  if (!AccessReads(desiredAccess)) return ShareLock::kNone;
  return (shareMode & w::kFileShareRead) != 0 ? ShareLock::kShared : ShareLock::kExclusive;
}

namespace {

int OpenFlags(const OpenRequest& request) {
  bool read = AccessReads(request.desiredAccess);
  bool write = AccessWrites(request.desiredAccess);
  return O_CLOEXEC | O_NOCTTY | ((read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY);
}

bool Truncates(const OpenRequest& request) {
  return request.disposition == w::kCreateAlways || request.disposition == w::kTruncateExisting;
}

bool TruncateToZero(int fd) {
  while (::ftruncate(fd, 0) != 0) {
    if (errno != EINTR) return FailWithErrno(errno);
  }
  return true;
}

}  // namespace

UniqueFd OpenNativeFile(const std::string& nativePath, const OpenRequest& request, bool* existed, bool nameIsFree,
                        OpenFacts* facts) {
  const int flags = OpenFlags(request);
  bool mayCreate = request.disposition == w::kCreateNew || request.disposition == w::kCreateAlways ||
                   request.disposition == w::kOpenAlways;
  if (request.disposition == w::kTruncateExisting && !AccessWrites(request.desiredAccess)) {
    FailWith(w::kErrorInvalidParameter);
    return UniqueFd();
  }
  if (nameIsFree && !mayCreate) {
    FailWith(w::kErrorFileNotFound);
    return UniqueFd();
  }

  // Opening and creating are two steps so that an existing file is never
  // truncated by open(): a concurrent creator sends us round again.
  bool openFirst = request.disposition != w::kCreateNew && !nameIsFree;
  for (int attempt = 0; attempt < 8; ++attempt) {
    UniqueFd fd;
    bool created = false;
    if (openFirst) {
      fd = UniqueFd(::open(nativePath.c_str(), flags));
      if (!fd.Valid()) {
        if (errno != ENOENT) {
          FailWithErrno(errno);
          return UniqueFd();
        }
        if (!mayCreate) {
          FailWith(w::kErrorFileNotFound);
          return UniqueFd();
        }
      }
    }
    if (!fd.Valid()) {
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
        openFirst = true;
        continue;
      }
      created = true;
    }
    bool held = false;
    if (!TakeLock(fd.Get(), LockForOpen(request.desiredAccess, request.shareMode), &held)) return UniqueFd();
    if (!created && Truncates(request) && !TruncateToZero(fd.Get())) return UniqueFd();
    *existed = !created;
    if (facts != nullptr) {
      facts->lengthSettled = held;
      facts->length = created || Truncates(request) ? 0 : -1;
    }
    return fd;
  }
  // The name keeps turning from absent to present: a link that leads
  // nowhere, which can be neither opened nor created.
  FailWith(w::kErrorAccessDenied);
  return UniqueFd();
}

SpelledOpen OpenSpelledFile(const std::string& nativePath, const OpenRequest& request, UniqueFd* out,
                            OpenFacts* facts) {
  UniqueFd fd(::open(nativePath.c_str(), OpenFlags(request)));
  if (!fd.Valid()) return errno == ENOENT ? SpelledOpen::kNoSuchName : SpelledOpen::kNotOpened;
  // open() gives a folder to an open without write access; Windows does not.
  // (With write access open() itself refuses a folder.) The lock comes
  // first, so that the length the check sees is one no other open can change.
  const bool reads = !AccessWrites(request.desiredAccess);
  OpenFacts seen;
  if (!TakeLock(fd.Get(), LockForOpen(request.desiredAccess, request.shareMode), &seen.lengthSettled)) {
    // A folder is refused as a folder, whoever holds a lock on it.
    if (reads) {
      struct stat info {};
      if (::fstat(fd.Get(), &info) != 0 || S_ISDIR(info.st_mode)) FailWith(w::kErrorAccessDenied);
    }
    return SpelledOpen::kRefused;
  }
  if (reads && !RefuseFolder(fd.Get(), &seen)) return SpelledOpen::kRefused;
  if (Truncates(request)) {
    if (!TruncateToZero(fd.Get())) return SpelledOpen::kRefused;
    seen.length = 0;
  }
  if (facts != nullptr) *facts = seen;
  *out = std::move(fd);
  return SpelledOpen::kOpened;
}

}  // namespace mirelune::posix
