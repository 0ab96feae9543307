#pragma once
// Where the Linux game launchers keep a game's Wine prefix, read from their
// configuration files:
// - Lutris: one YAML file per game (games/<slug>-<number>.yml) with
//     game:
//       exe: /home/player/Games/mirelune/drive_c/Games/Mirelune/Mirelune.exe
//       prefix: /home/player/Games/mirelune
// - Bottles: every bottle is a prefix in bottles/<name>/; data.yml may move
//   that folder elsewhere (custom_bottles_path).
// - Heroic: one JSON file per game (GamesConfig/<app>.json) with
//     {"<app>": {"winePrefix": "/home/player/Games/Heroic/Prefixes/default/Mirelune", ...}}
//   and the default in config.json ({"defaultSettings": {"winePrefix": ...}}).
//   A Proton prefix there holds the Wine prefix in its pfx folder.
// The files are written by other programs and may be damaged: every reader
// returns what it could find, or says what is wrong.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelune::posix {

struct ConfigPaths {
  std::vector<std::string> paths;  // UTF-8, as written in the file
  std::string problem;             // UTF-8; set when the file cannot be read as its format
};

// The scalar at the given path of mapping keys in the first YAML document;
// nothing when there is none or it is not a scalar.
ConfigPaths YamlScalarAt(std::string_view yamlText, const std::vector<std::string>& keys);

// Lutris: game / prefix.
ConfigPaths LutrisGamePrefix(std::string_view yamlText);
// Bottles: custom_bottles_path.
ConfigPaths BottlesCustomPath(std::string_view yamlText);
// Heroic: the "winePrefix" text of each of the file's top-level objects (a
// game's settings, or config.json's "defaultSettings").
ConfigPaths HeroicWinePrefixes(std::string_view jsonText);

}  // namespace mirelune::posix
