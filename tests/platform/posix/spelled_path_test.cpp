// The native spelling a first open tries: plain paths are taken in one pass,
// every other one by the full parse, and both give what Windows would open.

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/path_resolver.h"

namespace mirelune::testing {
namespace {

TEST(SpelledPath, PlainPathsAndRewrittenOnesGiveTheSameNativeSpelling) {
  const struct {
    const char* path;
    const char* native;  // null: not tried as spelled, the lookups decide
  } cases[] = {
      {"data\\bgm00\\file00001.dat", "data/bgm00/file00001.dat"},
      {"data/bgm00/file00001.dat", "data/bgm00/file00001.dat"},
      {"\\work\\install\\a.dat", "/work/install/a.dat"},
      {"/work/install/a.dat", "/work/install/a.dat"},
      {"a b\\ c.txt", "a b/ c.txt"},
      {"file.txt", "file.txt"},
      // Rewritten as Windows reads them, by the parse.
      {"data\\file.txt.", "data/file.txt"},
      {"data\\file.txt  ", "data/file.txt"},
      {"data\\\\file.txt", "data/file.txt"},
      {"data\\.\\file.txt", "data/file.txt"},
      {"data\\sub\\..\\file.txt", "data/file.txt"},
      {"\x83\x5C\x83\x74\x83\x67\\a.dat", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/a.dat"},
      // Not tried as spelled.
      {"data\\", nullptr},
      {"", nullptr},
      {"..\\file.txt", nullptr},
      {"data\\*.txt", nullptr},
      {"data\\a?.txt", nullptr},
      {"data\\a|b.txt", nullptr},
      {"data\\a\x01.txt", nullptr},
  };
  for (const auto& c : cases) {
    std::string native = "unchanged";
    const bool tried = posix::SpelledNativePath(c.path, &native);
    EXPECT_EQ(tried, c.native != nullptr) << c.path;
    if (c.native != nullptr) {
      EXPECT_EQ(native, c.native) << c.path;
    }
  }
  // More than 260 characters is for the lookups to refuse.
  std::string native;
  EXPECT_FALSE(posix::SpelledNativePath(std::string(261, 'a'), &native));
  EXPECT_TRUE(posix::SpelledNativePath(std::string(260, 'a'), &native));
}

}  // namespace
}  // namespace mirelune::testing
