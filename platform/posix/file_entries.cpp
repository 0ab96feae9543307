// Creating folders and deleting files, with Windows' codes: an existing
// name gives ERROR_ALREADY_EXISTS, a folder is not a file to delete, and a
// file that is open cannot be deleted.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/win32_constants.h"
#include "platform/posix/file_object.h"
#include "platform/posix/file_operations.h"
#include "platform/posix/last_error.h"
#include "platform/posix/path_resolver.h"

namespace mirelune::posix {

namespace w = win32;

bool CreateDirectory(const char* path) {
  if (path == nullptr) return FailWith(w::kErrorInvalidParameter);
  ResolvedPath resolved;
  if (uint32_t error = ResolvePath(path, LastComponent::kName, &resolved)) return FailWith(error);
  if (resolved.namesRoot || resolved.exists) return FailWith(w::kErrorAlreadyExists);
  if (::mkdir(resolved.native.c_str(), 0777) != 0) {
    return errno == EEXIST ? FailWith(w::kErrorAlreadyExists) : FailWithErrno(errno);
  }
  return true;
}

bool DeleteFile(const char* path) {
  if (path == nullptr) return FailWith(w::kErrorInvalidParameter);
  ResolvedPath resolved;
  if (uint32_t error = ResolvePath(path, LastComponent::kName, &resolved)) return FailWith(error);
  if (resolved.endsWithSeparator && !resolved.namesRoot) return FailWith(w::kErrorInvalidName);
  if (resolved.namesRoot || resolved.isDirectory) return FailWith(w::kErrorAccessDenied);
  if (!resolved.exists) return FailWith(w::kErrorFileNotFound);
  // Windows refuses to delete a file that is open without delete sharing,
  // which no open of this host grants: any lock held on it means in use.
  UniqueFd probe(::open(resolved.native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (probe.Valid()) {
    if (::flock(probe.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      return FailWith(w::kErrorSharingViolation);
    }
  }
  if (::unlink(resolved.native.c_str()) != 0) return FailWithErrno(errno);
  return true;
}

}  // namespace mirelune::posix
