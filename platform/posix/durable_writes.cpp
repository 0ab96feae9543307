// Writes that must be on the disk before the caller goes on: a small record
// appended and flushed with its file (and its folder, when the file is new),
// and the flush that ends an update run. A run writes many files and then
// needs them all on the disk at once: one syncfs() of each file system that
// holds them costs far less than an fsync() per file (each of which commits
// the file system's journal and flushes the disk's cache on its own).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "host/win32_constants.h"
#include "platform/posix/durable_writes.h"
#include "platform/posix/file_object.h"
#include "platform/posix/file_operations.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/last_error.h"
#include "platform/posix/path_resolver.h"

namespace mirelune::posix {

namespace w = win32;

namespace {

bool SyncDescriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return FailWithErrno(errno);
  }
  return true;
}

bool SyncFolderOf(const char* path) {
  ResolvedPath resolved;
  if (uint32_t error = ResolvePath(path, LastComponent::kName, &resolved)) return FailWith(error);
  const std::string folder = resolved.folder.empty() ? std::string(".") : resolved.folder;
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.Valid()) return FailWithErrno(errno);
  return SyncDescriptor(directory.Get());
}

bool AppendAndSync(HostHandle handle, const void* bytes, uint32_t count) {
  SetThreadLastError(w::kErrorSuccess);
  int32_t high = 0;
  if (SetFilePointer(handle, 0, &high, w::kFileEnd) == w::kInvalidSetFilePointer && ThreadLastError() != 0) {
    return false;
  }
  uint32_t written = 0;
  if (!WriteFile(handle, bytes, count, &written)) return false;
  if (written != count) return FailWith(w::kErrorDiskFull);
  std::shared_ptr<FileObject> file = FindHandleOf<FileObject>(handle);
  return file && SyncDescriptor(file->Fd());
}

// The file system that holds a path: the file itself, or the folder that
// would hold it when it is gone.
struct Place {
  std::string native;
  dev_t device = 0;
};

bool FindPlace(const std::string& path, Place* place) {
  // The run has just written nearly every path it flushes, under the
  // spelling it gives here: one stat finds it, where resolving it costs
  // three calls and a look at its folder.
  struct stat info {};
  if (SpelledNativePath(path, &place->native) && ::stat(place->native.c_str(), &info) == 0) {
    place->device = info.st_dev;
    return true;
  }
  ResolvedPath resolved;
  if (ResolvePath(path, LastComponent::kName, &resolved) != 0) return false;
  place->native = resolved.exists ? resolved.native : (resolved.folder.empty() ? "." : resolved.folder);
  if (::stat(place->native.c_str(), &info) != 0) return false;
  place->device = info.st_dev;
  return true;
}

}  // namespace

bool WriteDurably(const char* path, uint32_t disposition, const void* bytes, uint32_t count) {
  if (path == nullptr || (disposition != w::kCreateNew && disposition != w::kOpenExisting)) {
    return FailWith(w::kErrorInvalidParameter);
  }
  HostHandle handle = CreateFile(path, w::kGenericWrite, 0, disposition);
  if (handle == InvalidHandle()) return false;
  const bool created = disposition == w::kCreateNew;
  bool ok = AppendAndSync(handle, bytes, count);
  const uint32_t error = ThreadLastError();
  RemoveHandle(handle);
  // A new file's name is on the disk once its folder is.
  if (ok && created) ok = SyncFolderOf(path);
  if (!ok) {
    const uint32_t code = ThreadLastError() != 0 ? ThreadLastError() : error;
    if (created) DeleteFile(path);
    return FailWith(code != 0 ? code : w::kErrorIoDevice);
  }
  SetThreadLastError(w::kErrorSuccess);
  return true;
}

bool FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath) {
  // One syncfs per file system; a path that is neither there nor in a folder
  // that is has nothing left to send.
  std::map<dev_t, size_t> firstOnDevice;
  std::vector<Place> places(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (FindPlace(paths[i], &places[i])) firstOnDevice.emplace(places[i].device, i);
  }
  for (const auto& [device, index] : firstOnDevice) {
    UniqueFd fd(::open(places[index].native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    bool ok = fd.Valid() || FailWithErrno(errno);
    // syncfs reports the write-back errors of the file system since its last
    // call (Linux 5.8 and later): a file that could not be written is told.
    while (ok && ::syncfs(fd.Get()) != 0) {
      if (errno != EINTR) ok = FailWithErrno(errno);
    }
    if (!ok) {
      if (failedPath != nullptr) *failedPath = index;
      return false;
    }
  }
  SetThreadLastError(w::kErrorSuccess);
  return true;
}

}  // namespace mirelune::posix
