#pragma once
// Steam's list of its library folders, steamapps/libraryfolders.vdf, in
// Valve's KeyValues text format:
//
//   "libraryfolders"
//   {
//       "0"
//       {
//           "path"      "/home/player/.local/share/Steam"
//           "apps"      { "228980" "123456" }
//       }
//       "1"   { "path"  "/mnt/games/SteamLibrary" }
//   }
//
// Older clients wrote "LibraryFolders" { "1" "/mnt/games/SteamLibrary" }.
// Each library keeps the Proton prefixes of its games in
// steamapps/compatdata/<app id>/pfx.

#include <string>
#include <string_view>
#include <vector>

namespace mirelune::posix {

struct SteamLibraryList {
  std::vector<std::string> folders;  // in the file's order
  std::string problem;               // UTF-8; set when the file is malformed (folders then empty)
};

SteamLibraryList ParseLibraryFolders(std::string_view vdfText);

}  // namespace mirelune::posix
