#pragma once
// The Wine prefix whose drives and machine registry stand for the Windows
// system on this host: drive letters in paths (C:\Games\Mirelune\) go through
// the prefix's dosdevices links, as Wine maps them, and the install folder is
// read from the prefix's machine registry (system.reg).
//
// The prefix is the one set with SetWinePrefix, else $WINEPREFIX, else
// ~/.wine.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/wine_registry.h"

namespace mirelune::posix {

// Uses this prefix from now on (tests, or a front end with an option for it).
// An empty text goes back to the environment.
void SetWinePrefix(std::string prefix);
// The prefix folder as a native path; empty when none can be named.
std::string WinePrefix();

// Where the link of a drive letter lies: $prefix/dosdevices/x: (with a
// lower-case letter), not looked at. Nothing for a byte that is no letter or
// when there is no prefix.
std::optional<std::string> DriveLink(char letter);
// The native folder for a drive letter: its link, when it leads to a folder.
// Nothing when the link is missing or leads nowhere.
std::optional<std::string> DriveRoot(char letter);

// The prefix's machine registry (system.reg), read for the given keys (CP932
// paths below HKEY_LOCAL_MACHINE) only.
RegistryFileRead ReadMachineRegistry(const std::vector<std::string>& ansiKeys);

// A string value of HKEY_LOCAL_MACHINE from the prefix's system.reg, as CP932
// bytes up to its first NUL. `key` is a CP932 path below HKEY_LOCAL_MACHINE
// such as "SOFTWARE\\Tavenor\\Mirelune"; key and value names compare without
// regard to the case of ASCII letters. Nothing when the file, the key or the
// value is missing, the value is not a string, or it has a character without
// a CP932 form. The whole value is returned: a caller that reads into a
// limited buffer cuts it itself.
std::optional<std::string> ReadMachineRegistryString(std::string_view key, std::string_view value);
// Whether the key exists in the prefix's system.reg (RegOpenKeyEx succeeding).
bool MachineRegistryKeyExists(std::string_view key);

}  // namespace mirelune::posix
