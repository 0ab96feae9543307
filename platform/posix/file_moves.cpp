// Renaming files and folders, removing empty folders and flushing a file,
// with Windows' codes: a name in the way is ERROR_ALREADY_EXISTS unless it
// may be replaced, a folder is never replaced, and a file that an open holds
// is neither moved nor replaced (every open of this host takes a flock, and
// Windows refuses both while a handle without delete sharing is open).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/win32_constants.h"
#include "platform/posix/file_object.h"
#include "platform/posix/file_operations.h"
#include "platform/posix/last_error.h"
#include "platform/posix/path_resolver.h"

namespace mirelune::posix {

namespace w = win32;

namespace {

// Whether some open holds the file: a probe that cannot take the lock that
// every writing open takes. Folders and files that cannot be opened are not
// held by this host.
bool IsHeld(const std::string& native) {
  UniqueFd probe(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!probe.Valid()) return false;
  return ::flock(probe.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// fsync of the folder that holds a name: a rename is on disk once its folder is.
void SyncFolder(const std::string& folder) {
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.Valid()) return;
  while (::fsync(directory.Get()) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool MoveFile(const char* existingPath, const char* newPath, uint32_t flags) {
  if (existingPath == nullptr || newPath == nullptr) return FailWith(w::kErrorInvalidParameter);
  ResolvedPath from;
  if (uint32_t error = ResolvePath(existingPath, LastComponent::kName, &from)) return FailWith(error);
  if (from.namesRoot) return FailWith(w::kErrorAccessDenied);
  if (!from.exists) return FailWith(w::kErrorFileNotFound);
  ResolvedPath to;
  if (uint32_t error = ResolvePath(newPath, LastComponent::kName, &to)) return FailWith(error);
  if (to.namesRoot) return FailWith(w::kErrorAccessDenied);
  if (to.exists && to.native == from.native) return true;
  if (to.exists) {
    if ((flags & w::kMoveFileReplaceExisting) == 0) return FailWith(w::kErrorAlreadyExists);
    // A folder never replaces anything here: rename() cannot put one over a
    // file in one step, and no caller needs it.
    if (to.isDirectory || from.isDirectory) return FailWith(w::kErrorAccessDenied);
    if (IsHeld(to.native)) return FailWith(w::kErrorAccessDenied);
  }
  if (!from.isDirectory && IsHeld(from.native)) return FailWith(w::kErrorSharingViolation);
  if (::rename(from.native.c_str(), to.native.c_str()) != 0) return FailWithErrno(errno);
  if ((flags & w::kMoveFileWriteThrough) != 0) {
    // The result says whether the file moved, which it has: a folder that
    // cannot be synced is left to the system's own write-back rather than
    // reported as a move that did not happen.
    SyncFolder(to.folder);
    if (from.folder != to.folder) SyncFolder(from.folder);
  }
  return true;
}

bool RemoveDirectory(const char* path) {
  if (path == nullptr) return FailWith(w::kErrorInvalidParameter);
  ResolvedPath resolved;
  if (uint32_t error = ResolvePath(path, LastComponent::kName, &resolved)) return FailWith(error);
  if (!resolved.exists) return FailWith(w::kErrorFileNotFound);
  if (!resolved.isDirectory) return FailWith(w::kErrorDirectory);
  if (::rmdir(resolved.native.c_str()) != 0) {
    return errno == EEXIST ? FailWith(w::kErrorDirNotEmpty) : FailWithErrno(errno);
  }
  return true;
}

bool FlushFile(HostHandle handle) {
  std::shared_ptr<FileObject> file = FindHandleOf<FileObject>(handle);
  if (!file) return false;
  if (!file->CanWrite()) return FailWith(w::kErrorAccessDenied);
  while (::fsync(file->Fd()) != 0) {
    if (errno != EINTR) return FailWithErrno(errno);
  }
  return true;
}

}  // namespace mirelune::posix
