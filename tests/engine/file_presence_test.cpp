// The existence test of the checks: a file that the host shows at once is
// present without a search; every other answer is the search's.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/update_checks.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/forwarding_host.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

// Shows the files it is told of, records what it was asked and counts the
// searches that reach the disk.
class ShowingHost : public ForwardingHost {
 public:
  explicit ShowingHost(std::set<std::string> shown) : ForwardingHost(NativeHost()), shown_(std::move(shown)) {}

  // Compares the exact spelling with the given set. False means only that the host cannot tell, so
  // the caller still has to search.
  bool SeesFileAt(const char* path) override {
    asked.push_back(path);
    return shown_.count(path) != 0;
  }
  // Counts before passing the call on, so a search that finds nothing is counted as well.
  HostHandle FindFirstFileA(const char* pattern, FindData* data) override {
    ++searches;
    return ForwardingHost::FindFirstFileA(pattern, data);
  }

  std::vector<std::string> asked;
  int searches = 0;

 private:
  std::set<std::string> shown_;
};

TEST(FilePresence, OnlyAPathNamingOneEntryIsAskedOfTheHost) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("a.bin"), "a"));
  const struct {
    std::string path;
    // Whether the path may reach SeesFileAt at all. Wildcards, trailing dots, blanks or
    // separators, stream names, device paths, control characters and the empty path must not.
    bool asked;
  } cases[] = {
      {dir.Path("a.bin"), true},
      {"src\\a.bin", true},
      {"C:\\game\\a.bin", true},
      {"a.bin", true},
      {dir.Path("*.bin"), false},
      {dir.Path("a.bi?"), false},
      {dir.Path("a<bin"), false},
      {dir.Path("a>bin"), false},
      {dir.Path("a\"bin"), false},
      {dir.Path("a|bin"), false},
      {dir.Path("a.bin."), false},
      {dir.Path("a.bin "), false},
      {dir.Path("a.bin\\"), false},
      {dir.Path("a.bin/"), false},
      {dir.Path("a.bin:stream"), false},
      {"C:", false},
      {"\\\\.\\NUL", false},
      {"//./PhysicalDrive0", false},
      {std::string("a\x01.bin"), false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new host for each case, so the record and the count start empty. It shows nothing, which
    // forces one search even for the paths it is asked about.
    ShowingHost host({});
    ScopedHost scoped(host);
    // The result is dropped, since this test is about the route to the answer and several of the
    // paths name no file.
    IsFilePresent(c.path.c_str());
    EXPECT_EQ(!host.asked.empty(), c.asked);
    EXPECT_EQ(host.searches, 1) << "a host that cannot tell leaves the answer to the search";
  }
}

TEST(FilePresence, AFileTheHostShowsNeedsNoSearchAndEveryOtherAnswerIsTheSearchs) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("file.bin"), "f"));
  ASSERT_TRUE(MakeDirectory(dir.Path("folder.bin")));
  const struct {
    const char* name;
    // What the host claims; `present` is what IsFilePresent must return, and `searches` tells
    // which of the two sources gave the answer.
    bool shown;
    bool present;
    int searches;
    const char* what;
  } cases[] = {
      {"file.bin", true, true, 0, "shown: no search"},
      {"file.bin", false, true, 1, "the host cannot tell: the search finds it"},
      {"FILE.BIN", false, true, 1, "another spelling"},
      {"folder.bin", false, false, 1, "a folder is not a file"},
      {"missing.bin", false, false, 1, "nothing there"},
      {"file.*", false, true, 1, "a pattern is never asked of the host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.what);
    const std::string path = dir.Path(c.name);
    // The set holds the full path exactly as it is passed below, because SeesFileAt does not fold
    // case. With an empty set the answer has to come from the disk, where FILE.BIN still finds
    // file.bin.
    ShowingHost host(c.shown ? std::set<std::string>{path} : std::set<std::string>{});
    ScopedHost scoped(host);
    EXPECT_EQ(IsFilePresent(path.c_str()), c.present);
    EXPECT_EQ(host.searches, c.searches);
  }
}

}  // namespace
}  // namespace mirelune::testing
