#pragma once
// Turns an engine path (CP932 bytes, '\' or '/' as separators, optionally a
// drive letter) into a native path, the way Windows and Wine read it:
// - "." and ".." are taken lexically, never above the root;
// - trailing dots and spaces of a component are dropped ("file.txt." is
//   "file.txt"), and repeated separators count as one;
// - a drive letter maps through the Wine prefix (DriveRoot), a leading
//   separator is the native root, anything else is relative to the current
//   directory;
// - each component is converted to UTF-8 on its own and looked up with its
//   exact name first, then without regard to the case of ASCII letters.
//
// Errors are Win32 codes: ERROR_PATH_NOT_FOUND for a folder on the way that
// is missing or not a folder (and for a drive without a link),
// ERROR_INVALID_NAME for bytes that are not CP932 or characters Windows does
// not allow in names, ERROR_FILENAME_EXCED_RANGE for more than 260
// characters, as the ANSI calls of Windows refuse them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirelune::posix {

enum class LastComponent {
  kName,     // a file or folder name: looked up
  kPattern,  // a search pattern: may hold * and ?, left for the caller to match
};

struct ResolvedPath {
  std::string native;  // the full native path (for a pattern: the folder)
  std::string folder;  // the native folder that holds the last component
  std::string name;    // the last component: its spelling on disk when it exists, else as given
  bool namesRoot = false;  // no last component: "C:\", "/", "."
  bool folderIsRoot = false;  // the folder is a drive's root or the native root
  bool exists = false;
  bool isDirectory = false;
  bool endsWithSeparator = false;
};

// 0 and *out filled, or the Win32 error code.
uint32_t ResolvePath(std::string_view ansiPath, LastComponent kind, ResolvedPath* out);

// The spelling on disk of `name` in `folder`: the exact name when it exists,
// else the first (in byte order) name that equals it without regard to ASCII
// case. 0 with nothing found, 0 with a name, or a Win32 code.
uint32_t FindEntryName(const std::string& folder, const std::string& name, std::optional<std::string>* found);

std::string JoinNative(const std::string& folder, const std::string& name);
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace mirelune::posix
