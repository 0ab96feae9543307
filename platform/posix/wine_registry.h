#pragma once
// A reader for Wine's text registry files (system.reg, user.reg).
//
// The format, as Wine writes it:
//   [Software\\Tavenor\\Mirelune] 1234567890
//   #time=1d9...
//   "Directory"="C:\\Games\\\x30df\x30ec\\"
//   @="default value"
//   "Path"=str(2):"%ProgramFiles%\\x"
//   "Size"=dword:00000010
// Key and value names and string data escape '\' and the quote as \\ and \",
// non-ASCII UTF-16 units as \x followed by hex digits (at most four), control
// characters as C or octal escapes. A line that ends with a backslash goes on
// in the next line.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mirelune::posix {

class WineRegistryFile {
 public:
  static WineRegistryFile Parse(std::string_view text);
  static std::optional<WineRegistryFile> Load(const std::string& nativePath);

  // Key paths use single backslashes ("Software\\Microsoft\\Windows"); both
  // key and value names are matched without regard to ASCII case.
  bool HasKey(std::string_view keyUtf8) const;
  // The UTF-8 text of a string value (REG_SZ or REG_EXPAND_SZ) up to its first NUL.
  std::optional<std::string> ReadString(std::string_view keyUtf8, std::string_view valueUtf8) const;

 private:
  using Values = std::map<std::string, std::string>;  // folded value name -> UTF-8 text
  std::map<std::string, Values> keys_;                 // folded key path -> values
};

}  // namespace mirelune::posix
