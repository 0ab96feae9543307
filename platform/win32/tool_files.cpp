// Tool inputs and carried access on Windows.

#include <windows.h>

#include "host/tool_files.h"

namespace mirelune::platform {

InputKind InspectInput(const std::string& hostPath) {
  // No data access: a device or a pipe is looked at, never read.
  HANDLE handle = CreateFileA(hostPath.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return InputKind::kUnknown;
  InputKind kind = InputKind::kUnknown;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    kind = InputKind::kSpecial;
  } else if (GetFileInformationByHandle(handle, &info)) {
    kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? InputKind::kFolder : InputKind::kFile;
  }
  CloseHandle(handle);
  return kind;
}

bool NameIsTaken(const std::string& hostPath) {
  // A link's own attributes: one that leads nowhere is there all the same.
  if (GetFileAttributesA(hostPath.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // Wine shows no attributes for a link of its file system that leads
  // nowhere: a folder made there (and removed at once) tells.
  if (CreateDirectoryA(hostPath.c_str(), nullptr)) {
    RemoveDirectoryA(hostPath.c_str());
    return false;
  }
  const DWORD error = GetLastError();
  return error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND && error != ERROR_ACCESS_DENIED;
}

bool HasReadOnlyAttribute(const std::string& hostPath) {
  const DWORD attributes = GetFileAttributesA(hostPath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

uint32_t SetReadOnlyAttribute(const std::string& hostPath) {
  const DWORD attributes = GetFileAttributesA(hostPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return 0;
  return SetFileAttributesA(hostPath.c_str(), attributes | FILE_ATTRIBUTE_READONLY) ? 0 : GetLastError();
}

uint32_t CarryFileAccess(const std::string& from, const std::string& to, bool replacing) {
  // Read-only is set once the file is in place (SetReadOnlyAttribute): a
  // read-only temporary file could not be deleted when the rename fails.
  (void)replacing;
  const DWORD kCarried =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD was = GetFileAttributesA(from.c_str());
  const DWORD now = GetFileAttributesA(to.c_str());
  if (was == INVALID_FILE_ATTRIBUTES || now == INVALID_FILE_ATTRIBUTES) return GetLastError();
  const DWORD wanted = (now & ~kCarried) | (was & kCarried);
  if (wanted != now && !SetFileAttributesA(to.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted)) {
    return GetLastError();
  }
  return 0;
}

}  // namespace mirelune::platform
