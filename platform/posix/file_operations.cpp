#include "platform/posix/file_operations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "host/win32_constants.h"
#include "platform/posix/file_object.h"
#include "platform/posix/last_error.h"
#include "platform/posix/missing_names.h"
#include "platform/posix/path_resolver.h"

namespace mirelune::posix {

namespace w = win32;

namespace {

// The full road: every folder and the name looked up as Windows finds them,
// then the open with Windows' dispositions.
UniqueFd OpenByLookup(const char* path, const OpenRequest& request, bool spelledMissing, bool* existed,
                      OpenFacts* facts) {
  ResolvedPath resolved;
  if (uint32_t error = ResolvePath(path, LastComponent::kName, &resolved, spelledMissing)) {
    FailWith(error);
    return UniqueFd();
  }
  // A name with a separator after it cannot be a file.
  if (resolved.endsWithSeparator && !resolved.namesRoot) {
    FailWith(w::kErrorInvalidName);
    return UniqueFd();
  }
  if (resolved.namesRoot || resolved.isDirectory) {
    FailWith(request.disposition == w::kCreateNew ? w::kErrorFileExists : w::kErrorAccessDenied);
    return UniqueFd();
  }
  UniqueFd fd = OpenNativeFile(resolved.native, request, existed, !resolved.listed, facts);
  if (!fd.Valid()) return fd;
  // open() gives a folder to an open without write access; Windows does not.
  if (!AccessWrites(request.desiredAccess) && !RefuseFolder(fd.Get(), facts)) return UniqueFd();
  return fd;
}

}  // namespace

HostHandle CreateFile(const char* path, uint32_t desiredAccess, uint32_t shareMode, uint32_t disposition) {
  if (path == nullptr || disposition < w::kCreateNew || disposition > w::kTruncateExisting) {
    FailWith(w::kErrorInvalidParameter);
    return InvalidHandle();
  }
  const OpenRequest request{desiredAccess, shareMode, disposition};
  UniqueFd fd;
  bool existed = false;
  OpenFacts facts;

  // Most opens name an existing file exactly as it is spelled on disk: one
  // open() finds it, where the lookups cost a call per folder. CREATE_NEW
  // must know that no other spelling exists, and TRUNCATE_EXISTING without
  // write access is refused before anything is opened.
  std::string spelled;
  bool spelledMissing = false;
  bool noted = false;
  bool worthTrying = disposition != w::kCreateNew &&
                     !(disposition == w::kTruncateExisting && !AccessWrites(desiredAccess));
  if (worthTrying && SpelledNativePath(path, &spelled)) {
    // A path a lookup found missing lately would most likely fail the try
    // again: the lookup alone answers, as it would after a failed try.
    noted = NotedMissing(spelled);
    switch (noted ? SpelledOpen::kNoSuchName : OpenSpelledFile(spelled, request, &fd, &facts)) {
      case SpelledOpen::kOpened: existed = true; break;
      case SpelledOpen::kRefused: return InvalidHandle();
      case SpelledOpen::kNoSuchName: spelledMissing = true; break;
      case SpelledOpen::kNotOpened: break;
    }
  }
  if (!fd.Valid()) {
    facts = OpenFacts();
    fd = OpenByLookup(path, request, spelledMissing, &existed, &facts);
    if (!fd.Valid()) {
      if (spelledMissing && ThreadLastError() == w::kErrorFileNotFound) NoteMissing(spelled);
      return InvalidHandle();
    }
    if (noted) ForgetMissing(spelled);
  }
  // CREATE_NEW never tries the spelling first, yet the file it made is there
  // now: a note that the name was missing would send every later open of it
  // (the run's journal, appended to at its end) through its folder's listing.
  if (disposition == w::kCreateNew && SpelledNativePath(path, &spelled)) ForgetMissing(spelled);

  HostHandle handle = AddHandle(
      std::make_shared<FileObject>(std::move(fd), AccessReads(desiredAccess), AccessWrites(desiredAccess), facts));
  bool reportsExisting = existed && (disposition == w::kCreateAlways || disposition == w::kOpenAlways);
  SetThreadLastError(reportsExisting ? w::kErrorAlreadyExists : w::kErrorSuccess);
  return handle;
}

bool ReadFile(HostHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) {
  if (bytesRead != nullptr) *bytesRead = 0;
  std::shared_ptr<FileObject> file = FindHandleOf<FileObject>(handle);
  if (!file) return false;
  if (!file->CanRead()) return FailWith(w::kErrorAccessDenied);
  std::lock_guard pointer(file->PointerLock());
  // ReadFile on a disk file comes back short only at the end of the file.
  uint32_t done = 0;
  bool ok = true;
  while (done < count) {
    ssize_t got = ::pread(file->Fd(), static_cast<char*>(buffer) + done, count - done,
                          static_cast<off_t>(file->Position() + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = FailWithErrno(errno);
      break;
    }
    if (got == 0) break;
    done += static_cast<uint32_t>(got);
  }
  file->SetPosition(file->Position() + done);
  if (bytesRead != nullptr) *bytesRead = done;
  return ok;
}

bool WriteFile(HostHandle handle, const void* buffer, uint32_t count, uint32_t* bytesWritten) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  std::shared_ptr<FileObject> file = FindHandleOf<FileObject>(handle);
  if (!file) return false;
  if (!file->CanWrite()) return FailWith(w::kErrorAccessDenied);
  std::lock_guard pointer(file->PointerLock());
  uint32_t done = 0;
  bool ok = true;
  while (done < count) {
    ssize_t put = ::pwrite(file->Fd(), static_cast<const char*>(buffer) + done, count - done,
                           static_cast<off_t>(file->Position() + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      ok = FailWithErrno(errno);
      break;
    }
    if (put == 0) {
      ok = FailWith(w::kErrorDiskFull);
      break;
    }
    done += static_cast<uint32_t>(put);
  }
  file->NoteWrittenUpTo(file->Position() + done);
  file->SetPosition(file->Position() + done);
  if (bytesWritten != nullptr) *bytesWritten = done;
  return ok;
}

uint32_t SetFilePointer(HostHandle handle, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) {
  std::shared_ptr<FileObject> file = FindHandleOf<FileObject>(handle);
  if (!file) return w::kInvalidSetFilePointer;
  int64_t distance = distanceHigh != nullptr
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                static_cast<uint32_t>(distanceLow))
                         : static_cast<int64_t>(distanceLow);
  std::lock_guard pointer(file->PointerLock());
  int64_t base = 0;
  if (moveMethod == w::kFileCurrent) {
    base = file->Position();
  } else if (moveMethod == w::kFileEnd) {
    base = file->Length();
  } else if (moveMethod != w::kFileBegin) {
    FailWith(w::kErrorInvalidParameter);
    return w::kInvalidSetFilePointer;
  }
  if (base < 0) {
    FailWithErrno(errno);
    return w::kInvalidSetFilePointer;
  }
  // Worked out here rather than by lseek, so that a position before the start
  // fails as on Windows and leaves the pointer where it was.
  if ((distance < 0 && base + distance < 0) ||
      (distance > 0 && base > std::numeric_limits<int64_t>::max() - distance)) {
    FailWith(distance < 0 ? w::kErrorNegativeSeek : w::kErrorInvalidParameter);
    return w::kInvalidSetFilePointer;
  }
  int64_t target = base + distance;
  // Without a high half the caller cannot receive a position past 4 GiB.
  if (distanceHigh == nullptr && target > 0xFFFFFFFFll) {
    FailWith(w::kErrorInvalidParameter);
    return w::kInvalidSetFilePointer;
  }
  file->SetPosition(target);
  if (distanceHigh != nullptr) *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(target) >> 32);
  auto low = static_cast<uint32_t>(target);
  // The one success that looks like a failure: callers then read the code.
  if (low == w::kInvalidSetFilePointer) SetThreadLastError(w::kErrorSuccess);
  return low;
}

uint32_t GetFileSize(HostHandle handle, uint32_t* sizeHigh) {
  std::shared_ptr<FileObject> file = FindHandleOf<FileObject>(handle);
  if (!file) return w::kInvalidFileSize;
  int64_t length = 0;
  {
    std::lock_guard pointer(file->PointerLock());
    length = file->Length();
  }
  if (length < 0) {
    FailWithErrno(errno);
    return w::kInvalidFileSize;
  }
  auto size = static_cast<uint64_t>(length);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<uint32_t>(size >> 32);
  auto low = static_cast<uint32_t>(size);
  if (low == w::kInvalidFileSize) SetThreadLastError(w::kErrorSuccess);
  return low;
}

bool GetFileIdentity(HostHandle handle, FileIdentity* identity) {
  std::shared_ptr<FileObject> file = FindHandleOf<FileObject>(handle);
  if (!file) return false;
  std::lock_guard pointer(file->PointerLock());
  if (!file->Identity(&identity->volume, &identity->file)) return FailWithErrno(errno);
  return true;
}

bool SetEndOfFile(HostHandle handle) {
  std::shared_ptr<FileObject> file = FindHandleOf<FileObject>(handle);
  if (!file) return false;
  if (!file->CanWrite()) return FailWith(w::kErrorAccessDenied);
  std::lock_guard pointer(file->PointerLock());
  const auto position = static_cast<off_t>(file->Position());
  while (::ftruncate(file->Fd(), position) != 0) {
    if (errno != EINTR) return FailWithErrno(errno);
  }
  file->NoteCutAt(position);
  return true;
}

}  // namespace mirelune::posix
