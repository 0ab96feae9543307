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

#include <sys/stat.h>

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
  std::string native;         // the full native path (for a pattern: the folder)
  std::string folder;         // the native folder that holds the last component
  std::string name;           // the last component: its spelling on disk when it exists, else as given
  bool namesRoot = false;     // no last component: "C:\", "/", "."
  bool folderIsRoot = false;  // the folder is a drive's root or the native root
  bool listed = false;        // the folder holds an entry of that name (which may be a link that leads nowhere)
  bool exists = false;
  bool isDirectory = false;
  bool endsWithSeparator = false;
  // The stat of `folder` taken on the way, for lookups in it without a call
  // of their own; `folderKnown` says whether it was taken.
  struct stat folderInfo {};
  bool folderKnown = false;
};

// 0 and *out filled, or the Win32 error code. `spelledNameMissing` says that
// open() of the path as spelled (SpelledNativePath) found no such name
// (ENOENT): where its folders are spelled as on disk, the name is then looked
// up in the folder's listing alone, which holds any entry of that exact name
// that open() cannot follow.
uint32_t ResolvePath(std::string_view ansiPath, LastComponent kind, ResolvedPath* out, bool spelledNameMissing = false);

// The native path of a file exactly as the engine spelled it (relative paths
// stay relative), for a first try that needs no lookup: when the file opens
// under this path, ResolvePath would have found the same file. False when
// the path cannot be tried so (a name Windows refuses, a root, a separator
// at the end, ".." above the current folder); ResolvePath then decides.
bool SpelledNativePath(std::string_view ansiPath, std::string* native);

// The spelling on disk of `name` in `folder`: the exact name when it exists,
// else the first (in byte order) name that equals it without regard to ASCII
// case. `folderInfo` is the folder's stat when the caller has it, else null.
// Without `tryExact` the exact name is taken from the listing too, rather
// than tried first on its own. 0 with nothing found, 0 with a name, or a
// Win32 code.
uint32_t FindEntryName(const std::string& folder, const struct stat* folderInfo, const std::string& name,
                       std::optional<std::string>* found, bool tryExact = true);

// The folder and the name joined; an empty folder is the current one.
std::string JoinNative(const std::string& folder, const std::string& name);
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace mirelune::posix
