#include "archive/relative_path.h"

#include <cstdint>

#include "host/shift_jis_bytes.h"

namespace mirelune::archive {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameAsciiName(std::string_view name, std::string_view reserved) {
  if (name.size() != reserved.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (AsciiUpper(name[i]) != reserved[i]) return false;
  }
  return true;
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Windows opens these names as devices in any folder and with any extension
// ("nul.txt" too), and ignores blanks and a colon after them.
bool IsReservedDeviceName(std::string_view component) {
  const size_t end = component.find_first_of(".:");
  const std::string_view base = WithoutTrailingBlanks(component.substr(0, end));
  for (std::string_view name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameAsciiName(base, name)) return true;
  }
  if (base.size() == 4 && base[3] >= '0' && base[3] <= '9') {
    const std::string_view stem = base.substr(0, 3);
    return SameAsciiName(stem, "COM") || SameAsciiName(stem, "LPT");
  }
  return false;
}

enum class ComponentKind { kName, kHere, kClimbs };

ComponentKind KindOf(std::string_view component) {
  size_t dots = 0;
  for (char c : component) {
    if (c == '.') {
      ++dots;
    } else if (c != ' ') {
      return ComponentKind::kName;
    }
  }
  if (dots >= 2) return ComponentKind::kClimbs;
  // "" (a doubled or trailing separator), "." and ". " name nothing new.
  return ComponentKind::kHere;
}

}  // namespace

PathVerdict CheckRelativePath(std::string_view path) {
  if (path.empty()) return {PathProblem::kEmpty, 0};
  if (IsSeparator(path[0])) {
    const bool two = path.size() >= 2 && IsSeparator(path[1]);
    return {two ? PathProblem::kUncOrDevice : PathProblem::kRooted, 0};
  }
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') return {PathProblem::kDrive, 0};

  bool namesSomething = false;
  size_t start = 0;
  size_t i = 0;
  for (;;) {
    if (i == path.size() || IsSeparator(path[i])) {
      const std::string_view component = path.substr(start, i - start);
      switch (KindOf(component)) {
        case ComponentKind::kClimbs: return {PathProblem::kParentComponent, start};
        case ComponentKind::kHere: break;
        case ComponentKind::kName:
          if (IsReservedDeviceName(component)) return {PathProblem::kReservedDeviceName, start};
          namesSomething = true;
          break;
      }
      if (i == path.size()) break;
      start = ++i;
      continue;
    }
    const uint8_t byte = static_cast<uint8_t>(path[i]);
    if (byte == '*' || byte == '?') return {PathProblem::kWildcard, i};
    // The second byte of a double-byte character is never a separator or a
    // wildcard; a lead byte that ends the path stands alone. Paths of the
    // game are Shift-JIS whatever the system's code page: reading them so
    // never lets a ".." through. (Where the system reads a lead byte as a
    // character of its own, the "\" after it does separate, but then the
    // component before that "\" is a real name, which the ".." only climbs
    // back out of.)
    i += shift_jis::IsLeadByte(byte) && i + 1 < path.size() ? 2 : 1;
  }
  if (!namesSomething) return {PathProblem::kEmpty, 0};
  return {};
}

const char* PathProblemText(PathProblem problem) {
  switch (problem) {
    case PathProblem::kNone: return "stays inside its folder";
    case PathProblem::kEmpty: return "names no file";
    case PathProblem::kParentComponent: return "has a \"..\" component";
    case PathProblem::kRooted: return "begins at the root (a leading \\ or /)";
    case PathProblem::kDrive: return "names a drive";
    case PathProblem::kUncOrDevice: return "is a UNC or device path";
    case PathProblem::kReservedDeviceName: return "names a device (CON, NUL, COM1, LPT1, ...)";
    case PathProblem::kWildcard: return "holds a wildcard character (* or ?)";
  }
  return "is not a relative path";
}

}  // namespace mirelune::archive
