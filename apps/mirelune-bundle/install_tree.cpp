/*
 * Lists the files of an install folder under names that list rows can use, and answers small
 * questions about folders in such names. ListInstallTree sorts the walker's result into usable
 * files, files no row can name, and links that lead outside. FolderExists asks the host about one
 * folder, and ParentFolders cuts a name at its separators.
 */
#include "apps/mirelune-bundle/install_tree.h"

#include "apps/mirelune-bundle/bundle_names.h"
#include "host/host_services.h"
#include "host/win32_constants.h"
#include "host/file_tree.h"
#include "host/shift_jis_bytes.h"

namespace mirelune::bundle {

namespace {

namespace w = win32;

}  // namespace

uint32_t ListInstallTree(const std::string& root, InstallTree* tree, std::string* failedName,
                         bool followLinksOutside) {
  *tree = InstallTree{};
  // The size check keeps a root of one character, so "/" is not cut down to an empty path.
  std::string folder = root;
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  platform::TreeListing listing;
  // The walker takes the root as the command line gives folders.
  if (uint32_t error = platform::ListFileTree(Host().AnsiToUtf8(folder), &listing, followLinksOutside)) {
    failedName->clear();
    return error;
  }
  // An unreadable item ends the listing with an error; other refusals are recorded and the loop
  // goes on.
  for (const platform::TreeRefusal& refused : listing.refused) {
    if (refused.reason == platform::TreeRefusal::Reason::kUnreadable) {
      *failedName = platform::HostPathFromUtf8(refused.path).value_or(refused.path);
      // A refusal without a code becomes access denied, since returning 0 would tell the caller
      // that the listing succeeded.
      return refused.error != 0 ? refused.error : w::kErrorAccessDenied;
    }
    if (refused.reason == platform::TreeRefusal::Reason::kLinkOutside) {
      tree->outsideLinks.push_back(refused.path);
      continue;
    }
    tree->unnamed.push_back({refused.path, platform::TreeRefusalText(refused.reason)});
  }
  tree->outsideLinks.insert(tree->outsideLinks.end(), listing.outsideLinks.begin(), listing.outsideLinks.end());
  tree->files.reserve(listing.files.size());
  for (platform::TreeFile& file : listing.files) tree->files.push_back({std::move(file.name), file.size, file.modified});
  return 0;
}

bool FolderExists(const std::string& root, const std::string& folder) {
  // An empty name stands for the root, which is taken to exist without asking the host.
  if (folder.empty()) return true;
  FindData found;
  HostHandle search = Host().FindFirstFileA((root + folder).c_str(), &found);
  if (search == InvalidHandle()) return false;
  Host().FindClose(search);
  return (found.dwFileAttributes & w::kFileAttributeDirectory) != 0;
}

// Only a separator adds a folder, so the last part of the name is left out and a name without
// separators gives an empty list.
std::vector<std::string> ParentFolders(const std::string& name) {
  std::vector<std::string> folders;
  for (size_t i = 0; i < name.size(); ++i) {
    if (shift_jis::IsLeadByte(static_cast<uint8_t>(name[i]))) {
      ++i;  // its second byte may be 0x5C without ending a folder
    } else if (name[i] == '\\') {
      folders.push_back(name.substr(0, i));
    }
  }
  return folders;
}

}  // namespace mirelune::bundle
