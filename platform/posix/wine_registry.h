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
// in the next line. The head, before the first key, names the prefix's
// architecture ("#arch=win64").
//
// A registry file is read as a stream and only the keys asked for are kept,
// so that neither a large registry nor a damaged one (a line without an end)
// costs more than a bounded amount of memory. Lines that cannot be read are
// skipped, as Wine skips them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelune::posix {

struct RegistryFileRead;

class WineRegistryFile {
 public:
  // Wine's registry files are a few MiB; a file far larger is not one.
  static constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;
  // Values the updater reads are short; a longer logical line is skipped.
  static constexpr size_t kMaxLineBytes = size_t{1} << 20;

  // keepKeys: the key paths to keep (UTF-8, any case); every key when empty.
  static WineRegistryFile Parse(std::string_view text, const std::vector<std::string>& keepKeys = {});
  // Reads the file, which must begin as Wine's registry files do.
  static RegistryFileRead Read(const std::string& nativePath, const std::vector<std::string>& keepKeys);
  // Looks at the file's type, size and first line only.
  static RegistryFileRead Probe(const std::string& nativePath);

  // Whether the head says the prefix is a 64-bit one.
  bool Is64Bit() const { return is64Bit_; }

  // Key paths use single backslashes ("Software\\Microsoft\\Windows"); both
  // key and value names are matched without regard to ASCII case.
  bool HasKey(std::string_view keyUtf8) const;
  // The UTF-8 text of a string value (REG_SZ or REG_EXPAND_SZ) up to its first NUL.
  std::optional<std::string> ReadString(std::string_view keyUtf8, std::string_view valueUtf8) const;

 private:
  using Values = std::map<std::string, std::string>;  // folded value name -> UTF-8 text
  std::map<std::string, Values> keys_;                 // folded key path -> values
  bool is64Bit_ = false;

  friend class RegistryBuilder;
};

// A 64-bit prefix keeps the 32-bit view of HKLM\SOFTWARE under
// SOFTWARE\Wow6432Node, where a 32-bit installer writes its keys. The key's
// form in that view; empty for a key outside SOFTWARE, which has no view of
// its own there.
std::string KeyInThirtyTwoBitView(std::string_view key);

struct RegistryFileRead {
  bool read = false;     // the file was there and is a registry file
  bool missing = false;  // there is no file of that name
  std::string problem;   // UTF-8: why it was not read ("it is not a Wine registry file")
  WineRegistryFile file;
};

}  // namespace mirelune::posix
