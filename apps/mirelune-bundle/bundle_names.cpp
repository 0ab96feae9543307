#include "apps/mirelune-bundle/bundle_names.h"

#include "engine/list_line.h"

namespace mirelune::bundle {

std::string FileNameKey(std::string_view name) {
  std::string key(name);
  for (size_t i = 0; i < key.size(); ++i) {
    const auto byte = static_cast<uint8_t>(key[i]);
    if (IsShiftJisLeadByte(byte)) {
      ++i;  // its second byte belongs to the character
    } else if (byte >= 'A' && byte <= 'Z') {
      key[i] = static_cast<char>(byte + 0x20);
    }
  }
  return key;
}

bool HasListBlank(std::string_view name) {
  for (char c : name) {
    if (IsListBlank(c)) return true;
  }
  return false;
}

bool IsValidShiftJis(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<uint8_t>(name[i]);
    if (IsShiftJisLeadByte(byte)) {
      if (i + 1 >= name.size()) return false;
      const auto trail = static_cast<uint8_t>(name[++i]);
      if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return false;
    } else if (byte == 0x80 || byte == 0xA0 || byte >= 0xFD) {
      return false;
    }
  }
  return true;
}

}  // namespace mirelune::bundle
