// CopyFileA on POSIX: the source is opened as a shared reader and the
// destination as an exclusive writer, as Windows opens them, so a copy onto a
// file in use (or onto the source itself) is refused before anything is
// truncated.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/win32_constants.h"
#include "platform/posix/file_object.h"
#include "platform/posix/file_operations.h"
#include "platform/posix/last_error.h"
#include "platform/posix/path_resolver.h"

namespace mirelune::posix {

namespace w = win32;

namespace {

bool CopyContent(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno(errno);
    }
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return FailWithErrno(errno);
      }
      if (put == 0) return FailWith(w::kErrorDiskFull);
      done += put;
    }
  }
}

}  // namespace

bool CopyFile(const char* existingPath, const char* newPath, bool failIfExists) {
  if (existingPath == nullptr || newPath == nullptr) return FailWith(w::kErrorInvalidParameter);
  ResolvedPath source;
  if (uint32_t error = ResolvePath(existingPath, LastComponent::kName, &source)) return FailWith(error);
  if (source.endsWithSeparator && !source.namesRoot) return FailWith(w::kErrorInvalidName);
  if (source.namesRoot || source.isDirectory) return FailWith(w::kErrorAccessDenied);
  if (!source.exists) return FailWith(w::kErrorFileNotFound);

  ResolvedPath destination;
  if (uint32_t error = ResolvePath(newPath, LastComponent::kName, &destination)) return FailWith(error);
  if (destination.endsWithSeparator && !destination.namesRoot) return FailWith(w::kErrorInvalidName);
  if (destination.namesRoot || destination.isDirectory) return FailWith(w::kErrorAccessDenied);

  bool existed = false;
  UniqueFd from = OpenNativeFile(source.native, {w::kGenericRead, w::kFileShareRead, w::kOpenExisting}, &existed);
  if (!from.Valid()) return false;
  struct stat sourceInfo {};
  if (::fstat(from.Get(), &sourceInfo) != 0) return FailWithErrno(errno);
  if (S_ISDIR(sourceInfo.st_mode)) return FailWith(w::kErrorAccessDenied);

  uint32_t disposition = failIfExists ? w::kCreateNew : w::kCreateAlways;
  UniqueFd to = OpenNativeFile(destination.native, {w::kGenericWrite, 0, disposition}, &existed);
  if (!to.Valid()) return false;

  bool copied = CopyContent(from.Get(), to.Get());
  if (copied) {
    // Windows gives the copy the source's last-write time.
    struct timespec times[2] = {{0, UTIME_OMIT}, sourceInfo.st_mtim};
    if (::futimens(to.Get(), times) != 0) copied = FailWithErrno(errno);
  }
  if (!copied) {
    // A partial copy must not stand where the caller would take it for the
    // file; it goes while the lock still keeps others out.
    uint32_t error = ThreadLastError();
    ::unlink(destination.native.c_str());
    return FailWith(error);
  }
  if (::close(to.Release()) != 0) {
    uint32_t error = ErrorFromErrno(errno);
    ::unlink(destination.native.c_str());
    return FailWith(error);
  }
  SetThreadLastError(w::kErrorSuccess);
  return true;
}

}  // namespace mirelune::posix
