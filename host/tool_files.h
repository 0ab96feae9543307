#pragma once
// What the tools ask of files beyond the Win32-shaped calls of the host:
// what a path given on the command line is before it is opened (an open of
// a pipe would wait for a writer that never comes), and the access of a file
// carried over to the file that replaces it. Paths are host paths (ANSI), as
// Host() takes them.

#include <cstdint>
#include <string>

namespace mirelune::platform {

enum class InputKind {
  kFile,     // a regular file
  kFolder,
  kSpecial,  // a pipe, a socket or a device: nothing to read an archive or a list from
  kUnknown,  // missing, or cannot be looked at: the open that follows says why
};

// Looks at the path without blocking (a pipe is opened without waiting for
// a writer, and never read).
InputKind InspectInput(const std::string& hostPath);

// Whether a file, a folder or a link (one that leads nowhere too) has the
// name, so that a new file or folder cannot take it.
bool NameIsTaken(const std::string& hostPath);

// Gives `to` the access of `from`: on POSIX its permission bits and, with
// owner (`to` is to replace `from`), its owner and group; on Windows its
// attributes but read-only (hidden, system, archive), as a read-only file
// waiting to replace another could not be deleted after a failed rename.
// 0, or the code when it cannot be done in full.
uint32_t CarryFileAccess(const std::string& from, const std::string& to, bool owner);

// Windows' read-only attribute (POSIX has none: its permission bits, read
// only or not, go with CarryFileAccess). A read-only file is given the
// attribute only once it is in place, after the replace that Windows would
// refuse for a read-only file, and that Wine lets through.
bool HasReadOnlyAttribute(const std::string& hostPath);
uint32_t SetReadOnlyAttribute(const std::string& hostPath);

}  // namespace mirelune::platform
