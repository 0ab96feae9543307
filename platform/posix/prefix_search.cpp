/*
 * Looks through the folders where Wine and game launchers keep prefixes and collects those whose
 * system.reg holds a given value. SearchPrefixes builds one Searcher and runs it once; each
 * launcher's step turns known folders and configuration files into candidate folders, and all of
 * these end in Consider, which reads the registry. Sets of resolved paths, shared by the steps,
 * keep links from leading to the same folder twice, so the first step to reach a prefix gives it
 * its label. Trouble with one folder or file becomes a note and the search goes on. Limits on
 * entries, candidates and notes bound the work.
 */
#include "platform/posix/prefix_search.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "platform/posix/bounded_file.h"
#include "platform/posix/launcher_configs.h"
#include "platform/posix/steam_libraries.h"
#include "platform/posix/unique_dir.h"
#include "platform/posix/wine_registry.h"

namespace mirelune::posix {
namespace {

// Configuration files of launchers are kilobytes; Steam's library list too.
constexpr uint64_t kMaxConfigBytes = uint64_t{4} << 20;
// Bounds on what one search looks at, so that a folder of a million entries
// (or a link farm) costs a bounded time.
constexpr size_t kMaxEntriesPerFolder = 10000;
// Counted over the whole search, not per launcher, and a pfx folder tried after its parent counts
// as a candidate of its own.
constexpr size_t kMaxCandidates = 20000;
constexpr size_t kMaxNotes = 200;

// Puts in a separator only where one is needed: "/" and "tmp" give "/tmp", and an empty folder
// leaves the name relative.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::optional<std::string> RealPath(const std::string& path, int* error) {
  // With a null buffer realpath allocates the result with malloc, so it has to be released with
  // free, not delete.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) {
    *error = errno;
    return std::nullopt;
  }
  return std::string(real.get());
}

// stat follows links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// lstat does not follow the last component, so a link that leads nowhere still exists here, unlike
// in IsFolder.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Whether a link on the way to path loops (lstat of the path itself does not
// follow it, but the folders on the way are followed).
bool LoopsOnTheWay(const std::string& path) {
  struct stat info {};
  // stat also follows the last component, so a system.reg that is itself a looping link is caught
  // as well. Other failures, such as a missing file, answer false.
  return ::stat(path.c_str(), &info) != 0 && errno == ELOOP;
}

// Good for one Run, which moves the result out. It keeps a reference to the environment, which
// must outlive it.
class Searcher {
 public:
  Searcher(const SearchEnvironment& environment, std::string key, std::string value)
      : env_(environment), key_(std::move(key)), wowKey_(KeyInThirtyTwoBitView(key_)), value_(std::move(value)) {}

  // The order matters where two ways lead to one prefix: with WINEPREFIX set to ~/.wine, the
  // prefix is reported as "WINEPREFIX", and the later visit is dropped in Consider.
  PrefixSearch Run() {
    if (!env_.winePrefixVariable.empty()) Place("WINEPREFIX", env_.winePrefixVariable, [&](const std::string& p) {
        Consider(p, "WINEPREFIX", true);
      });
    Place("~/.wine", Join(env_.home, ".wine"), [&](const std::string& p) { Consider(p, "~/.wine", false); });
    Place("winetricks", Join(env_.dataHome, "wineprefixes"),
          [&](const std::string& p) { ConsiderChildren(p, "winetricks", false); });
    SearchSteam();
    SearchLutris();
    SearchBottles();
    SearchHeroic();
    return std::move(result_);
  }

 private:
  // A place that may hold prefixes: searched when it exists, else listed as absent.
  void Place(const std::string& label, const std::string& path, const std::function<void(const std::string&)>& search) {
    if (path.empty()) return;
    // A link that leads nowhere passes this test and is listed among the places; the search that
    // follows then finds nothing in it.
    if (!Exists(path)) {
      result_.absent.push_back(label + ": " + path);
      return;
    }
    result_.places.push_back(label + ": " + path);
    search(path);
  }

  // Whether a folder has been looked at before under another name (links
  // such as ~/.steam/steam lead to the same folder).
  bool FirstVisit(std::set<std::string>* visited, const std::string& path, const std::string& label) {
    int error = 0;
    std::optional<std::string> real = RealPath(path, &error);
    // A path that cannot be resolved answers false, so the caller skips it. Only a loop is worth a
    // note.
    if (!real) {
      if (error == ELOOP) Note(label + " " + path + " is a link that loops; skipped");
      return false;
    }
    return visited->insert(*real).second;
  }

  // Each note once; past a few hundred, one more says how many were left out.
  void Note(std::string text) {
    // Texts past the limit are remembered too, so a repeated one does not raise the count of those
    // left out.
    if (!notesSeen_.insert(text).second) return;
    if (result_.notes.size() < kMaxNotes) {
      result_.notes.push_back(std::move(text));
      return;
    }
    // The first note past the limit adds one slot at the end, and later ones overwrite it. With
    // 203 different notes the list holds the first 200 and then "and 3 more like these".
    if (++notesLeftOut_ == 1) result_.notes.emplace_back();
    result_.notes.back() = "and " + std::to_string(notesLeftOut_) + " more like these";
  }

  // A folder that may be a prefix. configured: a launcher named it, so a
  // missing registry is worth a note, and a Proton prefix's pfx is tried.
  void Consider(const std::string& folder, const std::string& how, bool configured) {
    if (++candidates_ > kMaxCandidates) {
      // The count goes on rising, so this equality holds once, at candidate 20001, and the note is
      // written there alone.
      if (candidates_ == kMaxCandidates + 1) Note("more than " + std::to_string(kMaxCandidates) + " folders; the rest were not searched");
      return;
    }
    const std::string registry = Join(folder, "system.reg");
    // Must come before the Exists test: lstat also fails when a folder on the way loops, and the
    // prefix would then pass for one without a registry.
    if (LoopsOnTheWay(registry)) {
      Note("skipped " + registry + ": a link on the way loops");
      return;
    }
    if (!Exists(registry)) {
      if (configured && IsFolder(Join(folder, "pfx"))) {
        // Passing false for configured ends the recursion after one level: a pfx inside pfx is not
        // tried, and a pfx without a registry gives no note.
        Consider(Join(folder, "pfx"), how, false);
      } else if (configured && Exists(folder)) {
        Note(how + " " + folder + " has no registry (system.reg); skipped");
      }
      return;
    }
    // Marked as seen only once a registry is there, and before it is read, so a damaged registry
    // reached by several links is read and reported once.
    if (!FirstVisit(&prefixesSeen_, folder, how)) return;
    RegistryFileRead read = WineRegistryFile::Read(registry, {key_, wowKey_});
    ++result_.prefixesRead;
    if (!read.read) {
      Note("skipped " + registry + ": " + read.problem);
      return;
    }
    std::optional<std::string> text = read.file.ReadString(key_, value_);
    // The 32-bit view is a fallback: the value under the plain key wins when both views of a
    // 64-bit prefix hold one.
    if (!text && read.file.Is64Bit() && !wowKey_.empty()) text = read.file.ReadString(wowKey_, value_);
    if (!text) return;
    result_.found.push_back({folder, how, *text});
  }

  // Each entry of a folder as a prefix (or, for Steam, its pfx folder).
  void ConsiderChildren(const std::string& folder, const std::string& how, bool pfxOnly) {
    if (!FirstVisit(&foldersListed_, folder, how)) return;
    UniqueDir listing(::opendir(folder.c_str()));
    if (!listing) {
      // A stray file among the folders, or one that vanished since the check, is ordinary and
      // passes in silence; a refused permission is noted.
      if (errno != ENOENT && errno != ENOTDIR) Note(how + " " + folder + " cannot be listed: " + std::strerror(errno));
      return;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(listing.get())) {
      // Copied at once, because the next readdir may overwrite the entry.
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Tested before the name is added, so a folder of exactly 10000 entries is searched whole
      // and gives no note.
      if (names.size() == kMaxEntriesPerFolder) {
        Note(how + " " + folder + " has more than " + std::to_string(kMaxEntriesPerFolder) +
             " entries; the rest were not searched");
        break;
      }
      names.push_back(std::move(name));
    }
    // readdir gives no fixed order; sorting makes the order of the results, and which of two
    // linked names is reported, the same on each run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string child = Join(folder, name);
      if (pfxOnly) {
        // The entry's name goes into the label, so compatdata/12345 is reported as "Steam app
        // 12345".
        Consider(Join(child, "pfx"), how + " " + name, false);
      } else {
        Consider(child, how, false);
        // Consider tries pfx by itself only for configured folders, where it also notes a missing
        // registry. Trying it here instead keeps ordinary folders, such as native games in
        // ~/Games, out of the notes.
        if (!Exists(Join(child, "system.reg")) && IsFolder(Join(child, "pfx"))) Consider(Join(child, "pfx"), how, false);
      }
    }
  }

  // The paths that a launcher's configuration files name, one reader per file.
  void ConfigFiles(const std::string& folder, const std::string& suffix, const std::string& how,
                   const std::function<ConfigPaths(std::string_view)>& read,
                   const std::function<void(const std::string&, const std::string&)>& use) {
    UniqueDir listing(::opendir(folder.c_str()));
    if (!listing) return;
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(listing.get())) {
      std::string name = entry->d_name;
      // The length test also keeps the subtraction from wrapping. "game.yml" is compared from
      // position 4, while a file called just ".yml" is passed over.
      if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      if (names.size() == kMaxEntriesPerFolder) {
        Note(how + " " + folder + " has more than " + std::to_string(kMaxEntriesPerFolder) +
             " files; the rest were not read");
        break;
      }
      names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) ConfigFile(Join(folder, name), how, read, use);
  }

  void ConfigFile(const std::string& path, const std::string& how,
                  const std::function<ConfigPaths(std::string_view)>& read,
                  const std::function<void(const std::string&, const std::string&)>& use) {
    std::string text;
    FileRead file = ReadWholeFile(path, kMaxConfigBytes, &text);
    if (!file.ok()) {
      // A missing file only means that the launcher never wrote it; other failures are noted.
      if (file.status != FileReadStatus::kMissing) Note("skipped " + path + ": " + file.problem);
      return;
    }
    ConfigPaths paths = read(text);
    // A reported problem discards the whole file, including paths the reader had already gathered.
    if (!paths.problem.empty()) {
      Note("skipped " + path + ": " + paths.problem);
      return;
    }
    // The file's own path goes along, so that the caller can name it in the label.
    for (const std::string& named : paths.paths) use(ExpandHome(named), path);
  }

  // Only the user's own "~" is expanded: "~/Games" becomes Games in the home folder, while
  // "~other/Games" stays as it is.
  std::string ExpandHome(const std::string& path) const {
    if (path == "~") return env_.home;
    if (path.starts_with("~/")) return Join(env_.home, path.substr(2));
    return path;
  }

  void SearchSteam() {
    const std::string flatpak = Join(env_.home, ".var/app/com.valvesoftware.Steam");
    // Several of these are commonly links to one another, so the loop below has to weed out
    // repeats.
    const std::pair<std::string, std::string> roots[] = {
        {"Steam", Join(env_.home, ".steam/steam")},
        {"Steam", Join(env_.home, ".steam/root")},
        {"Steam", Join(env_.dataHome, "Steam")},
        {"Steam", Join(env_.home, ".local/share/Steam")},
        {"Steam", Join(env_.home, ".steam/debian-installation")},
        {"Steam (Snap)", Join(env_.home, "snap/steam/common/.local/share/Steam")},
        {"Steam (Flatpak)", Join(flatpak, ".local/share/Steam")},
    };
    std::set<std::string> places;
    for (const auto& [label, root] : roots) {
      // Without XDG_DATA_HOME two rows spell the same path under ~/.local/share. Dropping the
      // second here keeps it from being listed as absent twice.
      if (!places.insert(label + root).second) continue;
      if (!Exists(root)) {
        result_.absent.push_back(label + ": " + root);
        continue;
      }
      // Comes before the root is added to the places, so a second name for the same Steam folder
      // is not listed.
      if (!FirstVisit(&steamRoots_, root, label)) continue;
      result_.places.push_back(label + ": " + root);
      // The Steam folder is a library itself and is searched even if neither list can be read.
      // Repeats between the lists are dropped later by ConsiderChildren.
      std::vector<std::string> libraries = {root};
      for (const char* list : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"}) {
        const std::string path = Join(root, list);
        std::string text;
        FileRead file = ReadWholeFile(path, kMaxConfigBytes, &text);
        if (!file.ok()) {
          if (file.status != FileReadStatus::kMissing) Note("skipped " + path + ": " + file.problem);
          continue;
        }
        SteamLibraryList listed = ParseLibraryFolders(text);
        if (!listed.problem.empty()) {
          Note("skipped " + path + ": it is malformed: " + listed.problem);
          continue;
        }
        for (const std::string& library : listed.folders) libraries.push_back(ExpandHome(library));
      }
      for (const std::string& library : libraries) {
        const std::string compatdata = Join(library, "steamapps/compatdata");
        if (LoopsOnTheWay(compatdata)) {
          Note(label + " library " + library + " is a link that loops; skipped");
          continue;
        }
        if (!Exists(compatdata)) {
          // A library without compatdata is normal, as no game there may have used Proton. Only a
          // listed library that is gone altogether, say on an unmounted drive, is noted.
          if (library != root && !Exists(library)) Note(label + " library " + library + " is not there");
          continue;
        }
        ConsiderChildren(compatdata, label + " app", true);
      }
    }
  }

  void SearchLutris() {
    const std::string flatpak = Join(env_.home, ".var/app/net.lutris.Lutris");
    const std::pair<std::string, std::string> folders[] = {
        {"Lutris", Join(env_.configHome, "lutris/games")},
        {"Lutris", Join(env_.dataHome, "lutris/games")},
        {"Lutris (Flatpak)", Join(flatpak, "config/lutris/games")},
        {"Lutris (Flatpak)", Join(flatpak, "data/lutris/games")},
    };
    for (const auto& [label, folder] : folders) {
      // The lambdas below capture this by reference, which holds because Place and ConfigFiles
      // call them before they return.
      const std::string how = label;
      Place(label + " game configurations", folder, [&](const std::string& path) {
        ConfigFiles(path, ".yml", how, LutrisGamePrefix,
                    [&](const std::string& prefix, const std::string& file) { Consider(prefix, how + " game " + file, true); });
      });
    }
    Place("~/Games (Lutris' default install folder)", Join(env_.home, "Games"),
          [&](const std::string& path) { ConsiderChildren(path, "~/Games", false); });
  }

  void SearchBottles() {
    const std::string flatpak = Join(env_.home, ".var/app/com.usebottles.bottles/data/bottles");
    const std::pair<std::string, std::string> homes[] = {
        {"Bottles", Join(env_.dataHome, "bottles")},
        {"Bottles (Flatpak)", flatpak},
    };
    for (const auto& [label, home] : homes) {
      const std::string how = label;
      Place(label, Join(home, "bottles"), [&](const std::string& path) { ConsiderChildren(path, how, false); });
      // Read whether or not the standard folder exists, since all bottles may live in the custom
      // one.
      ConfigFile(Join(home, "data.yml"), how, BottlesCustomPath, [&](const std::string& custom, const std::string&) {
        Place(how + " (custom folder)", custom, [&](const std::string& path) { ConsiderChildren(path, how, false); });
      });
    }
  }

  void SearchHeroic() {
    const std::pair<std::string, std::string> folders[] = {
        {"Heroic", Join(env_.configHome, "heroic")},
        {"Heroic (Flatpak)", Join(env_.home, ".var/app/com.heroicgameslauncher.hgl/config/heroic")},
    };
    for (const auto& [label, folder] : folders) {
      const std::string how = label;
      Place(label + " configuration", folder, [&](const std::string& path) {
        // The default folder under which each game gets a prefix of its own.
        ConfigFile(Join(path, "config.json"), how, HeroicWinePrefixes,
                   [&](const std::string& prefix, const std::string&) {
                     // The configured path may be a prefix or a folder of prefixes, so both
                     // readings are tried. Passing false keeps the second case from being noted as
                     // a prefix without a registry.
                     Consider(prefix, how + " default prefix", false);
                     if (IsFolder(prefix)) ConsiderChildren(prefix, how, false);
                   });
        ConfigFiles(Join(path, "GamesConfig"), ".json", how, HeroicWinePrefixes,
                    [&](const std::string& prefix, const std::string& file) { Consider(prefix, how + " game " + file, true); });
      });
    }
    Place("Heroic's default prefixes", Join(env_.home, "Games/Heroic/Prefixes"), [&](const std::string& path) {
      ConsiderChildren(path, "Heroic", false);
      // "default" was already tried as a prefix by the listing above; here its children are tried
      // too.
      if (IsFolder(Join(path, "default"))) ConsiderChildren(Join(path, "default"), "Heroic", false);
    });
  }

  const SearchEnvironment& env_;
  // Must stay declared before wowKey_, whose initializer reads it: members are initialized in the
  // order of declaration.
  const std::string key_;
  const std::string wowKey_;
  const std::string value_;
  PrefixSearch result_;
  // Kept apart from foldersListed_ because one folder may rightly be both tried as a prefix and
  // listed for its children, as Heroic's default prefix is.
  std::set<std::string> prefixesSeen_;
  std::set<std::string> foldersListed_;
  std::set<std::string> steamRoots_;
  size_t candidates_ = 0;
  std::set<std::string> notesSeen_;
  size_t notesLeftOut_ = 0;
};

// An unset variable and an empty one look the same to the callers.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

SearchEnvironment SearchEnvironment::FromProcess() {
  SearchEnvironment environment;
  environment.home = Variable("HOME");
  if (environment.home.empty()) {
    // The entry belongs to the C library and a later call may overwrite it, so its folder is
    // copied right away.
    struct passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) environment.home = entry->pw_dir;
  }
  // A relative XDG variable is ignored, as the freedesktop.org base-directory rules have it.
  environment.dataHome = Variable("XDG_DATA_HOME");
  if (!environment.dataHome.starts_with("/")) environment.dataHome = Join(environment.home, ".local/share");
  environment.configHome = Variable("XDG_CONFIG_HOME");
  if (!environment.configHome.starts_with("/")) environment.configHome = Join(environment.home, ".config");
  environment.winePrefixVariable = Variable("WINEPREFIX");
  return environment;
}

PrefixSearch SearchPrefixes(const SearchEnvironment& environment, const std::string& keyUtf8,
                            const std::string& valueUtf8) {
  // With an empty home, Join would yield relative paths such as ".wine", and the search would look
  // in the current directory. Nothing is searched then, not even WINEPREFIX.
  if (environment.home.empty()) {
    PrefixSearch nothing;
    nothing.notes.push_back("there is no home folder (HOME is not set)");
    return nothing;
  }
  return Searcher(environment, keyUtf8, valueUtf8).Run();
}

}  // namespace mirelune::posix
