/*
 * Works out the prefix anew on each call, so a later SetWinePrefix takes effect at once; the mutex
 * guards only that explicit setting. Drive letters become link paths below the prefix. Registry
 * lookups read system.reg afresh instead of caching it, with CP932 names turned into UTF-8 on the
 * way in and the value turned back on the way out.
 */
#include "platform/posix/wine_prefix.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/posix/shift_jis.h"
#include "platform/posix/wine_registry.h"

namespace mirelune::posix {
namespace {

std::mutex g_prefixMutex;
std::string g_explicitPrefix;

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  struct passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

}  // namespace

void SetWinePrefix(std::string prefix) {
  std::lock_guard lock(g_prefixMutex);
  g_explicitPrefix = std::move(prefix);
}

std::string WinePrefix() {
  {
    std::lock_guard lock(g_prefixMutex);
    if (!g_explicitPrefix.empty()) return g_explicitPrefix;
  }
  const char* fromEnvironment = std::getenv("WINEPREFIX");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
  std::string home = HomeFolder();
  // Without a home the result stays empty, which callers take as no prefix, instead of becoming
  // "/.wine".
  return home.empty() ? std::string() : home + "/.wine";
}

std::optional<std::string> DriveLink(char letter) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter < 'a' || letter > 'z') return std::nullopt;
  std::string prefix = WinePrefix();
  if (prefix.empty()) return std::nullopt;
  return prefix + "/dosdevices/" + letter + ":";
}

std::optional<std::string> DriveRoot(char letter) {
  std::optional<std::string> root = DriveLink(letter);
  struct stat info {};
  // stat follows the link, so this tests its target, while the path returned is still that of the
  // link.
  if (!root || ::stat(root->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return root;
}

RegistryFileRead ReadMachineRegistry(const std::vector<std::string>& ansiKeys) {
  std::vector<std::string> keys;
  for (const std::string& key : ansiKeys) {
    // A key name without a UTF-8 form names no key of the file.
    if (std::optional<std::string> utf8 = ShiftJisToUtf8(key)) keys.push_back(std::move(*utf8));
  }
  std::string prefix = WinePrefix();
  if (prefix.empty()) {
    RegistryFileRead none;
    none.missing = true;
    none.problem = "there is no Wine prefix";
    return none;
  }
  // WineRegistryFile::Read takes an empty list as a wish for every key, so when no name converts
  // the file is not opened and the result has read, missing and problem all unset.
  if (keys.empty()) return {};
  return WineRegistryFile::Read(prefix + "/system.reg", keys);
}

std::optional<std::string> ReadMachineRegistryString(std::string_view key, std::string_view value) {
  std::optional<std::string> keyUtf8 = ShiftJisToUtf8(key);
  std::optional<std::string> valueUtf8 = ShiftJisToUtf8(value);
  if (!keyUtf8 || !valueUtf8) return std::nullopt;
  // The key is passed on in CP932 because ReadMachineRegistry converts it itself; keyUtf8 serves
  // the lookup afterwards.
  RegistryFileRead registry = ReadMachineRegistry({std::string(key)});
  if (!registry.read) return std::nullopt;
  std::optional<std::string> text = registry.file.ReadString(*keyUtf8, *valueUtf8);
  if (!text) return std::nullopt;
  return Utf8ToShiftJis(*text);
}

bool MachineRegistryKeyExists(std::string_view key) {
  std::optional<std::string> keyUtf8 = ShiftJisToUtf8(key);
  if (!keyUtf8) return false;
  RegistryFileRead registry = ReadMachineRegistry({std::string(key)});
  return registry.read && registry.file.HasKey(*keyUtf8);
}

}  // namespace mirelune::posix
