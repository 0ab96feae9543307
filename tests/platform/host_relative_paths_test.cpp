// Paths relative to the current folder, as the engine names the bundle's
// files: the same files and codes as through the full path, also with "."
// and "..", and with names spelled in another case.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/platform/host_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;

// Builds a small tree in a temporary folder through full paths, then enters Bundle and reaches the
// same files through relative ones. One test reads and compares contents and error codes; the
// other writes relatively and checks the result through full paths. Reading and writing by
// different kinds of path shows whether both lead to the same file.
class HostRelativePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // Outer folders come first, since each later step needs its parent to exist. The three
    // contents differ, so a read tells which file was reached.
    ASSERT_TRUE(MakeDirectory(dir_.Path("Bundle")));
    ASSERT_TRUE(MakeDirectory(dir_.Path("Bundle\\Sub")));
    ASSERT_TRUE(WriteFileBytes(dir_.Path("Bundle\\file.txt"), "bundle"));
    ASSERT_TRUE(WriteFileBytes(dir_.Path("Bundle\\Sub\\Inner.txt"), "inner"));
    ASSERT_TRUE(WriteFileBytes(dir_.Path("other.txt"), "other"));
  }

  TempDir dir_;
};

struct RelativeCase {
  const char* path;
  std::optional<std::string> content;  // nothing: the open fails with `error`
  // Compared only when `content` is empty; the 0 in the other rows is not checked.
  uint32_t error;
};

TEST_F(HostRelativePaths, OpenTheSameFilesAsTheFullPath) {
  ScopedCurrentDirectory inBundle(dir_.Path("Bundle"));
  const RelativeCase cases[] = {
      {"file.txt", "bundle", 0},
      {"FILE.TXT", "bundle", 0},
      {".\\file.txt", "bundle", 0},
      {"Sub\\Inner.txt", "inner", 0},
      {"sub/INNER.txt", "inner", 0},
      {"Sub\\..\\file.txt", "bundle", 0},
      {"..\\other.txt", "other", 0},
      {"..\\Bundle\\file.txt", "bundle", 0},
      {"..\\BUNDLE\\sub\\inner.TXT", "inner", 0},
      {"nosuch.txt", std::nullopt, w::kErrorFileNotFound},
      {"..\\nosuch.txt", std::nullopt, w::kErrorFileNotFound},
      {"nodir\\x.txt", std::nullopt, w::kErrorPathNotFound},
      {"Sub", std::nullopt, w::kErrorAccessDenied},
      {"..\\Bundle", std::nullopt, w::kErrorAccessDenied},
  };
  for (const RelativeCase& c : cases) {
    EXPECT_EQ(ReadFileBytes(c.path), c.content) << c.path;
    if (!c.content) {
      // ReadFileBytes reports only that nothing was read, so a second open fetches the code.
      EXPECT_EQ(TryOpen(c.path, w::kGenericRead, w::kFileShareRead, w::kOpenExisting).error, c.error) << c.path;
    }
  }
}

TEST_F(HostRelativePaths, CreateKeepsTheGivenSpellingInTheFolderFound) {
  ScopedCurrentDirectory inBundle(dir_.Path("Bundle"));
  ASSERT_TRUE(WriteFileBytes("SUB\\New.Dat", "new"));
  ASSERT_TRUE(WriteFileBytes("..\\bundle\\file.TXT", "replaced"));
  EXPECT_EQ(ReadFileBytes(dir_.Path("Bundle\\Sub\\New.Dat")), std::optional<std::string>("new"));
  EXPECT_EQ(ReadFileBytes(dir_.Path("Bundle\\file.txt")), std::optional<std::string>("replaced"));
  // The search returns names as stored: had the write through file.TXT made a new file, two
  // entries would match here.
  SearchOutcome search = FindAll(dir_.Path("Bundle\\*.txt"));
  EXPECT_EQ(search.entries, (std::vector<FoundEntry>{{"file.txt", false}})) << "no second spelling";
}

}  // namespace
}  // namespace mirelune::testing
