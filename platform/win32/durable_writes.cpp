// Writes that must be on the disk before the caller goes on, with the
// system's own calls. FlushFileBuffers on NTFS sends a file's data and its
// metadata to the disk and commits the file system's log up to them; the log
// also holds the new name in the folder, so a flushed new file keeps its name.

#include "platform/win32/durable_writes.h"

#include <windows.h>

#include <cstring>

namespace mirelune::win32host {

namespace {

// A file that cannot be opened for writing (made read-only, as CopyFile
// carries a source's attribute over) is still sent to the disk by a flush of
// its whole volume, which the program may do when it runs with
// administrator rights.
bool FlushVolumeOf(const char* path) {
  char root[MAX_PATH + 1] = {};
  if (!GetVolumePathNameA(path, root, sizeof root)) return false;
  size_t length = strlen(root);
  if (length < 2 || root[1] != ':') return false;
  const char device[] = {'\\', '\\', '.', '\\', root[0], ':', '\0'};
  HANDLE volume = CreateFileA(device, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (volume == INVALID_HANDLE_VALUE) return false;
  const BOOL flushed = FlushFileBuffers(volume);
  CloseHandle(volume);
  return flushed != FALSE;
}

}  // namespace

bool WriteDurably(const char* path, uint32_t disposition, const void* bytes, uint32_t count) {
  if (path == nullptr || (disposition != CREATE_NEW && disposition != OPEN_EXISTING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
            WriteFile(file, bytes, count, &written, nullptr) != FALSE;
  if (ok && written != count) {
    SetLastError(ERROR_DISK_FULL);
    ok = false;
  }
  ok = ok && FlushFileBuffers(file) != FALSE;
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok) {
    if (disposition == CREATE_NEW) DeleteFileA(path);
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_IO_DEVICE);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath) {
  for (size_t i = 0; i < paths.size(); ++i) {
    HANDLE file = CreateFileA(paths[i].c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = ERROR_SUCCESS;
    if (file == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      // Gone since it was written: nothing of it is left to send.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
      if (error == ERROR_ACCESS_DENIED && FlushVolumeOf(paths[i].c_str())) continue;
    } else {
      if (!FlushFileBuffers(file)) error = GetLastError();
      CloseHandle(file);
      // A file that its file system cannot flush (a device, some network
      // redirectors) has nothing more to send: that is all the system offers.
      if (error == ERROR_SUCCESS || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER ||
          error == ERROR_NOT_SUPPORTED) {
        continue;
      }
    }
    if (failedPath != nullptr) *failedPath = i;
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_IO_DEVICE);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace mirelune::win32host
