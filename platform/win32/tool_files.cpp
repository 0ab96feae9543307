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
  return GetFileAttributesA(hostPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

uint32_t CarryFileAccess(const std::string& from, const std::string& to, bool replacing) {
  // A file that replaces another keeps read-only off: Windows replaces no
  // read-only file (so such an archive stays as it is, read-only), and a
  // read-only temporary file could not be deleted when the replace fails.
  const DWORD kCarried = (replacing ? 0 : FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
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
