#pragma once
// The name match of archive entries: byte for byte, except that the ASCII
// capitals 'A' to 'Z' equal their small letters. Nothing else is folded and
// double-byte characters are not recognised, so the second byte of a
// Shift-JIS character folds like any other byte (ア 83 41 matches ヂ 83 61):
// the game looks its entries up the same way, and a match that differed from
// the game's would redirect or shadow the wrong entry.

#include <cstdint>

namespace mirelune::archive {

inline constexpr unsigned char FoldPackNameByte(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 0x20) : byte;
}

bool PackNamesMatch(const char* left, const char* right);

// A hash that agrees with PackNamesMatch: names that match hash alike.
uint32_t HashPackName(const char* name);

}  // namespace mirelune::archive
