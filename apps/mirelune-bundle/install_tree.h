#pragma once
// The files of one version of the game, as relative names in Shift-JIS with
// '\' between folders: the names that rows of UpDate.lst use.

#include <cstdint>
#include <string>
#include <vector>

namespace mirelune::bundle {

struct TreeFile {
  std::string name;  // relative, Shift-JIS, '\'-separated
  uint64_t size = 0;
  uint64_t modified = 0;  // the last write, to tell that the file changed (the system's units)
};

// A file below the root that no row can name, and why (UTF-8, for the report).
struct UnnamedFile {
  std::string name;
  std::string reason;
};

struct InstallTree {
  std::vector<TreeFile> files;  // in byte order of their names
  std::vector<UnnamedFile> unnamed;
  // Links to files or folders outside the root (UTF-8, "/" between folders),
  // followed or not.
  std::vector<std::string> outsideLinks;
};

// Lists the files below root (ANSI host path, ending with a separator),
// following links; those that lead out of root only with
// followLinksOutside (either way they are named in outsideLinks). 0, or the
// code with *failedName (ANSI, relative) naming the folder or file that
// could not be read.
uint32_t ListInstallTree(const std::string& root, InstallTree* tree, std::string* failedName,
                         bool followLinksOutside = true);

// True when the relative folder exists below root (ANSI, ending with a
// separator); the root itself for an empty name.
bool FolderExists(const std::string& root, const std::string& folder);

// The folders that hold the name, outermost first ("a", "a\b" for "a\b\c").
std::vector<std::string> ParentFolders(const std::string& name);

}  // namespace mirelune::bundle
