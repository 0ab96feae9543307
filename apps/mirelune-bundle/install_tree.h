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
};

// A file below the root that no row can name, and why (UTF-8, for the report).
struct UnnamedFile {
  std::string name;
  std::string reason;
};

struct InstallTree {
  std::vector<TreeFile> files;  // in byte order of their names
  std::vector<UnnamedFile> unnamed;
};

// Lists the files below root (ANSI host path, ending with a separator),
// following links. 0, or the code with *failedName (ANSI, relative) naming
// the folder or file that could not be read.
uint32_t ListInstallTree(const std::string& root, InstallTree* tree, std::string* failedName);

// True when the relative folder exists below root (ANSI, ending with a
// separator); the root itself for an empty name.
bool FolderExists(const std::string& root, const std::string& folder);

// The folders that hold the name, outermost first ("a", "a\b" for "a\b\c").
std::vector<std::string> ParentFolders(const std::string& name);

}  // namespace mirelune::bundle
