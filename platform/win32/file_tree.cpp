// Files below a folder on Windows: every name goes through the wide calls,
// converted from and to Shift-JIS with code page 932 itself, so that archive
// names come out right whatever the system's ANSI code page is. Handles are
// the system's own, which the host's calls take as they are.

#include <windows.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "host/file_tree.h"
#include "host/shift_jis_bytes.h"
#include "platform/win32/wide_text.h"

namespace mirelune::platform {

namespace {

using wide::kShiftJis;
using wide::Narrow;
using wide::Widen;
std::string WideToUtf8(std::wstring_view text) { return wide::ToUtf8(text); }
std::wstring JoinWide(const std::wstring& folder, const std::wstring& name) { return wide::Join(folder, name); }

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

// The wide path of an archive-form name below root; false (code set) when a
// component does not convert.
bool WidePath(const std::string& root, std::string_view name, std::wstring* path, size_t skipLast = 0) {
  bool ok = false;
  std::wstring wide = Widen(root, CP_UTF8, &ok);
  if (!ok) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  std::vector<std::string_view> components = shift_jis::SplitPath(name);
  // Written as a sum because the sizes are unsigned: a subtraction would wrap if more were skipped
  // than there are. Three components with skipLast 1 give the path of the first two.
  for (size_t index = 0; index + skipLast < components.size(); ++index) {
    std::string_view component = components[index];
    if (component.empty()) continue;
    // Callers check names before they get here; a climbing one never reaches the disk.
    if (component == "." || component == "..") return Fail(ERROR_INVALID_NAME);
    std::wstring part = Widen(component, kShiftJis, &ok);
    if (!ok) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    wide = JoinWide(wide, part);
  }
  *path = std::move(wide);
  return true;
}

HostHandle FromHandle(HANDLE handle) { return reinterpret_cast<HostHandle>(handle); }

// Volume serial and file index together identify a file or folder by whatever path it is reached.
// The ordering serves std::set and the comparison in IsTreeFileAt.
struct FolderId {
  DWORD volume;
  DWORD high;
  DWORD low;
  bool operator<(const FolderId& other) const {
    return std::tie(volume, high, low) < std::tie(other.volume, other.high, other.low);
  }
};

// Asks for no access rights, which is enough for the identity, and needs
// FILE_FLAG_BACKUP_SEMANTICS because the system opens no folder without it. A link is followed, so
// the identity is that of its target. Plain files work too, as IsTreeFileAt requires.
bool IdentifyFolder(const std::wstring& path, FolderId* id) {
  HANDLE folder = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(folder, &info);
  CloseHandle(folder);
  if (!ok) return false;
  *id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

// The path of what a path leads to, every link and junction resolved; empty
// when it leads nowhere.
std::wstring FinalPath(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  // With too small a buffer the call returns the size it needs, terminator included; otherwise the
  // length without it. A path of 300 characters gives 301 against 260, the buffer grows to 302,
  // and the second call returns 300.
  if (length >= final.size()) {
    final.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (length == 0 || length >= final.size()) return {};
  final.resize(length);
  return final;
}

// Walk reads one folder and hands its entries to Visit, which lists a file, refuses what cannot be
// listed, or calls Walk again for a folder. A refusal does not stop the walk. The listing belongs
// to the caller and must outlive the walker.
class TreeWalker {
 public:
  TreeWalker(TreeListing* listing, std::wstring realRoot, bool followLinksOutside)
      : listing_(listing), realRoot_(std::move(realRoot)), followLinksOutside_(followLinksOutside) {}

  // A place is carried in three forms: the wide path for system calls, name in Shift-JIS with
  // backslashes for the listed files, and shown in UTF-8 with slashes for refusals and outside
  // links. The last two are empty for the root, so its entries get no leading separator.
  void Walk(const std::wstring& folder, const std::string& name, const std::string& shown, const FolderId& id) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(JoinWide(folder, L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // An empty folder on a drive's root has not even "." and "..".
      if (error != ERROR_FILE_NOT_FOUND) Refuse(shown, TreeRefusal::Reason::kUnreadable, error);
      return;
    }
    // Entries are collected before the first is visited. The search handle is thus closed before
    // the recursion, however deep that goes, and a folder whose reading breaks off is refused
    // whole instead of being half listed.
    std::vector<WIN32_FIND_DATAW> entries;
    do {
      const std::wstring_view entry(found.cFileName);
      if (entry != L"." && entry != L"..") entries.push_back(found);
    } while (FindNextFileW(search, &found));
    // Taken before FindClose, which may change it.
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
      Refuse(shown, TreeRefusal::Reason::kUnreadable, error);
      return;
    }
    // The set holds only the folders from the root down to this one. A link back to one of them is
    // refused as a loop, while two links side by side to the same folder are both walked, since
    // the first visit has erased its id by then.
    onPath_.insert(id);
    for (const WIN32_FIND_DATAW& entry : entries) Visit(folder, name, shown, entry);
    onPath_.erase(id);
  }

 private:
  void Visit(const std::wstring& folder, const std::string& folderName, const std::string& folderShown,
             const WIN32_FIND_DATAW& entry) {
    const std::wstring native = JoinWide(folder, entry.cFileName);
    const std::string entryShown = WideToUtf8(entry.cFileName);
    const std::string shown = folderShown.empty() ? entryShown : folderShown + "/" + entryShown;
    // Wine shows the links of the file system below it as plain files, so
    // when links that leave the root are refused, every entry's final path
    // is looked at, not only reparse points'.
    const bool mayLead = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !followLinksOutside_;
    if (mayLead && LeadsOutside(native)) {
      if (!followLinksOutside_) {
        Refuse(shown, TreeRefusal::Reason::kLinkOutside, 0);
        return;
      }
      listing_->outsideLinks.push_back(shown);
    }
    // What a link leads to: a link's own find data describes the link.
    WIN32_FILE_ATTRIBUTE_DATA target{};
    if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &target)) {
      const DWORD error = GetLastError();
      const bool dangling = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                            (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
      Refuse(shown, dangling ? TreeRefusal::Reason::kNotAFile : TreeRefusal::Reason::kUnreadable, error);
      return;
    }
    if ((target.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      Refuse(shown, TreeRefusal::Reason::kNotAFile, 0);
      return;
    }
    // Done before the folder test, so that a folder whose name does not convert is refused once
    // and nothing below it is visited.
    std::optional<std::string> converted = Narrow(entry.cFileName, kShiftJis);
    if (!converted) {
      Refuse(shown, TreeRefusal::Reason::kNotShiftJis, 0);
      return;
    }
    const std::string name = folderName.empty() ? *converted : folderName + "\\" + *converted;
    if ((target.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      FolderId id{};
      if (!IdentifyFolder(native, &id)) {
        Refuse(shown, TreeRefusal::Reason::kUnreadable, GetLastError());
        return;
      }
      if (onPath_.count(id) != 0) {
        Refuse(shown, TreeRefusal::Reason::kFolderLoop, 0);
        return;
      }
      Walk(native, name, shown, id);
      return;
    }
    // The high half is widened to 64 bits first, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    const uint64_t size = (uint64_t{target.nFileSizeHigh} << 32) | target.nFileSizeLow;
    const uint64_t modified =
        (uint64_t{target.ftLastWriteTime.dwHighDateTime} << 32) | target.ftLastWriteTime.dwLowDateTime;
    listing_->files.push_back({name, size, modified});
  }

  // A link or junction whose target, every reparse point on the way
  // resolved, is not the root or below it. One that leads nowhere is left to
  // the checks that follow.
  bool LeadsOutside(const std::wstring& native) const {
    const std::wstring target = FinalPath(native);
    if (target.empty() || realRoot_.empty()) return false;
    if (CompareStringOrdinal(target.c_str(), -1, realRoot_.c_str(), -1, TRUE) == CSTR_EQUAL) return false;
    // The closing backslash keeps neighbours out: with the root C:\game, the path C:\game2\x
    // begins with C:\game but not with C:\game\. The root of a drive ends in one already.
    const std::wstring inside = realRoot_.back() == L'\\' ? realRoot_ : realRoot_ + L'\\';
    // The length is tested first because the comparison reads inside.size() characters of target.
    return target.size() < inside.size() ||
           CompareStringOrdinal(target.c_str(), static_cast<int>(inside.size()), inside.c_str(),
                                static_cast<int>(inside.size()), TRUE) != CSTR_EQUAL;
  }

  void Refuse(const std::string& shown, TreeRefusal::Reason reason, uint32_t error) {
    listing_->refused.push_back({shown, reason, error});
  }

  TreeListing* listing_;
  std::wstring realRoot_;  // the root with every reparse point resolved
  bool followLinksOutside_;
  std::set<FolderId> onPath_;
};

}  // namespace

// The return value speaks of the root alone: trouble with an entry goes into the listing's
// refusals and the result is still 0. The listing is emptied first, so nothing of an earlier call
// remains even on failure.
uint32_t ListFileTree(const std::string& root, TreeListing* listing, bool followLinksOutside) {
  *listing = TreeListing();
  bool ok = false;
  std::wstring wide = Widen(root, CP_UTF8, &ok);
  if (!ok || wide.empty()) return ERROR_PATH_NOT_FOUND;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A missing root gets one code, whether its last folder or one further up is absent.
    return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
  FolderId id{};
  if (!IdentifyFolder(wide, &id)) return GetLastError();
  TreeWalker walker(listing, FinalPath(wide), followLinksOutside);
  walker.Walk(wide, "", "", id);
  // Sorts by the bytes of the Shift-JIS names, so the result does not depend on the order in which
  // the file system returns them. Refusals stay in the order found.
  std::sort(listing->files.begin(), listing->files.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
  return 0;
}

HostHandle OpenTreeFileForRead(const std::string& root, std::string_view name) {
  std::wstring path;
  if (!WidePath(root, name, &path)) return InvalidHandle();
  // While the handle is open others may read the file but not write, rename or delete it, and the
  // open fails if someone is already writing. The caller owns the handle.
  return FromHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Asks the handle, not the name, so the figures belong to the very file that is open even if the
// name has since passed to another.
bool StampOfOpenFile(HostHandle file, uint64_t* size, uint64_t* modified) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &info)) return false;
  *size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  *modified = (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  return true;
}

bool IsTreeFileAt(const std::string& root, std::string_view name, const std::string& path) {
  std::wstring tree;
  bool ok = false;
  const std::wstring other = Widen(path, CP_UTF8, &ok);
  FolderId treeId{}, otherId{};
  if (!ok || !WidePath(root, name, &tree) || !IdentifyFolder(tree, &treeId) || !IdentifyFolder(other, &otherId)) {
    return false;
  }
  // Neither being less means equal. The names themselves may differ, as with a hard link or
  // another letter case.
  return !(treeId < otherId) && !(otherId < treeId);
}

// Tests the conversion alone: a component of ".." passes here and is refused by WidePath.
uint32_t CheckTreeName(std::string_view name) {
  for (std::string_view component : shift_jis::SplitPath(name)) {
    bool ok = false;
    Widen(component, kShiftJis, &ok);
    if (!ok) return ERROR_NO_UNICODE_TRANSLATION;
  }
  return 0;
}

std::string ShiftJisForDisplay(std::string_view shiftJis) {
  bool ok = false;
  std::wstring whole = Widen(shiftJis, kShiftJis, &ok);
  if (ok) return WideToUtf8(whole);
  std::string shown;
  for (size_t index = 0; index < shiftJis.size();) {
    size_t length = shift_jis::CharLength(shiftJis, index);
    bool ok = false;
    std::wstring wide = length == 0 ? std::wstring() : Widen(shiftJis.substr(index, length), kShiftJis, &ok);
    if (ok && !wide.empty()) {
      shown += WideToUtf8(wide);
      index += length;
    } else {
      // Moves on by one byte, because length may be 0 and the loop would then never end. An A
      // followed by a lone lead byte 0x83 shows as A and one replacement character.
      shown += "\xEF\xBF\xBD";
      ++index;
    }
  }
  return shown;
}

std::optional<std::string> ShiftJisFromUtf8(std::string_view utf8) {
  bool ok = false;
  std::wstring wide = Widen(utf8, CP_UTF8, &ok);
  if (!ok) return std::nullopt;
  return Narrow(wide, kShiftJis);
}

// Gives the form that the system's ANSI file calls take, or nullopt when the text does not
// convert.
std::optional<std::string> HostPathFromUtf8(std::string_view utf8) {
  bool ok = false;
  std::wstring wide = Widen(utf8, CP_UTF8, &ok);
  if (!ok) return std::nullopt;
  return Narrow(wide, CP_ACP);
}

}  // namespace mirelune::platform
