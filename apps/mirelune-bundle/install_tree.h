#pragma once
// The files and folders of one version of the game, as relative names in
// Shift-JIS with '\' between folders: the names that rows of UpDate.lst use.

#include <cstdint>
#include <string>
#include <vector>

namespace mirelune::bundle {

struct TreeFile {
  std::string name;  // relative, Shift-JIS, '\'-separated
  uint64_t size = 0;
};

struct InstallTree {
  std::vector<TreeFile> files;  // in byte order of their names
  // Names that have no Shift-JIS form (UTF-8, for the report): the update
  // could never name them.
  std::vector<std::string> unencodable;
};

// True when the relative folder exists below root (ANSI, ending with a
// separator); the root itself for an empty name.
bool FolderExists(const std::string& root, const std::string& folder);

// The folders that hold the name, outermost first ("a", "a\b" for "a\b\c").
std::vector<std::string> ParentFolders(const std::string& name);

// Lists everything below root (ANSI, ending with a separator). 0, or the
// Win32 code of the first folder or file that could not be read.
uint32_t ListInstallTree(const std::string& root, InstallTree* tree, std::string* failedName);

}  // namespace mirelune::bundle
