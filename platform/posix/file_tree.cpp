// Files below a folder on POSIX: names are UTF-8 on disk and Shift-JIS in
// archives, converted one component at a time; the files themselves are
// opened as the host opens files (the same sharing locks), so that the host's
// calls work on their handles.

#include "host/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <set>
#include <utility>

#include "host/win32_constants.h"
#include "platform/posix/file_object.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/last_error.h"
#include "platform/posix/shift_jis.h"
#include "platform/posix/unique_dir.h"
#include "host/shift_jis_bytes.h"

namespace mirelune::platform {

namespace w = win32;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// An empty folder gives the bare name, and a folder that already ends in a slash gets no second
// one: "/" and "a" give "/a", "/data" and "a" give "/data/a".
std::string JoinNative(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The native path of an archive-form name below root, or nothing (with the
// code) when a component does not convert.
std::optional<std::string> NativePath(const std::string& root, std::string_view name, uint32_t* error) {
  std::string native = root;
  // Split while still in Shift-JIS: the second byte of a double-byte character can be 0x5C, the
  // same byte as a backslash, so a plain byte search could cut a character in two.
  for (std::string_view component : shift_jis::SplitPath(name)) {
    if (component.empty()) continue;
    // Callers check names before they get here; a climbing one never reaches the disk.
    if (component == "." || component == "..") {
      *error = w::kErrorInvalidName;
      return std::nullopt;
    }
    std::optional<std::string> utf8 = posix::ShiftJisToUtf8(component);
    if (!utf8) {
      *error = w::kErrorNoUnicodeTranslation;
      return std::nullopt;
    }
    native = JoinNative(native, *utf8);
  }
  return native;
}

HostHandle OpenNative(const std::string& native, uint32_t access, uint32_t share, uint32_t disposition) {
  bool existed = false;
  posix::UniqueFd fd = posix::OpenNativeFile(native, {access, share, disposition}, &existed);
  if (!fd.Valid()) return InvalidHandle();
  struct stat info {};
  // A read-only open() of a folder succeeds on POSIX, so folders are turned down here. Asking the
  // descriptor rather than the path means the answer is about what was really opened.
  if (::fstat(fd.Get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    posix::FailWith(w::kErrorAccessDenied);
    return InvalidHandle();
  }
  HostHandle handle = posix::AddHandle(
      std::make_shared<posix::FileObject>(std::move(fd), posix::AccessReads(access), posix::AccessWrites(access)));
  posix::SetThreadLastError(w::kErrorSuccess);
  return handle;
}

// Nanoseconds since the epoch in one number: 2 s and 5 ns give 2000000005. Listings and open files
// both get their times here, so the two can be compared directly.
uint64_t ModifiedOf(const struct stat& info) {
  return static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(info.st_mtim.tv_nsec);
}

// Walk and Visit call each other, depth first. A refused entry is recorded and the walk goes on
// with the next one, so one bad entry does not cost the rest of the listing.
class TreeWalker {
 public:
  TreeWalker(TreeListing* listing, std::string realRoot, bool followLinksOutside)
      : listing_(listing), realRoot_(std::move(realRoot)), followLinksOutside_(followLinksOutside) {}

  // native: the folder on disk; name: its archive form ("" for the root);
  // shown: its UTF-8 form for messages.
  void Walk(const std::string& native, const std::string& name, const std::string& shown, FolderId id) {
    posix::UniqueDir directory(opendir(native.c_str()));
    if (!directory) {
      Refuse(shown, TreeRefusal::Reason::kUnreadable, posix::ErrorFromErrno(errno));
      return;
    }
    std::vector<std::string> entries;
    for (;;) {
      // readdir returns null both at the end and on failure; only errno tells them apart, so it is
      // cleared before each call.
      errno = 0;
      struct dirent* entry = readdir(directory.get());
      if (entry == nullptr) break;
      std::string_view found(entry->d_name);
      if (found != "." && found != "..") entries.emplace_back(found);
    }
    if (errno != 0) {
      Refuse(shown, TreeRefusal::Reason::kUnreadable, posix::ErrorFromErrno(errno));
      return;
    }
    // All names are in memory by now. Closing the folder before going deeper keeps a deep tree
    // from holding one descriptor open per level.
    directory.reset();
    onPath_.insert(id);
    for (const std::string& entry : entries) Visit(native, name, shown, entry);
    // Only folders above the current one count as a loop. Once this one is done, another link may
    // reach it again, and its files are then listed under that second name too.
    onPath_.erase(id);
  }

 private:
  void Visit(const std::string& folder, const std::string& folderName, const std::string& folderShown,
             const std::string& entry) {
    const std::string native = JoinNative(folder, entry);
    const std::string shown = folderShown.empty() ? entry : folderShown + "/" + entry;
    if (LeadsOutside(native)) {
      if (!followLinksOutside_) {
        Refuse(shown, TreeRefusal::Reason::kLinkOutside, 0);
        return;
      }
      listing_->outsideLinks.push_back(shown);
    }
    struct stat info {};
    // stat follows links, so a link to a file is listed under the link's name with the target's
    // size and time.
    if (::stat(native.c_str(), &info) != 0) {
      // A link that leads nowhere is no file to pack.
      const bool dangling = errno == ENOENT && ::lstat(native.c_str(), &info) == 0;
      Refuse(shown, dangling ? TreeRefusal::Reason::kNotAFile : TreeRefusal::Reason::kUnreadable,
             posix::ErrorFromErrno(errno));
      return;
    }
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
      Refuse(shown, TreeRefusal::Reason::kNotAFile, 0);
      return;
    }
    // A backslash separates folders in archive names, so a file called "a\b" on disk would turn
    // into file "b" in folder "a".
    if (entry.find('\\') != std::string::npos) {
      Refuse(shown, TreeRefusal::Reason::kBackslash, 0);
      return;
    }
    std::optional<std::string> converted = posix::Utf8ToShiftJis(entry);
    if (!converted) {
      Refuse(shown, TreeRefusal::Reason::kNotShiftJis, 0);
      return;
    }
    const std::string name = folderName.empty() ? *converted : folderName + "\\" + *converted;
    if (S_ISDIR(info.st_mode)) {
      const FolderId id{info.st_dev, info.st_ino};
      // Example: a link "sub/up" to the root has the root's device and inode after stat, and
      // ListFileTree's first Walk put that pair in the set.
      if (onPath_.count(id) != 0) {
        Refuse(shown, TreeRefusal::Reason::kFolderLoop, 0);
        return;
      }
      Walk(native, name, shown, id);
      return;
    }
    listing_->files.push_back({name, static_cast<uint64_t>(info.st_size), ModifiedOf(info)});
  }

  // A link whose target, with every link on the way resolved, is not the
  // root or below it. A link that leads nowhere is left to the checks that
  // follow.
  bool LeadsOutside(const std::string& native) const {
    struct stat own {};
    // Only links are tested. Plain entries below a followed outside link pass, so the link is
    // reported once and not again for every file under it.
    if (::lstat(native.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return false;
    char* resolved = ::realpath(native.c_str(), nullptr);
    if (resolved == nullptr) return false;
    const std::string target(resolved);
    std::free(resolved);
    if (target == realRoot_) return false;
    // The closing slash keeps siblings apart: with root "/data/game", the target "/data/game2/x"
    // must not count as inside.
    const std::string inside = realRoot_.back() == '/' ? realRoot_ : realRoot_ + "/";
    return target.compare(0, inside.size(), inside) != 0;
  }

  // The error is a converted errno where a system call failed, and 0 where the entry was refused
  // by a rule.
  void Refuse(const std::string& shown, TreeRefusal::Reason reason, uint32_t error) {
    listing_->refused.push_back({shown, reason, error});
  }

  TreeListing* listing_;
  std::string realRoot_;  // the root with every link resolved
  bool followLinksOutside_;
  std::set<FolderId> onPath_;
};

}  // namespace

// A non-zero return concerns the root alone. Trouble found during the walk, even a root that
// cannot be opened for reading, still returns 0 and shows up in listing->refused, so callers must
// look there too.
uint32_t ListFileTree(const std::string& root, TreeListing* listing, bool followLinksOutside) {
  *listing = TreeListing();
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? w::kErrorPathNotFound : posix::ErrorFromErrno(errno);
  }
  if (!S_ISDIR(info.st_mode)) return w::kErrorDirectory;
  char* real = ::realpath(root.c_str(), nullptr);
  if (real == nullptr) return posix::ErrorFromErrno(errno);
  const std::string realRoot(real);
  std::free(real);
  TreeWalker walker(listing, realRoot, followLinksOutside);
  walker.Walk(root, "", "", {info.st_dev, info.st_ino});
  // readdir promises no order; sorting by the bytes of the archive name makes the result
  // repeatable.
  std::sort(listing->files.begin(), listing->files.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
  return 0;
}

HostHandle OpenTreeFileForRead(const std::string& root, std::string_view name) {
  uint32_t error = 0;
  std::optional<std::string> native = NativePath(root, name, &error);
  if (!native) {
    posix::FailWith(error);
    return InvalidHandle();
  }
  return OpenNative(*native, w::kGenericRead, w::kFileShareRead, w::kOpenExisting);
}

// Asks the open descriptor, so a rename of the path meanwhile does not matter. The outputs are
// left untouched when it returns false.
bool StampOfOpenFile(HostHandle file, uint64_t* size, uint64_t* modified) {
  std::shared_ptr<posix::FileObject> object = posix::FindHandleOf<posix::FileObject>(file);
  struct stat info {};
  if (!object || ::fstat(object->Fd(), &info) != 0) return false;
  *size = static_cast<uint64_t>(info.st_size);
  *modified = ModifiedOf(info);
  return true;
}

// Compares device and inode, so different spellings, links and hard links of one file match. False
// can also mean that one side could not be looked up.
bool IsTreeFileAt(const std::string& root, std::string_view name, const std::string& path) {
  uint32_t error = 0;
  std::optional<std::string> native = NativePath(root, name, &error);
  struct stat tree {}, other {};
  if (!native || ::stat(native->c_str(), &tree) != 0 || ::stat(path.c_str(), &other) != 0) return false;
  return tree.st_dev == other.st_dev && tree.st_ino == other.st_ino;
}

// Converts each component as NativePath would and drops the result, which tests a name without a
// root or the disk.
uint32_t CheckTreeName(std::string_view name) {
  for (std::string_view component : shift_jis::SplitPath(name)) {
    if (!posix::ShiftJisToUtf8(component)) return w::kErrorNoUnicodeTranslation;
  }
  return 0;
}

// The lossy fallback always gives a message something to show, but its result may not convert back
// to the same name.
std::string ShiftJisForDisplay(std::string_view shiftJis) {
  if (std::optional<std::string> exact = posix::ShiftJisToUtf8(shiftJis)) return *exact;
  return posix::ShiftJisToUtf8Lossy(shiftJis);
}

std::optional<std::string> ShiftJisFromUtf8(std::string_view utf8) { return posix::Utf8ToShiftJis(utf8); }

std::optional<std::string> HostPathFromUtf8(std::string_view utf8) { return posix::Utf8ToShiftJis(utf8); }

}  // namespace mirelune::platform
