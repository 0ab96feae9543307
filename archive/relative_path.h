#pragma once
// Whether a relative path, as update lists and archive entry names spell it,
// names something inside the folder it is taken relative to.
//
// Such paths come from files that someone else made (a bundle, an archive),
// and the folder is joined with them as text: whatever the path says, the
// file system then applies. A path that climbs out with "..", starts at a
// root, names a drive, a UNC share or a device, or holds a wildcard would
// reach a file that the folder's owner never offered. The check is purely
// textual: it touches no file, so links that the owner made inside the
// folder stay theirs to follow.
//
// The spelling understood:
// - "\" and "/" both separate components;
// - the bytes are Shift-JIS (code page 932): a byte 0x81-0x9F or 0xE0-0xFC
//   begins a two-byte character, and its second byte is part of the
//   character even when it is 0x5C ("\"), as in 表 (0x95 0x5C);
// - a component of dots alone (with or without trailing blanks) and at least
//   two dots climbs: ".." everywhere, and "..." too, which some systems read
//   as two levels up; "." stays where it is;
// - doubled separators and a trailing separator are harmless (the systems
//   read them as one, or as the folder named before them) and are accepted.

#include <cstddef>
#include <string_view>

namespace mirelune::archive {

enum class PathProblem {
  kNone,                // stays inside its folder
  kEmpty,               // names no file: empty, or nothing but "." components and separators
  kParentComponent,     // a ".." component (or "...", ".. ")
  kRooted,              // begins with one separator: "\x", "/x"
  kDrive,               // begins with a drive: "C:", "C:\x", "C:x"
  kUncOrDevice,         // begins with two separators: "\\server\share", "\\?\", "\\.\"
  kReservedDeviceName,  // a component that the system takes as a device: CON, NUL, COM1, LPT1, ...
  kWildcard,            // a "*" or "?": matches files instead of naming one
};

struct PathVerdict {
  PathProblem problem = PathProblem::kNone;
  size_t offset = 0;  // where the problem begins (the component or the character); 0 for kNone

  bool StaysInside() const { return problem == PathProblem::kNone; }
};

// Reads path as described above and gives its first problem, from left to
// right after the checks of its beginning (root, UNC or device, drive).
PathVerdict CheckRelativePath(std::string_view path);

// A short English phrase that completes "the path ...", e.g. "has a \"..\"
// component". kNone gives "stays inside its folder".
const char* PathProblemText(PathProblem problem);

}  // namespace mirelune::archive
