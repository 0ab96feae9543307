// The folder listings kept for lookups without regard to case: whatever
// another process changes between two lookups is seen at the second, with
// the kernel's change reports (from a folder's first or its second reading
// on) and with the folder's stamps alone; a watched folder is read once per
// change it cannot otherwise account for; a forked child and a second thread
// leave the listings right.

#include "platform/posix/folder_listing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/folder_stamps.h"
#include "tests/platform/host_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
namespace fs = std::filesystem;

// Changes made behind the host's back, as another program makes them.
void WriteOutside(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Reads through the host; nothing when the open fails (its code in *error).
std::optional<std::string> ReadThroughHost(const std::string& path, uint32_t* error = nullptr) {
  HostServices& host = NativeHost();
  host.SetLastError(12345);
  HostHandle file = host.CreateFileA(path.c_str(), w::kGenericRead, w::kFileShareRead, w::kOpenExisting,
                                     w::kFileAttributeNormal);
  if (error != nullptr) *error = host.GetLastError();
  if (file == InvalidHandle()) return std::nullopt;
  std::string bytes(64, '\0');
  uint32_t got = 0;
  host.ReadFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &got);
  host.CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

// Runs every case with the change reports from a folder's first reading on,
// from its second (as a run does) and with the stamps alone.
class FolderListing : public ::testing::TestWithParam<posix::FolderReports> {
 protected:
  void SetUp() override {
    posix::UseFolderReports(GetParam());
    folder_ = fs::path(dir_.Root()) / "Data";
    fs::create_directory(folder_);
  }
  void TearDown() override { posix::UseFolderReports(posix::FolderReports::kFromSecondReading); }

  std::string Path(const std::string& relative) const { return dir_.Path("Data\\" + relative); }

  TempDir dir_;
  fs::path folder_;
};

struct ChangeCase {
  const char* name;
  std::function<void(const fs::path& folder)> before;  // the folder as the first lookup finds it
  std::function<void(const fs::path& folder)> change;  // made right after the first lookup
  const char* lookUp;                                  // the second lookup
  std::optional<std::string> expected;                 // what it reads, or nothing (not found)
};

TEST_P(FolderListing, ChangesByAnotherProgramAreSeenAtTheNextLookup) {
  const ChangeCase cases[] = {
      {"created", [](const fs::path&) {},
       [](const fs::path& f) { WriteOutside(f / "New.TXT", "new"); }, "new.txt", "new"},
      {"deleted", [](const fs::path& f) { WriteOutside(f / "Gone.txt", "gone"); },
       [](const fs::path& f) { fs::remove(f / "Gone.txt"); }, "GONE.TXT", std::nullopt},
      {"renamed away", [](const fs::path& f) { WriteOutside(f / "Old.txt", "old"); },
       [](const fs::path& f) { fs::rename(f / "Old.txt", f / "Moved.txt"); }, "old.TXT", std::nullopt},
      {"renamed in", [](const fs::path& f) { WriteOutside(f / "Old.txt", "old"); },
       [](const fs::path& f) { fs::rename(f / "Old.txt", f / "Moved.txt"); }, "MOVED.txt", "old"},
      {"spelling that sorts first added", [](const fs::path& f) { WriteOutside(f / "b.txt", "lower"); },
       [](const fs::path& f) { WriteOutside(f / "B.txt", "upper"); }, "B.TXT", "upper"},
      {"first spelling removed",
       [](const fs::path& f) {
         WriteOutside(f / "B.txt", "upper");
         WriteOutside(f / "b.txt", "lower");
       },
       [](const fs::path& f) { fs::remove(f / "B.txt"); }, "B.TXT", "lower"},
      {"folder replaced by another",
       [](const fs::path& f) {
         fs::create_directory(f / "Sub");
         WriteOutside(f / "Sub" / "Inner.txt", "first");
       },
       [](const fs::path& f) {
         fs::rename(f / "Sub", f / "Sub.old");
         fs::create_directory(f / "Sub");
         WriteOutside(f / "Sub" / "INNER.txt", "second");
       },
       "SUB\\inner.txt", "second"},
  };
  for (const ChangeCase& c : cases) {
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    c.before(folder_);
    // The first lookup reads the folder (no name is spelled as on disk).
    ReadThroughHost(Path(c.lookUp));
    ReadThroughHost(Path("SUB\\NOTHING.TXT"));
    c.change(folder_);
    uint32_t error = 0;
    EXPECT_EQ(ReadThroughHost(Path(c.lookUp), &error), c.expected) << c.name;
    if (!c.expected) {
      EXPECT_EQ(error, w::kErrorFileNotFound) << c.name;
    }
  }
}

TEST_P(FolderListing, ChangeByAForkedChildThroughTheHostIsSeenByTheParent) {
  WriteOutside(folder_ / "Parent.txt", "parent");
  ASSERT_FALSE(ReadThroughHost(Path("child.txt")));
  const uint64_t readsBefore = posix::FolderReadCount();
  pid_t child = fork();
  if (child == 0) {
    // The child's lookups must not take the parent's reports from it.
    bool created = WriteFileBytes(Path("Child.TXT"), "child");
    bool found = ReadThroughHost(Path("CHILD.txt")) == std::optional<std::string>("child");
    _exit(created && found ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadThroughHost(Path("child.txt")), std::optional<std::string>("child"));
  EXPECT_EQ(ReadThroughHost(Path("PARENT.TXT")), std::optional<std::string>("parent"));
  if (GetParam() == posix::FolderReports::kFromFirstReading) {
    // The report of the child's file reached the parent: had the child read
    // it from the shared queue, only the stamps would have told the parent,
    // by reading the folder again (and a change within the stamps' step
    // would have gone unseen).
    EXPECT_EQ(posix::FolderReadCount(), readsBefore);
  }
}

TEST_P(FolderListing, TwoThreadsCreateAndFindTheirFilesInOneFolder) {
  constexpr int kFilesPerThread = 200;
  auto work = [this](char thread, bool* allFound) {
    for (int i = 0; i < kFilesPerThread; ++i) {
      std::string name = std::string("T") + thread + "_" + std::to_string(i);
      std::string lower = std::string("t") + thread + "_" + std::to_string(i);
      if (ReadThroughHost(Path(lower + ".dat"))) *allFound = false;
      if (!WriteFileBytes(Path(name + ".DAT"), name)) *allFound = false;
      if (ReadThroughHost(Path(lower + ".dat")) != std::optional<std::string>(name)) *allFound = false;
    }
  };
  bool firstFound = true;
  bool secondFound = true;
  std::thread first(work, 'a', &firstFound);
  std::thread second(work, 'b', &secondFound);
  first.join();
  second.join();
  EXPECT_TRUE(firstFound);
  EXPECT_TRUE(secondFound);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 2u * kFilesPerThread);
}

INSTANTIATE_TEST_SUITE_P(ReportsAndStamps, FolderListing,
                         ::testing::Values(posix::FolderReports::kFromFirstReading,
                                           posix::FolderReports::kFromSecondReading, posix::FolderReports::kNever),
                         [](const ::testing::TestParamInfo<posix::FolderReports>& info) {
                           switch (info.param) {
                             case posix::FolderReports::kFromFirstReading: return "WithReports";
                             case posix::FolderReports::kFromSecondReading: return "ReportsFromSecondReading";
                             default: return "StampsAlone";
                           }
                         });

// Lookups of names not on disk read the folder only when it has changed in
// a way that its reports do not describe: once unwatched, once more when it
// has changed (from then on it is watched), and never again.
TEST(FolderReads, CreatingFilesInAFolderReadsItOnceMoreAndThenNoMore) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) WriteOutside(fs::path(dir.Root()) / ("File" + std::to_string(i)), "x");
  posix::ForgetFolderListings();
  const uint64_t before = posix::FolderReadCount();
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(ReadThroughHost(dir.Path("missing" + std::to_string(i))));
    ASSERT_TRUE(WriteFileBytes(dir.Path("New" + std::to_string(i)), "n"));
  }
  WriteOutside(fs::path(dir.Root()) / "Outside", "o");
  EXPECT_EQ(ReadThroughHost(dir.Path("OUTSIDE")), std::optional<std::string>("o"));
  EXPECT_EQ(posix::FolderReadCount() - before, 2u);
}

// A folder read once is not watched: a small run's process ends without the
// wait that retiring a watch costs. Its stamps answer for it meanwhile.
TEST(FolderReads, AFolderReadOnceIsNotWatchedAndItsStampsAnswerForIt) {
  TempDir dir;
  WriteOutside(fs::path(dir.Root()) / "File", "x");
  posix::ForgetFolderListings();
  const uint64_t before = posix::FolderReadCount();
  EXPECT_FALSE(ReadThroughHost(dir.Path("missing")));
  EXPECT_EQ(posix::FolderReadCount() - before, 1u);
  EXPECT_FALSE(posix::WatchingAnyFolder());
  WriteOutside(fs::path(dir.Root()) / "Outside", "o");
  EXPECT_EQ(ReadThroughHost(dir.Path("OUTSIDE")), std::optional<std::string>("o"));
  EXPECT_TRUE(posix::WatchingAnyFolder());
}

// A file made with CREATE_NEW after a lookup found its name missing (the
// run's journal: looked for at the start, created at the first write,
// appended to at the end) opens straight afterwards: its folder is not read
// again, and a run that reads it once ends without a watch.
TEST(FolderReads, ANameCreatedNewIsOpenedWithoutAnotherReadingOfItsFolder) {
  TempDir dir;
  WriteOutside(fs::path(dir.Root()) / "File", "x");
  posix::ForgetFolderListings();
  // Its stamps from before any step of the clock can reach, as an install
  // folder's are: the first reading answers until the folder changes.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const uint64_t before = posix::FolderReadCount();
  const std::string journal = dir.Path("Journal");
  EXPECT_FALSE(ReadThroughHost(journal));
  HostServices& host = NativeHost();
  HostHandle created = host.CreateFileA(journal.c_str(), w::kGenericWrite, 0, w::kCreateNew, w::kFileAttributeNormal);
  ASSERT_NE(created, InvalidHandle());
  uint32_t written = 0;
  ASSERT_TRUE(host.WriteFile(created, "j", 1, &written));
  host.CloseHandle(created);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadThroughHost(journal), std::optional<std::string>("j"));
  EXPECT_EQ(posix::FolderReadCount() - before, 1u);
  EXPECT_FALSE(posix::WatchingAnyFolder());
}

TEST(FolderReads, WithStampsAloneASettledFolderIsReadOncePerChange) {
  TempDir dir;
  WriteOutside(fs::path(dir.Root()) / "File", "x");
  posix::UseFolderReports(posix::FolderReports::kNever);
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(120)); };
  settle();
  const uint64_t before = posix::FolderReadCount();
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(ReadThroughHost(dir.Path("missing" + std::to_string(i))));
  EXPECT_EQ(posix::FolderReadCount() - before, 1u);

  WriteOutside(fs::path(dir.Root()) / "Outside", "o");
  settle();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ReadThroughHost(dir.Path("OUTSIDE")), std::optional<std::string>("o"));
  EXPECT_EQ(posix::FolderReadCount() - before, 2u);
  posix::UseFolderReports(posix::FolderReports::kFromSecondReading);
}

// When equal stamps prove a folder unchanged: only once no change made
// after the reading began could carry the same stamps.
TEST(FolderStamps, EqualStampsProveNothingWithinTheStampsStep) {
  constexpr int64_t kSecond = 1'000'000'000;
  constexpr int64_t kMillisecond = 1'000'000;
  const int64_t now = 1'700'000'000 * kSecond + 123'456'789;
  struct Case {
    const char* name;
    int64_t modified;
    int64_t changed;
    bool settled;
  };
  const Case cases[] = {
      {"fine stamps changed now", now, now, false},
      {"fine stamps 10 ms old", now - 10 * kMillisecond, now - 10 * kMillisecond, false},
      {"fine stamps 100 ms old", now - 100 * kMillisecond, now - 100 * kMillisecond, true},
      {"change time newer than modification", now - 100 * kMillisecond, now - 1 * kMillisecond, false},
      {"whole seconds, 1 s old", (now / kSecond - 1) * kSecond, (now / kSecond - 1) * kSecond, false},
      {"whole seconds, 3 s old", (now / kSecond - 3) * kSecond, (now / kSecond - 3) * kSecond, true},
      {"stamps ahead of this clock", now + kSecond, now + kSecond, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix::NoLaterChangeCanMatch({c.modified, c.changed}, now), c.settled) << c.name;
  }
}

// The current folder removed under the process: relative paths name nothing,
// as before (Windows keeps a removed current folder from going at all).
TEST(FolderListingPaths, RemovedCurrentFolderIsAMissingPath) {
  TempDir dir;
  fs::create_directory(fs::path(dir.Root()) / "gone");
  ScopedCurrentDirectory inside(dir.Path("gone"));
  fs::remove(fs::path(dir.Root()) / "gone");
  EXPECT_EQ(TryOpen("file.txt", w::kGenericRead, w::kFileShareRead, w::kOpenExisting).error, w::kErrorPathNotFound);
  EXPECT_EQ(TryOpen("file.txt", w::kGenericWrite, 0, w::kCreateAlways).error, w::kErrorPathNotFound);
}

}  // namespace
}  // namespace mirelune::testing
