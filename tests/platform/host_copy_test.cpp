// CopyFileA: overwriting, refusing to overwrite, the last-write time, and the
// codes of copies that cannot start.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/platform/host_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts with its own folder holding
// a source, an older target with different content and an empty subfolder.
class HostCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFileBytes(Path("source.dat"), "new content"));
    ASSERT_TRUE(WriteFileBytes(Path("target.dat"), "old"));
    ASSERT_TRUE(MakeDirectory(Path("dir")));
  }
  std::string Path(const std::string& relative) const { return dir_.Path(relative); }
  bool Copy(const std::string& from, const std::string& to, bool failIfExists) {
    // Plants an unrelated code first, so that a later check of the last error can only pass if the
    // copy itself set it.
    NativeHost().SetLastError(12345);
    return NativeHost().CopyFileA(Path(from).c_str(), Path(to).c_str(), failIfExists);
  }

  TempDir dir_;
};

TEST_F(HostCopy, OverwritesWhenAllowed) {
  EXPECT_TRUE(Copy("source.dat", "target.dat", false));
  EXPECT_EQ(ReadFileBytes(Path("target.dat")), std::string("new content"));
  // Refusing to overwrite does not matter when the destination is absent: the file is simply
  // created.
  EXPECT_TRUE(Copy("source.dat", "fresh.dat", true));
  EXPECT_EQ(ReadFileBytes(Path("fresh.dat")), std::string("new content"));
}

TEST_F(HostCopy, RefusesToOverwriteWhenAsked) {
  // The upper-case name must find target.dat, because Windows file names ignore case even where
  // the underlying file system does not.
  EXPECT_FALSE(Copy("source.dat", "TARGET.DAT", true));
  EXPECT_EQ(NativeHost().GetLastError(), w::kErrorFileExists);
  EXPECT_EQ(ReadFileBytes(Path("target.dat")), std::string("old"));
}

TEST_F(HostCopy, CopyTakesTheSourcesLastWriteTime) {
  fs::path source = fs::path(dir_.Root()) / "source.dat";
  // Thirty days back is far outside the two-second tolerance below, so a copy stamped with the
  // current time would fail, while rounding by the file system is allowed for.
  auto past = fs::last_write_time(source) - std::chrono::hours(24 * 30);
  fs::last_write_time(source, past);
  ASSERT_TRUE(Copy("source.dat", "target.dat", false));
  auto copied = fs::last_write_time(fs::path(dir_.Root()) / "target.dat");
  EXPECT_LT(std::chrono::abs(copied - past), std::chrono::seconds(2));
}

struct CopyCase {
  const char* name;
  const char* from;
  const char* to;
  uint32_t error;
};

// A missing file and a missing folder on the way give different codes, on either side of the copy.
// Copying a file onto itself under another case counts as a sharing conflict and must leave its
// content intact, which the check after the loop confirms.
TEST_F(HostCopy, CopiesThatCannotStartGiveWindowsCodes) {
  const CopyCase cases[] = {
      {"missing source", "nofile.dat", "copy.dat", w::kErrorFileNotFound},
      {"source in missing folder", "nodir\\a.dat", "copy.dat", w::kErrorPathNotFound},
      {"destination in missing folder", "source.dat", "nodir\\copy.dat", w::kErrorPathNotFound},
      {"onto itself", "source.dat", "Source.DAT", w::kErrorSharingViolation},
      {"onto a folder", "source.dat", "dir", w::kErrorAccessDenied},
      {"from a folder", "dir", "copy.dat", w::kErrorAccessDenied},
  };
  for (const CopyCase& c : cases) {
    EXPECT_FALSE(Copy(c.from, c.to, false)) << c.name;
    EXPECT_EQ(NativeHost().GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(ReadFileBytes(Path("source.dat")), std::string("new content"));
  EXPECT_FALSE(FileExists(Path("copy.dat")));
}

TEST_F(HostCopy, RespectsFilesInUse) {
  {
    // Share mode 0 shuts out every other open, so the file can serve neither as destination nor as
    // source. The block closes the handle before the next open, which would otherwise fail too.
    ScopedHandle archive(Open(Path("target.dat"), kReadWrite, 0, w::kOpenExisting));
    EXPECT_FALSE(Copy("source.dat", "target.dat", false));
    EXPECT_EQ(NativeHost().GetLastError(), w::kErrorSharingViolation);
    EXPECT_FALSE(Copy("target.dat", "copy.dat", false));
    EXPECT_EQ(NativeHost().GetLastError(), w::kErrorSharingViolation);
  }
  {
    ScopedHandle reader(Open(Path("target.dat"), w::kGenericRead, w::kFileShareRead, w::kOpenExisting));
    EXPECT_FALSE(Copy("source.dat", "target.dat", false)) << "a reader keeps the destination";
    EXPECT_EQ(NativeHost().GetLastError(), w::kErrorSharingViolation);
    EXPECT_TRUE(Copy("target.dat", "copy.dat", false)) << "readers share the source";
  }
  EXPECT_EQ(ReadFileBytes(Path("target.dat")), std::string("old"));
  // Only the last copy was allowed to create this file, and it carries the target's unchanged
  // content.
  EXPECT_EQ(ReadFileBytes(Path("copy.dat")), std::string("old"));
}

}  // namespace
}  // namespace mirelune::testing
