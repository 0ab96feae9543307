#pragma once
// Finding the Wine prefix that holds a game: a look through the places where
// players' prefixes live, for those whose machine registry holds the game's
// install-folder value. It reads files only: no registry is changed and Wine
// is never started.
//
// The places:
// - $WINEPREFIX and ~/.wine; winetricks' prefixes ($XDG_DATA_HOME/wineprefixes/*);
// - Steam (native, Debian's package, Snap and Flatpak): compatdata/*/pfx of every
//   library that libraryfolders.vdf lists, and of the Steam folder itself;
// - Lutris (native and Flatpak): the prefix of each game configuration, and
//   ~/Games/*, its default install folder;
// - Bottles (native and Flatpak): every bottle, also in a custom bottles folder;
// - Heroic (native and Flatpak): the prefix of each game configuration, the
//   default prefix folder, and ~/Games/Heroic/Prefixes.
// A Proton prefix (Steam's compatdata/<app>, or a launcher's Proton prefix)
// holds the Wine prefix in its pfx folder.

#include <string>
#include <vector>

namespace mirelune::posix {

struct SearchEnvironment {
  std::string home;            // the home folder
  std::string dataHome;        // $XDG_DATA_HOME, else ~/.local/share
  std::string configHome;      // $XDG_CONFIG_HOME, else ~/.config
  std::string winePrefixVariable;  // $WINEPREFIX; empty when not set

  static SearchEnvironment FromProcess();
};

struct FoundPrefix {
  std::string folder;     // the prefix folder, as it was found
  std::string how;        // UTF-8: which launcher or place it belongs to
  std::string valueText;  // UTF-8: the registry value that was found
};

struct PrefixSearch {
  std::vector<FoundPrefix> found;   // one per prefix, however many ways lead to it
  std::vector<std::string> places;  // UTF-8: the places looked through that exist
  std::vector<std::string> absent;  // UTF-8: the places looked for that do not exist
  std::vector<std::string> notes;   // UTF-8: what was skipped, and why
  size_t prefixesRead = 0;          // registries read
};

// keyUtf8: a key below HKEY_LOCAL_MACHINE ("SOFTWARE\\Tavenor\\Mirelune"),
// looked up in the prefix's own registry view and, in a 64-bit prefix, in the
// 32-bit view too. valueUtf8: a string value of it.
PrefixSearch SearchPrefixes(const SearchEnvironment& environment, const std::string& keyUtf8,
                            const std::string& valueUtf8);

}  // namespace mirelune::posix
