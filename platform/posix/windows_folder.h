#pragma once
// The Windows form of a native folder inside a Wine prefix: the path through
// which a program running in the prefix names it (C:\Games\Mirelune\ for
// $WINEPREFIX/drive_c/Games/Mirelune). The game and its uninstaller run in the
// prefix and read Windows paths, so this is the folder text a player's own
// update under Wine would use.
//
// The drive is found as Wine finds it: the deepest folder on the way that is
// the root of one of the prefix's drive links (dosdevices/c:, ...), the first
// letter when several links lead to the same folder. When that is only the
// catch-all drive of the file system's root (Z: -> /), the folder's real
// location, with every link on the way followed, is tried as well, so that a
// link that leads into drive_c still gives C:.

#include <string>

namespace mirelune::posix {

struct WindowsFolder {
  bool found = false;
  std::string windowsUtf8;  // found: "C:\Games\Mirelune\", ending with a backslash
  char drive = 0;           // found: the drive letter, in upper case
  bool rootDrive = false;   // found: the drive is the root of the file system
  std::string why;          // not found: why there is no Windows form (UTF-8)
};

// folderUtf8: an absolute native path. prefix: the prefix folder.
WindowsFolder WindowsFormOfFolder(const std::string& prefix, const std::string& folderUtf8);

}  // namespace mirelune::posix
