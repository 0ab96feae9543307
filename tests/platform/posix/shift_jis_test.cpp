// The CP932 conversions under the POSIX host's paths and display texts.

#include "platform/posix/shift_jis.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirelune::posix {
namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

struct ConversionCase {
  std::string ansi;
  std::optional<std::string> utf8;  // nothing: not valid CP932
};

TEST(ShiftJis, StrictConversionToUtf8) {
  const ConversionCase cases[] = {
      {"plain\\path/x.txt", "plain\\path/x.txt"},
      {"\x95\x5C", U8(u8"表")},
      {"\x83\x5C\x83\x74\x83\x67\\\x94\x5C", U8(u8"ソフト\\能")},
      {"\xB1\xB2", U8(u8"ｱｲ")},            // single-byte katakana
      {"~\\", "~\\"},                        // CP932 keeps the tilde and the backslash
      {"\x81\x60", U8(u8"～")},              // CP932's wave dash, not JIS's
      {"\x87\x40", U8(u8"①")},              // NEC extension
      {"ab\x81", std::nullopt},             // lead byte at the end
      {"\x81\x20.txt", std::nullopt},       // lead byte with a space after it
      {"\x81\x7F", std::nullopt},           // 0x7F is never a second byte
      {"ab\xA0", std::nullopt},
      {"ab\xFD", std::nullopt},
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(ShiftJisToUtf8(c.ansi), c.utf8) << c.ansi;
  }
}

TEST(ShiftJis, StrictConversionFromUtf8RefusesWhatDoesNotComeBack) {
  EXPECT_EQ(Utf8ToShiftJis(U8(u8"ソフト\\表.txt")), std::optional<std::string>("\x83\x5C\x83\x74\x83\x67\\\x95\x5C.txt"));
  EXPECT_EQ(Utf8ToShiftJis("ascii"), std::optional<std::string>("ascii"));
  EXPECT_EQ(Utf8ToShiftJis(U8(u8"é")), std::nullopt);
  EXPECT_EQ(Utf8ToShiftJis(U8(u8"😀")), std::nullopt);
  // A yen sign must not come back as 0x5C, the path separator.
  EXPECT_EQ(Utf8ToShiftJis(U8(u8"a¥b")), std::nullopt);
  EXPECT_EQ(Utf8ToShiftJis("\xFF\xFE"), std::nullopt);
}

TEST(ShiftJis, LossyConversionMarksBadBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x95\x5C.txt", U8(u8"表.txt")},
      {"ab\x81", U8(u8"ab\uFFFD")},
      {"\x81\x20z", U8(u8"\uFFFD z")},
      {"\xA0", U8(u8"\uFFFD")},
      {"", ""},
  };
  for (const auto& [ansi, utf8] : cases) {
    EXPECT_EQ(ShiftJisToUtf8Lossy(ansi), utf8) << ansi;
  }
}

TEST(ShiftJis, SecondByteIsNeverASeparator) {
  std::string text = "\x95\x5C\\";
  EXPECT_EQ(ShiftJisCharLength(text, 0), 2u);
  EXPECT_EQ(ShiftJisCharLength(text, 2), 1u);
  EXPECT_EQ(ShiftJisCharLength("\x81", 0), 0u);
}

}  // namespace
}  // namespace mirelune::posix
