#include "platform/posix/windows_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/posix/unique_dir.h"

namespace mirelune::posix {
namespace {

struct Drive {
  char letter;
  dev_t device;
  ino_t inode;
  bool root;
};

struct DriveMatch {
  const Drive* drive = nullptr;
  std::vector<std::string> below;  // the components below the drive's root
};

// The prefix's drive links that lead to a folder, in letter order. A link that
// loops or leads nowhere is no drive, as for Wine.
std::vector<Drive> DrivesOf(const std::string& prefix) {
  std::vector<Drive> drives;
  struct stat rootInfo {};
  const bool haveRoot = ::stat("/", &rootInfo) == 0;
  const std::string folder = prefix + "/dosdevices";
  UniqueDir listing(::opendir(folder.c_str()));
  if (!listing) return drives;
  while (struct dirent* entry = ::readdir(listing.get())) {
    std::string_view name(entry->d_name);
    // "c:" is a drive; "c::" is the device under it, "com1" a port.
    if (name.size() != 2 || name[1] != ':' || name[0] < 'a' || name[0] > 'z') continue;
    struct stat info {};
    if (::stat((folder + "/" + std::string(name)).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    const bool root = haveRoot && info.st_dev == rootInfo.st_dev && info.st_ino == rootInfo.st_ino;
    drives.push_back({static_cast<char>(name[0] - 'a' + 'A'), info.st_dev, info.st_ino, root});
  }
  std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  return drives;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

// The deepest folder on the way that is a drive's root.
DriveMatch Match(const std::vector<Drive>& drives, const std::vector<std::string>& parts) {
  for (size_t depth = parts.size() + 1; depth-- > 0;) {
    std::string ancestor;
    for (size_t index = 0; index < depth; ++index) ancestor += "/" + parts[index];
    if (ancestor.empty()) ancestor = "/";
    struct stat info {};
    if (::stat(ancestor.c_str(), &info) != 0) continue;
    for (const Drive& drive : drives) {
      if (drive.device != info.st_dev || drive.inode != info.st_ino) continue;
      DriveMatch match;
      match.drive = &drive;
      match.below.assign(parts.begin() + static_cast<std::ptrdiff_t>(depth), parts.end());
      return match;
    }
  }
  return {};
}

// A name that Windows would read as the same name: none of the characters it
// refuses, and no trailing dot or blank, which it would drop (and so name
// another folder).
bool IsWindowsName(const std::string& name) {
  if (name == "." || name == ".." || name.empty()) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '\\' || c == '|' || c == '?' || c == '*') {
      return false;
    }
  }
  return name.back() != '.' && name.back() != ' ';
}

std::optional<std::vector<std::string>> RealComponents(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return Components(real.get());
}

}  // namespace

WindowsFolder WindowsFormOfFolder(const std::string& prefix, const std::string& folderUtf8) {
  WindowsFolder result;
  struct stat info {};
  if (prefix.empty() || ::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    result.why = prefix.empty() ? "there is no Wine prefix" : "there is no Wine prefix at " + prefix;
    return result;
  }
  const std::vector<Drive> drives = DrivesOf(prefix);
  if (drives.empty()) {
    result.why = "the Wine prefix " + prefix + " has no drive links (dosdevices)";
    return result;
  }

  // As given, unless ".." makes the way ambiguous; then as it really lies.
  const std::vector<std::string> given = Components(folderUtf8);
  DriveMatch match;
  if (std::find(given.begin(), given.end(), "..") == given.end()) match = Match(drives, given);
  if (match.drive == nullptr || match.drive->root) {
    if (std::optional<std::vector<std::string>> real = RealComponents(folderUtf8)) {
      DriveMatch realMatch = Match(drives, *real);
      if (realMatch.drive != nullptr && (match.drive == nullptr || !realMatch.drive->root)) match = realMatch;
    }
  }
  if (match.drive == nullptr) {
    result.why = "it lies on no drive of the Wine prefix " + prefix;
    return result;
  }

  std::string windows = std::string(1, match.drive->letter) + ":\\";
  for (const std::string& name : match.below) {
    if (!IsWindowsName(name)) {
      result.why = "its folder name \"" + name + "\" cannot be a Windows name";
      return result;
    }
    windows += name + "\\";
  }
  result.found = true;
  result.windowsUtf8 = std::move(windows);
  result.drive = match.drive->letter;
  result.rootDrive = match.drive->root;
  return result;
}

}  // namespace mirelune::posix
