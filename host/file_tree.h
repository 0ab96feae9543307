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
#include <memory>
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
  uint64_t modified = 0;  // the last write, in the system's own units: to tell that the file changed
};

// A file or folder below the root that cannot be taken, and why.
struct TreeRefusal {
  enum class Reason {
    kNotShiftJis,     // the name has a character that Shift-JIS cannot hold
    kBackslash,       // the name holds a "\", which archive names keep for folders
    kNotAFile,        // neither a file nor a folder (a device, a pipe, a broken link)
    kFolderLoop,      // a link back to a folder that holds it
    kUnreadable,      // the folder cannot be listed, or the file not looked at
    kLinkOutside,     // a link to a file or folder outside the root (when such links are not followed)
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
    case TreeRefusal::Reason::kLinkOutside: return "a link to a file or folder outside the folder";
  }
  return "cannot be taken";
}

struct TreeListing {
  // Sorted by the bytes of their names, so that the same folder always
  // gives the same order.
  std::vector<TreeFile> files;
  std::vector<TreeRefusal> refused;
  // Links to files or folders outside the root that were followed (UTF-8,
  // "/" between folders, relative to the root).
  std::vector<std::string> outsideLinks;
};

// Lists every file below root, following links (a link back to a folder on
// its own path is refused, not followed). A link whose target, every link on
// the way resolved, lies outside the root is followed only with
// followLinksOutside (and noted in outsideLinks), else refused: a file from
// elsewhere would otherwise be taken in silently. 0, or the code when the
// root itself cannot be listed (ERROR_PATH_NOT_FOUND when it is missing,
// ERROR_DIRECTORY when it is not a folder).
uint32_t ListFileTree(const std::string& root, TreeListing* listing, bool followLinksOutside = true);

// The file `name` (archive form) below root, opened for reading with read
// sharing, as CFileHandle::OpenForRead opens.
HostHandle OpenTreeFileForRead(const std::string& root, std::string_view name);

// The size and last write of an open file, in the units of TreeFile; false
// when they cannot be had.
bool StampOfOpenFile(HostHandle file, uint64_t* size, uint64_t* modified);

// Why a file cannot be written below the root.
enum class TreeWriteProblem {
  kNone,
  kLink,        // a component on the way, or the name itself, is a link (a reparse point on Windows)
  kNotAFolder,  // a component on the way is a file, or the name itself is a folder
  kExists,      // the name is taken and replacing was not asked for
  kSystem,      // the system refused (error)
};

struct TreeWriteResult {
  TreeWriteProblem problem = TreeWriteProblem::kNone;
  uint32_t error = 0;  // the system's code (Win32 numbers) for kSystem
  std::string at;      // archive form of the component in the way (kLink, kNotAFolder)
  bool Ok() const { return problem == TreeWriteProblem::kNone; }
};

// One new file below a root, for a name in archive form ("\" or "/" between
// folders). The folders on the way are opened one at a time, each relative
// to the one before it and never through a link, and made when missing;
// they stay held until the file is in place, so that nothing planted in the
// tree (a link, a junction, a folder swapped for one) can lead the write out
// of the root. The root itself is the caller's and may be a link.
//
// The file is written under a temporary name beside its place
// ("<name>.hrvpack-N.tmp", created new) and renamed to its name by Commit.
// Temporary files of that form that an interrupted run left there (no open
// holds them) are removed first. Unless committed, the temporary file and
// every folder that this writer made are removed again, so a file that is
// not written leaves nothing behind.
class TreeFileWriter {
 public:
  TreeFileWriter();
  ~TreeFileWriter();
  TreeFileWriter(const TreeFileWriter&) = delete;
  TreeFileWriter& operator=(const TreeFileWriter&) = delete;

  // root: UTF-8, as the command line gives it.
  TreeWriteResult Create(const std::string& root, std::string_view name);
  // The temporary file, open for reading and writing.
  HostHandle File() const;
  // Closes the file and renames it to its name; without replace a file in
  // the way is left alone (kExists). A link or a folder in the way is never
  // replaced.
  TreeWriteResult Commit(bool replace);
  // Closes and removes the temporary file and the folders made for it.
  void Discard();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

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
