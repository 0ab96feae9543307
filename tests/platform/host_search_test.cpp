// FindFirstFileA / FindNextFileA: wildcard patterns, the entries "." and ".."
// as Windows lists them, folders marked as folders, and the codes of a
// search that finds nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform/host_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;

class HostSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFileBytes(dir_.Path("Alpha.txt"), "a"));
    ASSERT_TRUE(WriteFileBytes(dir_.Path("beta.DAT"), "b"));
    ASSERT_TRUE(WriteFileBytes(dir_.Path("gamma"), "g"));
    ASSERT_TRUE(MakeDirectory(dir_.Path("sub")));
    ASSERT_TRUE(WriteFileBytes(dir_.Path("sub\\Inner.txt"), "i"));
  }
  std::string Path(const std::string& relative) const { return dir_.Path(relative); }

  TempDir dir_;
};

const FoundEntry kDot{".", true};
const FoundEntry kDotDot{"..", true};
const FoundEntry kAlpha{"Alpha.txt", false};
const FoundEntry kBeta{"beta.DAT", false};
const FoundEntry kGamma{"gamma", false};
const FoundEntry kSub{"sub", true};

std::vector<FoundEntry> Sorted(std::vector<FoundEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
  return entries;
}

struct PatternCase {
  const char* pattern;
  std::vector<FoundEntry> expected;
};

TEST_F(HostSearch, PatternsMatchAsWindowsMatchesThem) {
  const PatternCase cases[] = {
      {"*", {kDot, kDotDot, kAlpha, kBeta, kGamma, kSub}},
      {"*.*", {kDot, kDotDot, kAlpha, kBeta, kGamma, kSub}},
      {"*.TXT", {kAlpha}},
      {"?ETA.dat", {kBeta}},
      {"a*", {kAlpha}},
      {"*a", {kGamma}},
      {"g*a", {kGamma}},
      {"G?MM?", {kGamma}},
      {"*.d?t", {kBeta}},
      {"su?", {kSub}},
      {"s*", {kSub}},
      {"sub", {kSub}},
      {"SUB", {kSub}},
      {"?", {kDot}},
      {"??", {kDotDot}},
      {".*", {kDot, kDotDot}},
      {"alpha.txt", {kAlpha}},
      {"*l*", {kAlpha}},
      {"sub\\*", {kDot, kDotDot, {"Inner.txt", false}}},
      {"SUB/i*", {{"Inner.txt", false}}},
  };
  for (const PatternCase& c : cases) {
    SearchOutcome search = FindAll(Path(c.pattern));
    ASSERT_TRUE(search.found) << c.pattern << " code " << search.error;
    EXPECT_EQ(Sorted(search.entries), Sorted(c.expected)) << c.pattern;
    EXPECT_EQ(search.error, w::kErrorNoMoreFiles) << c.pattern;
  }
}

struct MissCase {
  const char* pattern;
  uint32_t error;
};

TEST_F(HostSearch, SearchesThatFindNothingGiveWindowsCodes) {
  const MissCase cases[] = {
      {"nothing*", w::kErrorFileNotFound},   {"nofile.txt", w::kErrorFileNotFound},
      {"Alpha?.txt", w::kErrorFileNotFound}, {"sub\\", w::kErrorFileNotFound},
      {"nodir\\*", w::kErrorPathNotFound},   {"nodir\\file.txt", w::kErrorPathNotFound},
      {"s*\\*", w::kErrorInvalidName},
  };
  for (const MissCase& c : cases) {
    SearchOutcome search = FindAll(Path(c.pattern));
    EXPECT_FALSE(search.found) << c.pattern;
    EXPECT_EQ(search.error, c.error) << c.pattern;
  }
}

TEST_F(HostSearch, FileInPlaceOfAFolderFindsNothing) {
  // Windows and Wine differ in the code here; the engine only needs the failure.
  EXPECT_FALSE(FindAll(Path("Alpha.txt\\*")).found);
}

TEST_F(HostSearch, EmptyPatternIsAMissingPath) {
  SearchOutcome search = FindAll("");
  EXPECT_FALSE(search.found);
  EXPECT_EQ(search.error, w::kErrorPathNotFound);
}

// The attributes of one path: what a search for it would find, a folder
// marked as one, and the codes of a search that finds nothing.
TEST_F(HostSearch, AttributesOfOnePathAnswerAsASearchForIt) {
  HostServices& host = NativeHost();
  const struct {
    const char* path;
    bool found;
    bool isDirectory;
    uint32_t error;
  } cases[] = {
      {"Alpha.txt", true, false, 0},
      {"ALPHA.TXT", true, false, 0},
      {"sub", true, true, 0},
      {"SUB\\inner.txt", true, false, 0},
      {"missing.txt", false, false, w::kErrorFileNotFound},
      {"missing\\inner.txt", false, false, w::kErrorPathNotFound},
  };
  for (const auto& c : cases) {
    uint32_t attributes = 0;
    host.SetLastError(0);
    const bool found = host.GetFileAttributesA(Path(c.path).c_str(), &attributes);
    EXPECT_EQ(found, c.found) << c.path;
    if (found) {
      EXPECT_EQ((attributes & w::kFileAttributeDirectory) != 0, c.isDirectory) << c.path;
      EXPECT_EQ(FindAll(Path(c.path)).found, true) << c.path << ": a search finds it too";
    } else {
      EXPECT_EQ(host.GetLastError(), c.error) << c.path;
    }
  }
}

// A file the host shows at once is a file that a search for its path finds;
// a folder or a missing path is never shown, and the question leaves the
// last-error code alone. The Windows host shows files; hosts that cannot
// tell show nothing.
TEST_F(HostSearch, AFileShownAtOnceIsOneTheSearchFinds) {
  HostServices& host = NativeHost();
  const bool tells = host.SeesFileAt(Path("Alpha.txt").c_str());
#ifdef _WIN32
  EXPECT_TRUE(tells) << "Windows shows a file's attributes";
#endif
  const struct {
    const char* path;
    bool file;
  } cases[] = {
      {"Alpha.txt", true}, {"ALPHA.TXT", true},    {"SUB\\inner.txt", true},
      {"sub", false},      {"missing.txt", false}, {"missing\\inner.txt", false},
  };
  for (const auto& c : cases) {
    host.SetLastError(12345);
    const bool shown = host.SeesFileAt(Path(c.path).c_str());
    EXPECT_EQ(shown, tells && c.file) << c.path;
    EXPECT_EQ(host.GetLastError(), 12345u) << c.path;
    if (shown) {
      EXPECT_TRUE(FindAll(Path(c.path)).found) << c.path << ": a search finds it too";
    }
  }
}

TEST_F(HostSearch, NextAfterTheLastMatchKeepsFailing) {
  HostServices& host = NativeHost();
  FindData data;
  HostHandle search = host.FindFirstFileA(Path("gamma").c_str(), &data);
  ASSERT_NE(search, InvalidHandle());
  for (int attempt = 0; attempt < 2; ++attempt) {
    host.SetLastError(0);
    EXPECT_FALSE(host.FindNextFileA(search, &data));
    EXPECT_EQ(host.GetLastError(), w::kErrorNoMoreFiles);
  }
  EXPECT_TRUE(host.FindClose(search));
}

}  // namespace
}  // namespace mirelune::testing
