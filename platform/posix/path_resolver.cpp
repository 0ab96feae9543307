#include "platform/posix/path_resolver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "host/win32_constants.h"
#include "platform/posix/folder_listing.h"
#include "platform/posix/last_error.h"
#include "platform/posix/shift_jis.h"
#include "platform/posix/wine_prefix.h"

namespace mirelune::posix {

namespace w = win32;

namespace {

// The ANSI calls of Windows convert the path into a buffer of MAX_PATH + 1
// UTF-16 units and refuse longer ones.
constexpr size_t kMaxPathCharacters = 260;

struct Component {
  std::string utf8;
  bool onDisk;  // taken from the current directory: exact, no lookup needed
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ParsePath's answer when a path kept relative would have to leave the
// current folder or name it: only the full path from the root says that.
constexpr uint32_t kNeedsCurrentFolder = 0xFFFFFFFFu;

bool IsForbiddenInName(unsigned char byte) {
  return byte < 0x20 || byte == '<' || byte == '>' || byte == ':' || byte == '"' || byte == '|';
}

// Checks one raw component; wildcards only where a pattern is allowed.
uint32_t CheckComponent(std::string_view raw, bool wildcardsAllowed) {
  for (size_t index = 0; index < raw.size();) {
    size_t length = ShiftJisCharLength(raw, index);
    if (length == 0) return w::kErrorInvalidName;
    if (length == 1) {
      auto byte = static_cast<unsigned char>(raw[index]);
      if (IsForbiddenInName(byte)) return w::kErrorInvalidName;
      if ((byte == '*' || byte == '?') && !wildcardsAllowed) return w::kErrorInvalidName;
    }
    index += length;
  }
  return 0;
}

uint32_t CodeFromStat(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return w::kErrorPathNotFound;
    default: return ErrorFromErrno(error);
  }
}

struct ParsedPath {
  std::string root;
  std::vector<Component> components;
  bool endsWithSeparator = false;
};

// With keepRelative, a relative path stays relative (root empty) instead of
// being put behind the current folder's path.
uint32_t ParsePath(std::string_view ansi, LastComponent kind, bool keepRelative, ParsedPath* parsed) {
  if (ansi.empty()) return w::kErrorPathNotFound;

  // Split at separators that are characters of their own, never at the
  // second byte of a double-byte character.
  std::vector<std::string_view> raw;
  size_t characters = 0;
  size_t start = 0;
  size_t index = 0;
  bool lastWasSeparator = false;
  while (index < ansi.size()) {
    size_t length = ShiftJisCharLength(ansi, index);
    if (length == 0) return w::kErrorInvalidName;
    ++characters;
    lastWasSeparator = length == 1 && IsSeparator(ansi[index]);
    if (lastWasSeparator) {
      raw.push_back(ansi.substr(start, index - start));
      start = index + 1;
    }
    index += length;
  }
  raw.push_back(ansi.substr(start));
  if (characters > kMaxPathCharacters) return w::kErrorFilenameExcedRange;
  parsed->endsWithSeparator = lastWasSeparator;

  size_t first = 0;
  std::string_view head = raw.front();
  if (head.size() >= 2 && head[1] == ':' &&
      ((head[0] >= 'A' && head[0] <= 'Z') || (head[0] >= 'a' && head[0] <= 'z'))) {
    std::optional<std::string> drive = DriveRoot(head[0]);
    if (!drive) return w::kErrorPathNotFound;
    parsed->root = *drive;
    // "C:name" is taken from the drive's root: the process has no current
    // folder per drive here.
    raw.front() = head.substr(2);
  } else if (head.empty() && raw.size() > 1) {
    parsed->root = "/";
    first = 1;
  } else if (keepRelative) {
    parsed->root.clear();
  } else {
    std::unique_ptr<char, decltype(&free)> current(getcwd(nullptr, 0), &free);
    if (!current) return CodeFromStat(errno);
    parsed->root = "/";
    std::string_view cwd(current.get());
    size_t position = 0;
    while (position < cwd.size()) {
      size_t end = cwd.find('/', position);
      if (end == std::string_view::npos) end = cwd.size();
      if (end > position) parsed->components.push_back({std::string(cwd.substr(position, end - position)), true});
      position = end + 1;
    }
  }

  for (size_t part = first; part < raw.size(); ++part) {
    std::string_view component = raw[part];
    bool isLast = part + 1 == raw.size();
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!parsed->components.empty()) {
        parsed->components.pop_back();
      } else if (keepRelative && parsed->root.empty()) {
        return kNeedsCurrentFolder;
      }
      continue;
    }
    // Windows drops trailing dots and spaces; they are single bytes that no
    // second byte of a double-byte character can be.
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.remove_suffix(1);
    if (component.empty()) continue;
    if (uint32_t error = CheckComponent(component, isLast && kind == LastComponent::kPattern)) return error;
    std::optional<std::string> utf8 = ShiftJisToUtf8(component);
    if (!utf8) return w::kErrorInvalidName;
    parsed->components.push_back({std::move(*utf8), false});
  }
  if (keepRelative && parsed->root.empty() && parsed->components.empty()) return kNeedsCurrentFolder;
  return 0;
}

}  // namespace

std::string JoinNative(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t index = 0; index < a.size(); ++index) {
    if (FoldAscii(a[index]) != FoldAscii(b[index])) return false;
  }
  return true;
}

uint32_t FindEntryName(const std::string& folder, const struct stat* folderInfo, const std::string& name,
                       std::optional<std::string>* found, bool tryExact) {
  found->reset();
  if (tryExact) {
    struct stat info {};
    if (::lstat(JoinNative(folder, name).c_str(), &info) == 0) {
      *found = name;
      return 0;
    }
    if (errno != ENOENT) return ErrorFromErrno(errno);
  }
  // The listing holds the exact name too (a link that leads nowhere, which
  // no open finds) and gives it before any other spelling.
  return FindNameIgnoringCase(folder, folderInfo, name, found);
}

namespace {

// Most paths are plain: ASCII, one separator between names, none of the
// names that Windows rewrites or refuses. Their native form is the path with
// slashes, found in one pass instead of a parse; false leaves any other path
// to the parse, which gives the same answer for a plain one.
bool PlainNativePath(std::string_view ansi, std::string* native) {
  if (ansi.empty() || ansi.size() > kMaxPathCharacters) return false;
  size_t start = IsSeparator(ansi[0]) ? 1 : 0;
  if (start == ansi.size()) return false;
  for (size_t index = start; index <= ansi.size(); ++index) {
    if (index < ansi.size() && !IsSeparator(ansi[index])) {
      auto byte = static_cast<unsigned char>(ansi[index]);
      if (byte >= 0x80 || IsForbiddenInName(byte) || byte == '*' || byte == '?') return false;
      continue;
    }
    // The end of a name: not empty, not "." or "..", no trailing dot or space.
    std::string_view name = ansi.substr(start, index - start);
    if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
    start = index + 1;
  }
  native->assign(ansi);
  for (char& c : *native) {
    if (c == '\\') c = '/';
  }
  return true;
}

// A plain path on a drive ("Z:\\dir\\name", the rest as PlainNativePath takes
// it): its native form through the drive's link in the Wine prefix, which is
// not looked at here. A drive without a link makes the path fail where it is
// used, and the parse then gives the code. `rootSize`, when given, receives
// the length of the drive's root in `native`.
bool PlainDriveNativePath(std::string_view ansi, std::string* native, size_t* rootSize = nullptr) {
  if (ansi.size() < 4 || ansi[1] != ':' || !IsSeparator(ansi[2])) return false;
  std::string rest;
  if (!PlainNativePath(ansi.substr(3), &rest) || rest[0] == '/') return false;
  std::optional<std::string> root = DriveLink(ansi[0]);
  if (!root) return false;
  if (rootSize != nullptr) *rootSize = root->size();
  *native = std::move(*root) + "/" + rest;
  return true;
}

}  // namespace

bool SpelledNativePath(std::string_view ansiPath, std::string* native) {
  if (PlainNativePath(ansiPath, native) || PlainDriveNativePath(ansiPath, native)) return true;
  ParsedPath parsed;
  if (ParsePath(ansiPath, LastComponent::kName, true, &parsed) != 0) return false;
  if (parsed.endsWithSeparator || parsed.components.empty()) return false;
  std::string path = parsed.root;
  for (const Component& component : parsed.components) path = JoinNative(path, component.utf8);
  *native = std::move(path);
  return true;
}

namespace {

// The last step: `current` is the folder found (`folderInfo` its stat when
// taken on the way), `last` the name to find in it.
uint32_t FinishInFolder(std::string current, const struct stat* folderInfo, bool folderIsRoot, const Component& last,
                        LastComponent kind, bool tryExact, ResolvedPath* out) {
  out->folder = std::move(current);
  out->folderIsRoot = folderIsRoot;
  out->folderKnown = folderInfo != nullptr;
  if (folderInfo != nullptr) out->folderInfo = *folderInfo;
  if (kind == LastComponent::kPattern) {
    out->name = last.utf8;
    out->native = out->folder;
    out->exists = true;
    out->isDirectory = true;
    return 0;
  }
  std::optional<std::string> found;
  if (!last.onDisk) {
    if (uint32_t error = FindEntryName(out->folder, folderInfo, last.utf8, &found, tryExact)) return error;
  } else {
    found = last.utf8;
  }
  struct stat info {};
  out->listed = found.has_value();
  out->name = found ? *found : last.utf8;
  out->native = JoinNative(out->folder, out->name);
  out->exists = found.has_value() && ::stat(out->native.c_str(), &info) == 0;
  out->isDirectory = out->exists && S_ISDIR(info.st_mode);
  return 0;
}

}  // namespace

uint32_t ResolvePath(std::string_view ansiPath, LastComponent kind, ResolvedPath* out, bool spelledNameMissing) {
  *out = ResolvedPath();
  // The install folder's files are mostly named by plain absolute paths
  // whose folders are spelled as on disk: one stat of the folder then
  // answers for the parse and the walk below, as the walk's first step would.
  // So too on a drive of the Wine prefix (drive Z: names the file system's
  // root): the folder's stat follows the drive's link, and a drive without
  // one fails it and takes the parse.
  std::string plain;
  size_t rootSize = 0;
  if ((PlainNativePath(ansiPath, &plain) && plain[0] == '/') || PlainDriveNativePath(ansiPath, &plain, &rootSize)) {
    const size_t slash = plain.rfind('/');
    // A folder below the root: the root itself is the parse's to resolve.
    if (slash > rootSize) {
      struct stat info {};
      std::string folder = plain.substr(0, slash);
      if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return FinishInFolder(std::move(folder), &info, false, Component{plain.substr(slash + 1), false}, kind,
                              !spelledNameMissing, out);
      }
    }
  }
  ParsedPath parsed;
  if (uint32_t error = ParsePath(ansiPath, kind, false, &parsed)) return error;
  out->endsWithSeparator = parsed.endsWithSeparator;

  std::string current = parsed.root;
  struct stat info {};
  if (parsed.components.empty()) {
    out->native = out->folder = current;
    out->namesRoot = true;
    out->exists = ::stat(current.c_str(), &info) == 0;
    out->isDirectory = out->exists && S_ISDIR(info.st_mode);
    return 0;
  }

  // Most paths name their folders exactly as they are spelled on disk: one
  // stat of the whole folder path then stands for the walk below, which costs
  // two calls per component.
  size_t resolved = 0;
  bool currentKnown = false;  // `info` describes `current`, for the lookups in it
  if (parsed.components.size() > 1) {
    std::string exact = current;
    for (size_t index = 0; index + 1 < parsed.components.size(); ++index) {
      exact = JoinNative(exact, parsed.components[index].utf8);
    }
    if (::stat(exact.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      current = exact;
      resolved = parsed.components.size() - 1;
      currentKnown = true;
    }
  }
  // Whether `current` will be the folder that the spelled path names.
  const bool folderAsSpelled = resolved + 1 == parsed.components.size();

  for (size_t index = resolved; index + 1 < parsed.components.size(); ++index) {
    const Component& component = parsed.components[index];
    std::string name = component.utf8;
    if (!component.onDisk) {
      std::optional<std::string> found;
      if (uint32_t error = FindEntryName(current, currentKnown ? &info : nullptr, name, &found)) return error;
      if (!found) return w::kErrorPathNotFound;
      name = *found;
    }
    current = JoinNative(current, name);
    if (::stat(current.c_str(), &info) != 0) return CodeFromStat(errno);
    if (!S_ISDIR(info.st_mode)) return w::kErrorPathNotFound;
    currentKnown = true;
  }

  return FinishInFolder(std::move(current), currentKnown ? &info : nullptr, parsed.components.size() == 1,
                        parsed.components.back(), kind, !(spelledNameMissing && folderAsSpelled), out);
}

}  // namespace mirelune::posix
