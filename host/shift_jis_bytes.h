#pragma once
// The byte structure of Shift-JIS (code page 932) text, without converting
// it: which bytes begin a two-byte character, and where the separators of a
// path are. A path is split only at a "\" or "/" that is a character of its
// own, never at the second byte of a character such as 表 (0x95 0x5C).

#include <cstddef>
#include <string_view>
#include <vector>

namespace mirelune::shift_jis {

constexpr bool IsLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
constexpr bool IsTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }
// ASCII and the half-width katakana; 0x80, 0xA0 and 0xFD-0xFF are no characters.
constexpr bool IsSingleByte(unsigned char byte) { return byte <= 0x7F || (byte >= 0xA1 && byte <= 0xDF); }

// The length (1 or 2) of the character at text[index]; 0 when the bytes
// there form none (a lead byte without its second byte, a stray byte).
constexpr size_t CharLength(std::string_view text, size_t index) {
  const auto byte = static_cast<unsigned char>(text[index]);
  if (IsLeadByte(byte)) {
    return index + 1 < text.size() && IsTrailByte(static_cast<unsigned char>(text[index + 1])) ? 2 : 0;
  }
  return IsSingleByte(byte) ? 1 : 0;
}

// Whether every byte belongs to a character. Says nothing of whether code
// page 932 assigns a character to every pair.
constexpr bool IsWellFormed(std::string_view text) {
  for (size_t index = 0; index < text.size();) {
    const size_t length = CharLength(text, index);
    if (length == 0) return false;
    index += length;
  }
  return true;
}

// The components of a path between its "\" and "/" characters, empty ones
// included. A byte that forms no character is kept in its component.
inline std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  for (size_t index = 0; index < path.size();) {
    const char byte = path[index];
    if (byte == '\\' || byte == '/') {
      components.push_back(path.substr(start, index - start));
      start = index + 1;
      ++index;
      continue;
    }
    const size_t length = CharLength(path, index);
    index += length == 0 ? 1 : length;
  }
  components.push_back(path.substr(start));
  return components;
}

}  // namespace mirelune::shift_jis
