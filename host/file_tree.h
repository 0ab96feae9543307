#pragma once
// Files below a folder of the user's, named as archive entries name them:
// Shift-JIS (code page 932) bytes with "\" between folders. The tools that
// pack a folder into an archive or unpack one into a folder use this; the
// names meet the file system here and nowhere else. On POSIX a name's
// components are UTF-8 on disk; on Windows they go through the wide calls,
// converted with code page 932 whatever the system's ANSI code page is.
//
// Roots are UTF-8, as the command line gives them. Files are handed over as
// host handles, so reading and writing them goes through Host() like any
// other file. Failures set the thread's last-error code (Win32 codes) and
// give InvalidHandle() or false.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_services.h"

namespace mirelune::platform {

// A file found below the root.
struct TreeFile {
  std::string name;  // archive form: Shift-JIS, "\" between folders
  uint64_t size = 0;
};

// A file or folder below the root that cannot be taken, and why.
struct TreeRefusal {
  enum class Reason {
    kNotShiftJis,     // the name has a character that Shift-JIS cannot hold
    kBackslash,       // the name holds a "\", which archive names keep for folders
    kNotAFile,        // neither a file nor a folder (a device, a pipe, a broken link)
    kFolderLoop,      // a link back to a folder that holds it
    kUnreadable,      // the folder cannot be listed, or the file not looked at
  };
  std::string path;  // UTF-8, "/" between folders, relative to the root; for messages
  Reason reason = Reason::kUnreadable;
  uint32_t error = 0;  // the system's code for kUnreadable
};

// Why a file or folder cannot be taken, for people.
inline const char* TreeRefusalText(TreeRefusal::Reason reason) {
  switch (reason) {
    case TreeRefusal::Reason::kNotShiftJis: return "the name has characters that Shift-JIS cannot hold";
    case TreeRefusal::Reason::kBackslash:
      return "the name holds a '\\', which archive names and Windows take for a folder separator";
    case TreeRefusal::Reason::kNotAFile: return "neither a file nor a folder (a device, a pipe or a broken link)";
    case TreeRefusal::Reason::kFolderLoop: return "a link back to a folder that holds it";
    case TreeRefusal::Reason::kUnreadable: return "cannot be read";
  }
  return "cannot be taken";
}

struct TreeListing {
  // Sorted by the bytes of their names, so that the same folder always
  // gives the same order.
  std::vector<TreeFile> files;
  std::vector<TreeRefusal> refused;
};

// Lists every file below root, following links (a link back to a folder on
// its own path is refused, not followed). 0, or the code when the root itself
// cannot be listed (ERROR_PATH_NOT_FOUND when it is missing, ERROR_DIRECTORY
// when it is not a folder).
uint32_t ListFileTree(const std::string& root, TreeListing* listing);

// The file `name` (archive form) below root, opened for reading with read
// sharing, as CFileHandle::OpenForRead opens.
HostHandle OpenTreeFileForRead(const std::string& root, std::string_view name);

// Creates the folders that `name` needs below root and a new file beside
// where `name` will be, under a free temporary name (archive form, set in
// *temporaryName); the handle is open for reading and writing. Nothing that
// exists is ever opened or emptied.
HostHandle CreateTreeFileBeside(const std::string& root, std::string_view name, std::string* temporaryName);

// Renames a file below root to another name in the same folder tree.
// Without replace, a file in the way is left alone (ERROR_ALREADY_EXISTS).
bool MoveTreeFile(const std::string& root, std::string_view from, std::string_view to, bool replace);
bool DeleteTreeFile(const std::string& root, std::string_view name);

// Whether the file `name` below root is the file at `path` (UTF-8, as the
// command line gives it): one file on disk, however either is spelled or
// linked. False when either cannot be looked at.
bool IsTreeFileAt(const std::string& root, std::string_view name, const std::string& path);

// 0 when every component of `name` converts to a file name of this system,
// else ERROR_NO_UNICODE_TRANSLATION. Separators are "\" and "/".
uint32_t CheckTreeName(std::string_view name);

// Archive-form names and texts for people: Shift-JIS to UTF-8, a byte that
// is no character shown as U+FFFD.
std::string ShiftJisForDisplay(std::string_view shiftJis);
// UTF-8 to Shift-JIS; nothing when a character has no Shift-JIS form.
std::optional<std::string> ShiftJisFromUtf8(std::string_view utf8);
// A path from the command line (UTF-8) as the host takes paths: the ANSI code
// page's bytes. Nothing when the code page cannot hold it.
std::optional<std::string> HostPathFromUtf8(std::string_view utf8);

}  // namespace mirelune::platform
