/*
 * Converts between the engine's CP932 bytes and UTF-8 through iconv, and splits UTF-8 into code
 * points. Pure ASCII is returned as it is without reaching iconv; other text goes to a converter
 * that belongs to the calling thread. The strict conversions give nothing when any part fails,
 * while the lossy one works character by character and puts U+FFFD where one does not convert.
 */
#include "platform/posix/shift_jis.h"

#include <iconv.h>

#include <cerrno>

#include "host/shift_jis_bytes.h"

namespace mirelune::posix {
namespace {

// One iconv descriptor per thread and direction: a descriptor carries state
// and must not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
  ~Converter() {
    if (Valid()) iconv_close(descriptor_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // iconv_open reports failure with -1, not null. Such a converter must be neither used nor
  // closed.
  bool Valid() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> Convert(std::string_view input) {
    if (!Valid()) return std::nullopt;
    // Returns the descriptor to its initial state, as an earlier conversion may have stopped
    // halfway through an error.
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    // Three output bytes for each input byte cover the widest growth from CP932, a one-byte
    // half-width katakana that takes three bytes in UTF-8. The loop still enlarges the buffer if
    // iconv asks for more.
    std::string output(input.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    while (inLeft > 0) {
      if (iconv(descriptor_, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) continue;
      // Only a full buffer can be mended; an invalid or cut-off sequence fails the whole text.
      if (errno != E2BIG) return std::nullopt;
      size_t used = output.size() - outLeft;
      output.resize(output.size() * 2);
      // The resize may have moved the buffer, so the write position is rebuilt from the count of
      // bytes used.
      out = output.data() + used;
      outLeft = output.size() - used;
    }
    // A call without input writes out whatever the descriptor still holds back.
    if (iconv(descriptor_, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    output.resize(output.size() - outLeft);
    return output;
  }

 private:
  iconv_t descriptor_;
};

Converter& ToUtf8() {
  thread_local Converter converter("UTF-8", "CP932");
  return converter;
}

Converter& FromUtf8() {
  thread_local Converter converter("CP932", "UTF-8");
  return converter;
}

bool IsAscii(std::string_view text) {
  for (unsigned char byte : text) {
    if (byte >= 0x80) return false;
  }
  return true;
}

}  // namespace

// Gives 1 or 2, or 0 for a lead byte whose second byte is missing or invalid. The index must lie
// within the text.
size_t ShiftJisCharLength(std::string_view text, size_t index) {
  auto byte = static_cast<unsigned char>(text[index]);
  if (!shift_jis::IsLeadByte(byte)) return 1;
  if (index + 1 >= text.size()) return 0;
  return shift_jis::IsTrailByte(static_cast<unsigned char>(text[index + 1])) ? 2 : 0;
}

std::optional<std::string> ShiftJisToUtf8(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);
  for (size_t index = 0; index < ansi.size();) {
    size_t length = ShiftJisCharLength(ansi, index);
    // Stopping at 0 also keeps the loop from standing still.
    if (length == 0) return std::nullopt;
    index += length;
  }
  return ToUtf8().Convert(ansi);
}

std::optional<std::string> Utf8ToShiftJis(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::optional<std::string> ansi = FromUtf8().Convert(utf8);
  if (!ansi) return std::nullopt;
  // iconv maps some characters to a look-alike (a best fit), which would hand
  // the engine a different name than the one on disk, possibly with a '\'.
  std::optional<std::string> back = ShiftJisToUtf8(*ansi);
  // Only text that comes back byte for byte is accepted.
  if (!back || *back != utf8) return std::nullopt;
  return ansi;
}

std::string ShiftJisToUtf8Lossy(std::string_view ansi) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string result;
  result.reserve(ansi.size() * 2);
  for (size_t index = 0; index < ansi.size();) {
    auto byte = static_cast<unsigned char>(ansi[index]);
    if (byte < 0x80) {
      result.push_back(static_cast<char>(byte));
      ++index;
      continue;
    }
    // A lead byte without a valid second byte stands alone, so the byte after
    // it is still read as a character of its own.
    size_t length = ShiftJisCharLength(ansi, index);
    std::optional<std::string> converted =
        length == 0 ? std::nullopt : ToUtf8().Convert(ansi.substr(index, length));
    if (converted && !converted->empty()) {
      result += *converted;
      index += length;
    } else {
      result += kReplacement;
      ++index;
    }
  }
  return result;
}

std::optional<std::u32string> Utf8ToCodePoints(std::string_view utf8) {
  std::u32string result;
  result.reserve(utf8.size());
  for (size_t index = 0; index < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[index]);
    // The high bits of the first byte give the length; 0 marks a byte that cannot begin a
    // character.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || index + length > utf8.size()) return std::nullopt;
    char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (size_t next = 1; next < length; ++next) {
      auto byte = static_cast<unsigned char>(utf8[index + next]);
      if ((byte & 0xC0) != 0x80) return std::nullopt;
      // Each following byte adds six bits: E3 81 82 starts as 3, becomes 0xC1 and ends as 0x3042.
      code = (code << 6) | (byte & 0x3F);
    }
    result.push_back(code);
    index += length;
  }
  return result;
}

}  // namespace mirelune::posix
