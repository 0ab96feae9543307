#include <gtest/gtest.h>

#include "archive/pack_name.h"

namespace mirelune::testing {
namespace {

using archive::HashPackName;
using archive::PackNameKey;
using archive::PackNamesMatch;

struct NameCase {
  const char* left;
  const char* right;
  bool match;
};

const NameCase kNameCases[] = {
    {"data\\bg01.bmp", "data\\bg01.bmp", true},
    {"DATA\\BG01.BMP", "data\\bg01.bmp", true},
    {"Data\\Bg01.Bmp", "dATA\\bG01.bMP", true},
    {"AZ", "az", true},
    {"@[", "`{", false},           // the bytes next to 'A'..'Z' are not letters
    {"\x83\x41", "\x83\x61", true},  // ア and ヂ: the second byte folds like any other
    {"\x82\xA0", "\x83\x41", false},  // あ and ア
    {"\x83\x41\x83\x41", "\x83\x61\x83\x41", true},
    {"\xC0", "\xE0", false},  // no folding outside ASCII
    {"\x82\x60", "\x82\x81", false},  // full-width Ａ and ａ: not ASCII letters
    {"abc", "abcd", false},
    {"abcd", "abc", false},
    {"", "", true},
    {"", "a", false},
    {"a.bin", "a_bin", false},
};

TEST(PackNameMatch, FoldsOnlyAsciiCapitals) {
  for (const NameCase& c : kNameCases) {
    EXPECT_EQ(PackNamesMatch(c.left, c.right), c.match) << '"' << c.left << "\" vs \"" << c.right << '"';
    EXPECT_EQ(PackNamesMatch(c.right, c.left), c.match) << "reversed: " << c.left;
    // Maps keyed by the folded name tell apart exactly what the lookup does.
    EXPECT_EQ(PackNameKey(c.left) == PackNameKey(c.right), c.match) << c.left;
    if (c.match) {
      EXPECT_EQ(HashPackName(c.left), HashPackName(c.right)) << c.left;
    }
  }
}

}  // namespace
}  // namespace mirelune::testing
