/*
 * Folds names to lookup keys and finds list blanks, working on raw Shift-JIS bytes.
 */
#include "apps/mirelune-bundle/bundle_names.h"

#include "engine/list_line.h"
#include "host/shift_jis_bytes.h"

namespace mirelune::bundle {

std::string FileNameKey(std::string_view name) {
  std::string key(name);
  for (size_t i = 0; i < key.size(); ++i) {
    const auto byte = static_cast<uint8_t>(key[i]);
    // The bytes 0x83 0x41 stay as they are, though 0x41 alone would become 0x61.
    if (shift_jis::IsLeadByte(byte)) {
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

}  // namespace mirelune::bundle
