#include "platform/posix/directory_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/win32_constants.h"
#include "platform/posix/folder_listing.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/last_error.h"
#include "platform/posix/missing_names.h"
#include "platform/posix/path_resolver.h"
#include "platform/posix/shift_jis.h"
#include "platform/posix/wildcard_match.h"

namespace mirelune::posix {

namespace w = win32;

namespace {

constexpr uint32_t kFileAttributeHidden = 0x02;
constexpr uint32_t kFileAttributeArchive = 0x20;

class SearchObject final : public HostObjectBase {
 public:
  explicit SearchObject(std::vector<FindData> matches) : matches_(std::move(matches)) {}

  bool Next(FindData* data) {
    std::lock_guard lock(mutex_);
    if (next_ >= matches_.size()) return false;
    *data = matches_[next_++];
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<FindData> matches_;
  size_t next_ = 0;
};

// Attributes as Wine shows them: a folder bit, the archive bit for files,
// read-only from the owner's write permission, hidden for dot names.
uint32_t AttributesOf(const struct stat& info, const std::string& name) {
  uint32_t attributes = S_ISDIR(info.st_mode) ? w::kFileAttributeDirectory : kFileAttributeArchive;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= w::kFileAttributeReadonly;
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= kFileAttributeHidden;
  return attributes;
}

bool FillFindData(const std::string& name, const struct stat& info, FindData* data) {
  std::optional<std::string> ansi = Utf8ToShiftJis(name);
  if (!ansi || ansi->size() >= sizeof data->cFileName) return false;
  *data = FindData();
  data->dwFileAttributes = AttributesOf(info, name);
  std::memcpy(data->cFileName, ansi->data(), ansi->size());
  return true;
}

bool MakeFindData(const std::string& folder, const std::string& name, FindData* data) {
  struct stat info {};
  if (::stat(JoinNative(folder, name).c_str(), &info) != 0) return false;
  return FillFindData(name, info, data);
}

// Most searches name one file exactly as it is spelled on disk (the
// update's checks do). The entry itself is asked first (lstat): a file that
// is there gives the one match the lookups below would find, with its
// attributes (a link's are its target's, as before); a name that is not
// there under this spelling lets the lookup below take the folder's listing
// alone, without asking for the exact name again.
enum class Spelled { kFound, kNoSuchName, kUnknown };

Spelled FindSpelled(const char* pattern, std::string* native, FindData* data) {
  // A pattern with wildcards, or one that cannot be tried as spelled, goes the full road.
  if (!SpelledNativePath(pattern, native)) return Spelled::kUnknown;
  struct stat info {};
  if (::lstat(native->c_str(), &info) != 0) return errno == ENOENT ? Spelled::kNoSuchName : Spelled::kUnknown;
  // A link that leads nowhere is left to the full road, which lists it and finds no file.
  if (S_ISLNK(info.st_mode) && ::stat(native->c_str(), &info) != 0) return Spelled::kUnknown;
  const size_t slash = native->rfind('/');
  return FillFindData(slash == std::string::npos ? *native : native->substr(slash + 1), info, data) ? Spelled::kFound
                                                                                                    : Spelled::kUnknown;
}

bool ComesBefore(const std::string& a, const std::string& b) {
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  bool aDots = a == "." || a == "..";
  bool bDots = b == "." || b == "..";
  if (aDots != bDots) return aDots;
  size_t common = std::min(a.size(), b.size());
  for (size_t index = 0; index < common; ++index) {
    int difference = fold(static_cast<unsigned char>(a[index])) - fold(static_cast<unsigned char>(b[index]));
    if (difference != 0) return difference < 0;
  }
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

uint32_t ListMatches(const ResolvedPath& resolved, std::u32string_view pattern, bool isDriveOrSystemRoot,
                     std::vector<std::string>* names) {
  std::vector<std::string> listed;
  if (uint32_t error = ListFolderNames(resolved.folder, &listed)) return error;
  if (!isDriveOrSystemRoot) {
    for (const char* dots : {".", ".."}) {
      if (MatchesPattern(pattern, std::u32string(dots, dots + std::strlen(dots)))) names->push_back(dots);
    }
  }
  for (std::string& name : listed) {
    std::optional<std::u32string> characters = Utf8ToCodePoints(name);
    if (characters && MatchesPattern(pattern, *characters)) names->push_back(std::move(name));
  }
  std::sort(names->begin(), names->end(), ComesBefore);
  return 0;
}

}  // namespace

HostHandle FindFirstFile(const char* pattern, FindData* data) {
  if (pattern == nullptr || data == nullptr) {
    FailWith(w::kErrorInvalidParameter);
    return InvalidHandle();
  }
  FindData spelled;
  std::string spelledNative;
  const Spelled first = FindSpelled(pattern, &spelledNative, &spelled);
  if (first == Spelled::kFound) {
    auto search = std::make_shared<SearchObject>(std::vector<FindData>{spelled});
    search->Next(data);
    return AddHandle(std::move(search));
  }
  ResolvedPath resolved;
  if (uint32_t error = ResolvePath(pattern, LastComponent::kPattern, &resolved)) {
    FailWith(error);
    return InvalidHandle();
  }
  // Nothing to match: "C:\", "dir\".
  if (resolved.namesRoot || resolved.endsWithSeparator) {
    FailWith(w::kErrorFileNotFound);
    return InvalidHandle();
  }
  std::optional<std::u32string> wanted = Utf8ToCodePoints(resolved.name);
  if (!wanted) {
    FailWith(w::kErrorInvalidName);
    return InvalidHandle();
  }

  std::vector<std::string> names;
  if (HasWildcards(*wanted)) {
    if (uint32_t error = ListMatches(resolved, *wanted, resolved.folderIsRoot, &names)) {
      FailWith(error);
      return InvalidHandle();
    }
  } else {
    // The exact name was asked for above when the folder found is the one
    // spelled: only other spellings are left to find.
    const bool askedExactly = first == Spelled::kNoSuchName &&
                              JoinNative(resolved.folder, resolved.name) == spelledNative;
    std::optional<std::string> found;
    if (uint32_t error = FindEntryName(resolved.folder, resolved.folderKnown ? &resolved.folderInfo : nullptr,
                                       resolved.name, &found, !askedExactly)) {
      FailWith(error);
      return InvalidHandle();
    }
    if (found) names.push_back(*found);
  }

  std::vector<FindData> matches;
  for (const std::string& name : names) {
    FindData match;
    if (MakeFindData(resolved.folder, name, &match)) matches.push_back(match);
  }
  if (matches.empty()) {
    // A name not there under any spelling: its creation will look it up again.
    if (first == Spelled::kNoSuchName && names.empty()) NoteMissing(spelledNative);
    FailWith(w::kErrorFileNotFound);
    return InvalidHandle();
  }
  auto search = std::make_shared<SearchObject>(std::move(matches));
  search->Next(data);
  return AddHandle(std::move(search));
}

bool FindNextFile(HostHandle handle, FindData* data) {
  std::shared_ptr<SearchObject> search = FindHandleOf<SearchObject>(handle);
  if (!search) return false;
  if (data == nullptr) return FailWith(w::kErrorInvalidParameter);
  if (!search->Next(data)) return FailWith(w::kErrorNoMoreFiles);
  return true;
}

bool FindClose(HostHandle handle) {
  if (!FindHandleOf<SearchObject>(handle)) return false;
  return RemoveHandle(handle) != nullptr;
}

bool IsSearch(const HostObjectBase& object) { return dynamic_cast<const SearchObject*>(&object) != nullptr; }

}  // namespace mirelune::posix
