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

std::optional<WineRegistryFile> LoadMachineRegistry() {
  std::string prefix = WinePrefix();
  if (prefix.empty()) return std::nullopt;
  return WineRegistryFile::Load(prefix + "/system.reg");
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
  return home.empty() ? std::string() : home + "/.wine";
}

std::optional<std::string> DriveRoot(char letter) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter < 'a' || letter > 'z') return std::nullopt;
  std::string prefix = WinePrefix();
  if (prefix.empty()) return std::nullopt;
  std::string root = prefix + "/dosdevices/" + letter + ":";
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return root;
}

std::optional<std::string> ReadMachineRegistryString(std::string_view key, std::string_view value) {
  std::optional<std::string> keyUtf8 = ShiftJisToUtf8(key);
  std::optional<std::string> valueUtf8 = ShiftJisToUtf8(value);
  if (!keyUtf8 || !valueUtf8) return std::nullopt;
  std::optional<WineRegistryFile> registry = LoadMachineRegistry();
  if (!registry) return std::nullopt;
  std::optional<std::string> text = registry->ReadString(*keyUtf8, *valueUtf8);
  if (!text) return std::nullopt;
  return Utf8ToShiftJis(*text);
}

bool MachineRegistryKeyExists(std::string_view key) {
  std::optional<std::string> keyUtf8 = ShiftJisToUtf8(key);
  if (!keyUtf8) return false;
  std::optional<WineRegistryFile> registry = LoadMachineRegistry();
  return registry && registry->HasKey(*keyUtf8);
}

}  // namespace mirelune::posix
