// Finding the prefix that holds the game in home folders laid out by the test
// as Steam (native and Flatpak), Lutris, Bottles, Heroic and Wine leave them,
// and the readers of their configuration files, with damaged files among them.

#include "platform/posix/prefix_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/posix/launcher_configs.h"
#include "platform/posix/steam_libraries.h"
#include "tests/support/temp_dir.h"

namespace mirelune::posix {
namespace {

namespace fs = std::filesystem;

// Tests the readers that turn launcher configuration text into folder lists, and then the search
// that uses such files to reach prefixes and look up a registry value under this key. The reader
// tests are tables of literal text with the expected folders and problem. The search tests share a
// fixture that keeps a home folder inside a temporary directory: a test first lays out files and
// sets the environment fields, then calls Search, then checks what was found, noted, absent and
// counted.
constexpr char kKey[] = "SOFTWARE\\Tavenor\\Mirelune";

// --- Steam's library list ---------------------------------------------------------

TEST(SteamLibraries, BothFormatsAndDamage) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> folders;
    // Otherwise a fragment that the reported problem has to contain, so the full wording can
    // change without breaking the row.
    const char* problem;  // empty: none
  };
  // The old format gives a library's path as the value of a numbered name, so "1" yields /mnt/old
  // while "TimeNextStatsReport" yields nothing. Damage discards what was already read: the
  // unclosed block has a complete "/a" path, yet no folders are expected. In the last row the
  // literal is split after \x7f because the E of ELF would otherwise be read as another hex digit.
  const Case cases[] = {
      {"current format",
       "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/p/.local/share/Steam\"\n\t\t\"label\"\t\t\"\"\n"
       "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"123\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/mnt/Steam Library\"\n\t}\n}\n",
       {"/home/p/.local/share/Steam", "/mnt/Steam Library"}, ""},
      {"old format", "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1\"\n\t\"1\"\t\t\"/mnt/old\"\n}\n",
       {"/mnt/old"}, ""},
      {"escapes, comments, conditions, bare words",
       "// written by hand\nlibraryfolders { \"0\" { path \"/a \\\"q\\\" \\\\b\" [$LINUX] } }", {"/a \"q\" \\b"}, ""},
      {"no libraries", "\"libraryfolders\" { }", {}, ""},
      {"unclosed block", "\"libraryfolders\" { \"0\" { \"path\" \"/a\" }", {}, "without its '}'"},
      {"unclosed quote", "\"libraryfolders\" { \"0\" { \"path\" \"/a }}", {}, "closing quote"},
      {"stray close", "\"libraryfolders\" { } }", {}, "no '{'"},
      {"name without value", "\"libraryfolders\" { \"0\" }", {}, "without a value"},
      {"no libraryfolders block", "\"config\" { }", {}, "no \"libraryfolders\""},
      {"binary", "\x7f" "ELF\x01\x02{{{{", {}, "where a name was expected"},
  };
  for (const Case& c : cases) {
    SteamLibraryList list = ParseLibraryFolders(c.text);
    EXPECT_EQ(list.folders, c.folders) << c.name;
    if (*c.problem == '\0') {
      EXPECT_EQ(list.problem, "") << c.name;
    } else {
      EXPECT_NE(list.problem.find(c.problem), std::string::npos) << c.name << ": " << list.problem;
    }
  }
  // Builds 100000 open blocks. A parser that recursed once per block without a limit could run out
  // of stack here, so the expected result is a reported problem about nesting.
  std::string deep = "\"libraryfolders\" ";
  for (int i = 0; i < 100000; ++i) deep += "{ \"x\" ";
  EXPECT_NE(ParseLibraryFolders(deep).problem.find("nested"), std::string::npos) << "deep nesting is refused, not recursed";
}

// --- Launcher configurations ---------------------------------------------------------

TEST(LauncherConfigs, LutrisBottlesAndHeroicFiles) {
  struct Case {
    const char* name;
    // The three readers share this signature, which lets one loop run them all.
    ConfigPaths (*read)(std::string_view);
    std::string text;
    std::vector<std::string> paths;
    const char* problem;
  };
  // Valid syntax with an unusable value gives no paths and no problem, as with a list for prefix
  // or the number 7 for winePrefix; text that cannot be parsed gives a problem. For Lutris only
  // the prefix under game counts, so /not/this under wine is ignored. In the folded rows a line
  // break in a plain scalar becomes one space, while in the quoted one the backslash at the line's
  // end drops the break and the escaped space on the next line supplies the gap.
  const Case cases[] = {
      {"Lutris", LutrisGamePrefix,
       "game:\n  exe: /home/p/Games/mirelune/drive_c/Mirelune.exe\n  prefix: /home/p/Games/mirelune\n"
       "game_slug: mirelune\nname: Mirelune\nrunner: wine\nsystem: {}\nwine:\n  prefix: /not/this\n",
       {"/home/p/Games/mirelune"}, ""},
      {"Lutris, folded and escaped as PyYAML writes long and non-ASCII paths", LutrisGamePrefix,
       "game:\n  prefix: \"/home/p/Games/\\u30DF\\u30EC\\u30EB\\u30FC\\u30CD with a rather long name that\\\n    \\ goes on\"\n",
       {"/home/p/Games/\xE3\x83\x9F\xE3\x83\xAC\xE3\x83\xAB\xE3\x83\xBC\xE3\x83\x8D with a rather long name that goes on"}, ""},
      {"Lutris, plain scalar folded over lines", LutrisGamePrefix,
       "game:\n  prefix: /home/p/Games/a very\n    long name\n", {"/home/p/Games/a very long name"}, ""},
      {"Lutris without a prefix", LutrisGamePrefix, "game:\n  exe: /x\n", {}, ""},
      {"Lutris, prefix not a text", LutrisGamePrefix, "game:\n  prefix: [a, b]\n", {}, ""},
      {"Lutris, an alias is not followed", LutrisGamePrefix, "base: &b /x\ngame:\n  prefix: *b\n", {}, ""},
      {"Lutris, malformed", LutrisGamePrefix, "game:\n  prefix: \"/x\n  exe: [\n", {}, "line"},
      {"Lutris, tab indentation", LutrisGamePrefix, "game:\n\tprefix: /x\n", {}, "line"},
      {"Lutris, deeply nested", LutrisGamePrefix, std::string(5000, '[') , {}, "nested"},
      {"Bottles", BottlesCustomPath, "custom_bottles_path: /data/bottles\nnotifications: true\n", {"/data/bottles"}, ""},
      {"Heroic game", HeroicWinePrefixes,
       R"({"abc123": {"winePrefix": "/home/p/Games/Heroic/Prefixes/default/Mirelune", "wineVersion": {"type": "proton"}},
           "version": "v0", "explicit": true})",
       {"/home/p/Games/Heroic/Prefixes/default/Mirelune"}, ""},
      {"Heroic defaults", HeroicWinePrefixes, R"({"defaultSettings": {"winePrefix": "/home/p/Games/Heroic/Prefixes/default"}})",
       {"/home/p/Games/Heroic/Prefixes/default"}, ""},
      {"Heroic, wrong types", HeroicWinePrefixes, R"({"a": {"winePrefix": 7}, "b": [1], "c": "x"})", {}, ""},
      {"Heroic, not an object", HeroicWinePrefixes, "[1, 2]", {}, "no JSON object"},
      {"Heroic, malformed", HeroicWinePrefixes, R"({"a": {"winePrefix": "/x")", {}, "not valid JSON"},
      {"Heroic, deeply nested", HeroicWinePrefixes, std::string(100000, '['), {}, "not valid JSON"},
  };
  for (const Case& c : cases) {
    ConfigPaths found = c.read(c.text);
    EXPECT_EQ(found.paths, c.paths) << c.name;
    if (*c.problem == '\0') {
      EXPECT_EQ(found.problem, "") << c.name;
    } else {
      EXPECT_NE(found.problem.find(c.problem), std::string::npos) << c.name << ": " << found.problem;
    }
  }
}

// --- The search ---------------------------------------------------------------

enum class View { kOwn, kThirtyTwoBit };

using TempDir = mirelune::testing::TempDir;

// Gives each test a home of its own. MakePrefix and Write only put files on disk; nothing is
// searched until Search is called.
class PrefixSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names are appended to Root() without a slash, here and in the tests, so this relies on
    // Root() ending in one. Otherwise the folders would lie beside the temporary directory and
    // clearing it would miss them.
    home_ = dir_.Root() + "home";
    fs::create_directories(home_);
    // The search takes its folders from this structure, so pointing it at the temporary home keeps
    // the real user's prefixes out of the results. The WINEPREFIX field is left for the tests that
    // need it.
    environment_.home = home_;
    environment_.dataHome = home_ + "/.local/share";
    environment_.configHome = home_ + "/.config";
  }

  // A prefix; with the game's value in the given view when `game` is set.
  void MakePrefix(const std::string& folder, const char* game, View view = View::kOwn) {
    fs::create_directories(folder + "/drive_c");
    // The first line is what marks the file as a Wine registry. The ProgramFilesDir entry gives a
    // prefix without the game a readable registry too, so it counts as read without being found.
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
                       "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1\n\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n\n";
    if (game != nullptr) {
      // The section says "Software" where kKey says "SOFTWARE", so the lookup has to ignore case.
      // The 32-bit view puts the same key under Wow6432Node.
      text += view == View::kOwn ? "[Software\\\\Tavenor\\\\Mirelune] 1\n" : "[Software\\\\Wow6432Node\\\\Tavenor\\\\Mirelune] 1\n";
      text += std::string("\"Directory\"=\"") + game + "\"\n";
    }
    Write(folder + "/system.reg", text);
  }

  void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // search reads it.
    std::ofstream(path, std::ios::binary) << text;
  }

  PrefixSearch Search() { return SearchPrefixes(environment_, kKey, "Directory"); }

  static std::set<std::string> Folders(const PrefixSearch& search) {
    // A set merges equal folder names, so comparing its size with that of found shows whether one
    // was reported twice.
    std::set<std::string> folders;
    for (const FoundPrefix& found : search.found) folders.insert(found.folder);
    return folders;
  }

  static bool Mentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  TempDir dir_;
  std::string home_;
  SearchEnvironment environment_;
};

TEST_F(PrefixSearchTest, AnEmptyHomeFindsNothingAndNamesWhereItLooked) {
  PrefixSearch search = Search();
  EXPECT_TRUE(search.found.empty());
  EXPECT_TRUE(search.places.empty());
  for (const char* place : {"/.wine", "/.local/share/Steam", "com.valvesoftware.Steam", "lutris", "bottles", "heroic",
                            "Games/Heroic/Prefixes"}) {
    // Each place is matched as a fragment of some line in absent, so neither order nor the rest of
    // the wording matters.
    EXPECT_TRUE(Mentions(search.absent, place)) << place;
  }
  EXPECT_TRUE(search.notes.empty());
}

TEST_F(PrefixSearchTest, EachLayoutLeadsToItsPrefix) {
  struct Case {
    const char* name;
    // Runs when the loop reaches the row, not when the table is built, so that it writes into the
    // freshly emptied directory.
    std::function<std::string()> make;  // lays the home out; returns the prefix that holds the game
    const char* how;
  };
  const std::string lib = dir_.Root() + "library";
  const Case cases[] = {
      {"~/.wine", [&] { MakePrefix(home_ + "/.wine", "C:\\\\Games\\\\Mirelune\\\\"); return home_ + "/.wine"; }, "~/.wine"},
      {"WINEPREFIX", [&] {
         environment_.winePrefixVariable = dir_.Root() + "own";
         MakePrefix(dir_.Root() + "own", "C:\\\\M\\\\");
         return dir_.Root() + "own";
       }, "WINEPREFIX"},
      {"winetricks", [&] { MakePrefix(home_ + "/.local/share/wineprefixes/m", "C:\\\\M\\\\"); return home_ + "/.local/share/wineprefixes/m"; }, "winetricks"},
      {"Steam, the Steam folder's own library, 32-bit view", [&] {
         MakePrefix(home_ + "/.local/share/Steam/steamapps/compatdata/4242/pfx", "C:\\\\M\\\\", View::kThirtyTwoBit);
         fs::create_directories(home_ + "/.steam");
         // Steam's usual links lead to the same folder under two more names. The prefix must still
         // be found once, and the path returned below goes through a link on purpose.
         fs::create_directory_symlink(home_ + "/.local/share/Steam", home_ + "/.steam/steam");
         fs::create_directory_symlink(home_ + "/.local/share/Steam", home_ + "/.steam/root");
         return home_ + "/.steam/steam/steamapps/compatdata/4242/pfx";
       }, "Steam app 4242"},
      {"Steam, a second library", [&] {
         Write(home_ + "/.local/share/Steam/steamapps/libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"0\" { \"path\" \"" + home_ + "/.local/share/Steam\" }\n\t\"1\" { \"path\" \"" + lib + "\" }\n}\n");
         // A prefix without the game in the first library: app 77 in the second one must be the
         // only result.
         MakePrefix(home_ + "/.local/share/Steam/steamapps/compatdata/1/pfx", nullptr);
         MakePrefix(lib + "/steamapps/compatdata/77/pfx", "D:\\\\M\\\\");
         return lib + "/steamapps/compatdata/77/pfx";
       }, "Steam app 77"},
      {"Flatpak Steam, old library list", [&] {
         const std::string steam = home_ + "/.var/app/com.valvesoftware.Steam/.local/share/Steam";
         Write(steam + "/steamapps/libraryfolders.vdf", "\"LibraryFolders\"\n{\n\t\"1\"\t\t\"" + lib + "\"\n}\n");
         MakePrefix(lib + "/steamapps/compatdata/9/pfx", "C:\\\\M\\\\");
         return lib + "/steamapps/compatdata/9/pfx";
       }, "Steam (Flatpak) app 9"},
      {"Lutris", [&] {
         Write(home_ + "/.config/lutris/games/mirelune-1700000000.yml",
               "game:\n  exe: " + dir_.Root() + "lutris/drive_c/M/M.exe\n  prefix: " + dir_.Root() + "lutris\nname: Mirelune\n");
         MakePrefix(dir_.Root() + "lutris", "C:\\\\M\\\\");
         return dir_.Root() + "lutris";
       }, "Lutris game"},
      {"Lutris' default folder", [&] { MakePrefix(home_ + "/Games/mirelune", "C:\\\\M\\\\"); return home_ + "/Games/mirelune"; }, "~/Games"},
      {"Flatpak Lutris, newer place", [&] {
         // The tilde is written literally, so the search has to expand it to the home folder from
         // the environment.
         Write(home_ + "/.var/app/net.lutris.Lutris/data/lutris/games/m.yml", "game:\n  prefix: ~/lp\n");
         MakePrefix(home_ + "/lp", "C:\\\\M\\\\");
         return home_ + "/lp";
       }, "Lutris (Flatpak) game"},
      {"Bottles", [&] { MakePrefix(home_ + "/.local/share/bottles/bottles/Games", "C:\\\\M\\\\"); return home_ + "/.local/share/bottles/bottles/Games"; }, "Bottles"},
      {"Bottles, custom folder, Flatpak", [&] {
         Write(home_ + "/.var/app/com.usebottles.bottles/data/bottles/data.yml", "custom_bottles_path: " + dir_.Root() + "b\n");
         MakePrefix(dir_.Root() + "b/Mirelune", "C:\\\\M\\\\");
         return dir_.Root() + "b/Mirelune";
       }, "Bottles (Flatpak)"},
      {"Heroic game with a Proton prefix", [&] {
         Write(home_ + "/.config/heroic/GamesConfig/abc.json",
               "{\"abc\": {\"winePrefix\": \"" + dir_.Root() + "hp\", \"wineVersion\": {\"type\": \"proton\"}}}");
         // The configuration names hp, but the registry lies in hp/pfx, as Proton arranges it, so
         // the search has to look one level further down.
         MakePrefix(dir_.Root() + "hp/pfx", "C:\\\\M\\\\");
         return dir_.Root() + "hp/pfx";
       }, "Heroic game"},
      {"Heroic's default prefixes", [&] {
         MakePrefix(home_ + "/Games/Heroic/Prefixes/default/Mirelune", "C:\\\\M\\\\");
         return home_ + "/Games/Heroic/Prefixes/default/Mirelune";
       }, "Heroic"},
      {"Flatpak Heroic default folder", [&] {
         Write(home_ + "/.var/app/com.heroicgameslauncher.hgl/config/heroic/config.json",
               "{\"defaultSettings\": {\"winePrefix\": \"" + dir_.Root() + "hd\"}, \"version\": \"v0\"}");
         // Here the configured folder is a parent of prefixes, not a prefix itself. The prefix in
         // its subfolder must be found, and without a note about the parent lacking a registry.
         MakePrefix(dir_.Root() + "hd/Mirelune", "C:\\\\M\\\\");
         return dir_.Root() + "hd/Mirelune";
       }, "Heroic (Flatpak)"},
  };
  for (const Case& c : cases) {
    // Rows share one fixture, so the disk and the WINEPREFIX field are reset before each layout; a
    // prefix left from an earlier row would break the count of one.
    fs::remove_all(dir_.Root());
    fs::create_directories(home_);
    environment_.winePrefixVariable.clear();
    const std::string expected = c.make();
    PrefixSearch search = Search();
    // Has to be an ASSERT, since the checks below index found[0].
    ASSERT_EQ(search.found.size(), 1u) << c.name;
    // Resolves links on both sides, because the search may report a prefix by a different name
    // than the row returned.
    EXPECT_EQ(fs::canonical(search.found[0].folder), fs::canonical(expected)) << c.name;
    EXPECT_NE(search.found[0].how.find(c.how), std::string::npos) << c.name << ": " << search.found[0].how;
    // The message indexes notes[0], which is fine because the streamed part is evaluated only when
    // the check fails, that is, when there is a note.
    EXPECT_TRUE(search.notes.empty()) << c.name << ": " << search.notes[0];
  }
}

TEST_F(PrefixSearchTest, EveryPrefixWithTheGameIsFoundOnce) {
  MakePrefix(home_ + "/.wine", "C:\\\\Games\\\\Mirelune\\\\");
  MakePrefix(home_ + "/.local/share/Steam/steamapps/compatdata/5/pfx", "C:\\\\Other\\\\");
  MakePrefix(home_ + "/.local/share/Steam/steamapps/compatdata/6/pfx", nullptr);
  fs::create_directories(home_ + "/.steam");
  fs::create_directory_symlink(home_ + "/.local/share/Steam", home_ + "/.steam/steam");
  // The same prefix named by Lutris and lying in ~/Games.
  MakePrefix(home_ + "/Games/mirelune", "D:\\\\M\\\\");
  Write(home_ + "/.config/lutris/games/m.yml", "game:\n  prefix: " + home_ + "/Games/mirelune\n");
  // Names ~/.wine a second time, so one prefix is reached by two routes, like the Steam one by its
  // link and the Lutris one by ~/Games.
  environment_.winePrefixVariable = home_ + "/.wine";
  PrefixSearch search = Search();
  EXPECT_EQ(Folders(search).size(), 3u);
  EXPECT_EQ(search.found.size(), 3u);
  std::set<std::string> values;
  for (const FoundPrefix& found : search.found) values.insert(found.valueText);
  EXPECT_EQ(values, (std::set<std::string>{"C:\\Games\\Mirelune\\", "C:\\Other\\", "D:\\M\\"}));
  // Three prefixes with the game plus app 6 without it make 4. Reading one again through its
  // second name would raise the count.
  EXPECT_EQ(search.prefixesRead, 4u) << "each prefix read once";
}

TEST_F(PrefixSearchTest, DamageIsSkippedWithANote) {
  const std::string steam = home_ + "/.local/share/Steam";
  Write(steam + "/steamapps/libraryfolders.vdf", "\"libraryfolders\" { \"0\" { \"path\" \"/x\" ");
  fs::create_directories(steam + "/config");
  // Opening a FIFO for reading blocks until a writer appears, so a search that did not check the
  // file type would hang here instead of failing.
  ASSERT_EQ(::mkfifo((steam + "/config/libraryfolders.vdf").c_str(), 0600), 0);
  Write(steam + "/steamapps/compatdata/1/pfx/system.reg", std::string("\x7f" "ELF garbage", 11));
  fs::create_directories(steam + "/steamapps/compatdata/2");
  // A link to itself, so resolving the path ends in the system's "too many links" error.
  fs::create_directory_symlink(steam + "/steamapps/compatdata/2/pfx", steam + "/steamapps/compatdata/2/pfx");  // loops
  fs::create_directories(steam + "/steamapps/compatdata/3/pfx");
  ASSERT_EQ(::mkfifo((steam + "/steamapps/compatdata/3/pfx/system.reg").c_str(), 0600), 0);
  fs::create_directories(steam + "/steamapps/compatdata/4/pfx");
  { std::ofstream(steam + "/steamapps/compatdata/4/pfx/system.reg") << "WINE REGISTRY Version 2\n"; }
  // Grows the file to 1 GiB without using that much disk. Its first line is valid, so only a size
  // limit can turn it down, and the note is expected to speak of MiB.
  ASSERT_EQ(::truncate((steam + "/steamapps/compatdata/4/pfx/system.reg").c_str(), off_t{1} << 30), 0);  // sparse
  MakePrefix(steam + "/steamapps/compatdata/5/pfx", "C:\\\\M\\\\");
  Write(home_ + "/.config/lutris/games/bad.yml", "game: [\n");
  Write(home_ + "/.config/heroic/GamesConfig/bad.json", "{\"a\": ");
  Write(home_ + "/.config/heroic/GamesConfig/gone.json", "{\"a\": {\"winePrefix\": \"" + home_ + "/nowhere\"}}");
  // Points at ~/Games, which exists but holds no registry; unlike the missing folder in gone.json,
  // it has a row among the expected notes.
  Write(home_ + "/.config/heroic/GamesConfig/empty.json", "{\"a\": {\"winePrefix\": \"" + home_ + "/Games\"}}");
  fs::create_directories(home_ + "/Games");  // named as a prefix, but no prefix
  fs::create_directory_symlink(home_ + "/.wine", home_ + "/.wine");  // ~/.wine loops

  PrefixSearch search = Search();
  ASSERT_EQ(search.found.size(), 1u) << "the good prefix is still found";
  EXPECT_NE(search.found[0].folder.find("compatdata/5/pfx"), std::string::npos);
  // Pairs a part of the path with a part of the reason.
  const std::pair<const char*, const char*> expected[] = {
      {"steamapps/libraryfolders.vdf", "malformed"},
      {"config/libraryfolders.vdf", "not a regular file"},
      {"compatdata/1/pfx/system.reg", "not a Wine registry file"},
      {"compatdata/2/pfx/system.reg", "loops"},
      {"compatdata/3/pfx/system.reg", "not a regular file"},
      {"compatdata/4/pfx/system.reg", "MiB"},
      {"bad.yml", "line"},
      {"bad.json", "not valid JSON"},
      {"/Games", "has no registry"},
      {".wine", "loops"},
  };
  for (const auto& [where, why] : expected) {
    // Both parts must occur in the same note; a right reason given for another file does not
    // count.
    EXPECT_TRUE(std::any_of(search.notes.begin(), search.notes.end(), [&](const std::string& note) {
      return note.find(where) != std::string::npos && note.find(why) != std::string::npos;
    })) << where << " / " << why << "\nnotes:\n" << ::testing::PrintToString(search.notes);
  }
}

TEST_F(PrefixSearchTest, AFolderOfManyDamagedPrefixesGivesBoundedNotes) {
  const std::string bottles = home_ + "/.local/share/bottles/bottles";
  // 250 damaged prefixes exceed the limit on notes: 200 are kept and one line sums up the other
  // 50, which makes the 201 expected below.
  for (int i = 0; i < 250; ++i) Write(bottles + "/b" + std::to_string(i) + "/system.reg", "damaged");
  MakePrefix(bottles + "/zz", "C:\\\\M\\\\");
  PrefixSearch search = Search();
  ASSERT_EQ(search.found.size(), 1u);
  ASSERT_EQ(search.notes.size(), 201u);
  EXPECT_EQ(search.notes.back(), "and 50 more like these");
  // The limit applies to notes only: the 250 damaged prefixes and the good one are still read, and
  // the good one is found.
  EXPECT_EQ(search.prefixesRead, 251u);
}

}  // namespace
}  // namespace mirelune::posix
