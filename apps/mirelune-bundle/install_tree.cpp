#include "apps/mirelune-bundle/install_tree.h"

#include <algorithm>
#include <cstring>

#include "apps/mirelune-bundle/bundle_names.h"
#include "archive/file_handle.h"
#include "engine/host_services.h"
#include "engine/win32_constants.h"

namespace mirelune::bundle {

namespace {

namespace w = win32;

struct Walker {
  const std::string& root;
  InstallTree* tree;
  std::string* failedName;

  uint32_t Walk(const std::string& relative) {
    FindData found;
    const std::string pattern = root + relative + "*";
    HostHandle search = Host().FindFirstFileA(pattern.c_str(), &found);
    if (search == InvalidHandle()) {
      const uint32_t error = Host().GetLastError();
      if (error == w::kErrorFileNotFound || error == w::kErrorNoMoreFiles) return 0;
      *failedName = relative;
      return error == 0 ? w::kErrorPathNotFound : error;
    }
    std::vector<std::string> folders;
    do {
      const char* name = found.cFileName;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      // Windows hands out '?' for a character the code page lacks; no file is named so.
      if (std::strchr(name, '?') != nullptr) {
        tree->unencodable.push_back(Host().AnsiToUtf8(relative + name));
        continue;
      }
      const std::string path = relative + name;
      if ((found.dwFileAttributes & w::kFileAttributeDirectory) != 0) {
        folders.push_back(path);
        continue;
      }
      CFileHandle file;
      if (!file.OpenForRead((root + path).c_str())) {
        Host().FindClose(search);
        *failedName = path;
        return Host().GetLastError();
      }
      const int64_t length = file.GetLength();
      if (length < 0) {
        Host().FindClose(search);
        *failedName = path;
        return Host().GetLastError();
      }
      tree->files.push_back({path, static_cast<uint64_t>(length)});
    } while (Host().FindNextFileA(search, &found));
    Host().FindClose(search);
    for (const std::string& folder : folders) {
      if (uint32_t error = Walk(folder + "\\")) return error;
    }
    return 0;
  }
};

}  // namespace

bool FolderExists(const std::string& root, const std::string& folder) {
  if (folder.empty()) return true;
  FindData found;
  HostHandle search = Host().FindFirstFileA((root + folder).c_str(), &found);
  if (search == InvalidHandle()) return false;
  Host().FindClose(search);
  return (found.dwFileAttributes & w::kFileAttributeDirectory) != 0;
}

std::vector<std::string> ParentFolders(const std::string& name) {
  std::vector<std::string> folders;
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsShiftJisLeadByte(static_cast<uint8_t>(name[i]))) {
      ++i;  // its second byte may be 0x5C without ending a folder
    } else if (name[i] == '\\') {
      folders.push_back(name.substr(0, i));
    }
  }
  return folders;
}

uint32_t ListInstallTree(const std::string& root, InstallTree* tree, std::string* failedName) {
  *tree = InstallTree{};
  Walker walker{root, tree, failedName};
  if (uint32_t error = walker.Walk("")) return error;
  std::sort(tree->files.begin(), tree->files.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
  std::sort(tree->unencodable.begin(), tree->unencodable.end());
  return 0;
}

}  // namespace mirelune::bundle
