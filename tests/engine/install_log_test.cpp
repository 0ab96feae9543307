/*
 * Checks how AppendSetupLog adds a line of the form F, tab, path, CR LF to the Setup.log of an
 * install folder. Each test prepares a log, or none, in a temporary folder, makes the call and
 * compares the log byte for byte. The result tells whether a readable log was there, not whether
 * the line was written; a failed append reaches the run's notes instead. Those notes and the
 * faulty host have to be in place before the call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/install_log.h"
#include "host/win32_constants.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/recording_run_notes.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

struct LogCase {
  const char* name;
  std::string before;
  std::string after;  // after appending the lines for "a.dat" and "sub\b.dat"
};

// GoogleTest finds this function by the parameter's type and prints the case name instead of a
// dump of the struct's bytes.
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

class InstallLogAppend : public ::testing::TestWithParam<LogCase> {};

TEST_P(InstallLogAppend, AppendsOneLinePerCall) {
  const LogCase& c = GetParam();
  TempDir install;
  ASSERT_TRUE(WriteFileBytes(install.Path("Setup.log"), c.before));
  const std::string folder = install.Root();
  EXPECT_TRUE(AppendSetupLog((folder + "a.dat").c_str(), folder.c_str()));
  EXPECT_TRUE(AppendSetupLog((folder + "sub\\b.dat").c_str(), folder.c_str()));
  std::string expected = c.after;
  // Each '@' becomes the temporary folder, known only at run time. Every search starts again from
  // the beginning, which relies on the folder's own path holding no '@'.
  for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@'))
    expected.replace(at, 1, folder);
  EXPECT_EQ(ReadFileBytes(install.Path("Setup.log")), expected);
}

// New text goes directly after what the log ends with, so a last line without a line end runs into
// the new entry. A Ctrl-Z (0x1A) is dropped only as the last byte. The inner one is written as two
// literals because the hex escape would otherwise take in the b.
INSTANTIATE_TEST_SUITE_P(
    Logs, InstallLogAppend,
    ::testing::Values(
        LogCase{"Empty", "", "F\t@a.dat\r\nF\t@sub\\b.dat\r\n"},
        LogCase{"AfterLines", "F\tC:\\x\r\n", "F\tC:\\x\r\nF\t@a.dat\r\nF\t@sub\\b.dat\r\n"},
        LogCase{"LastLineWithoutLineEnd", "F\tC:\\x", "F\tC:\\xF\t@a.dat\r\nF\t@sub\\b.dat\r\n"},
        LogCase{"TrailingCtrlZRemoved", "F\tC:\\x\r\n\x1A", "F\tC:\\x\r\nF\t@a.dat\r\nF\t@sub\\b.dat\r\n"},
        LogCase{"InnerCtrlZKept", "a\x1A" "b", "a\x1A" "bF\t@a.dat\r\nF\t@sub\\b.dat\r\n"}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST(InstallLog, IsNeverCreated) {
  TempDir install;
  const std::string folder = install.Root();
  EXPECT_FALSE(AppendSetupLog((folder + "a.dat").c_str(), folder.c_str()));
  EXPECT_FALSE(FileExists(install.Path("Setup.log")));
}

// Folder and file name are joined as they stand: a folder ending in "Game" gives "GameSetup.log".
// The Game directory exists, so a log wrongly looked for inside it would not fail merely for want
// of the directory.
TEST(InstallLog, FolderWithoutSeparatorRunsOnIntoTheName) {
  TempDir install;
  ASSERT_TRUE(MakeDirectory(install.Path("Game")));
  ASSERT_TRUE(WriteFileBytes(install.Path("GameSetup.log"), ""));
  const std::string folder = install.Path("Game");
  EXPECT_TRUE(AppendSetupLog((folder + "a.dat").c_str(), folder.c_str()));
  EXPECT_EQ(ReadFileBytes(install.Path("GameSetup.log")), "F\t" + folder + "a.dat\r\n");
  EXPECT_FALSE(FileExists(install.Path("Game/Setup.log")));
}

TEST(InstallLog, ShiftJisPathWrittenByteForByte) {
  TempDir install;
  ASSERT_TRUE(WriteFileBytes(install.Path("Setup.log"), ""));
  const std::string folder = install.Root();
  // Both characters have 0x5C, the code of a backslash, as their second byte. Splitting the path
  // at such bytes or converting it would change the logged line.
  const std::string path = folder + "\x95\x5C\\\x83\x5C.dat";  // 表\ソ.dat
  EXPECT_TRUE(AppendSetupLog(path.c_str(), folder.c_str()));
  EXPECT_EQ(ReadFileBytes(install.Path("Setup.log")), "F\t" + path + "\r\n");
}

// A log that exists but takes no line: the log stays as it was (a part line
// would run into the next one), the call still says the log exists, and the
// run's notes learn which file went unrecorded and why. Without a log, or
// with one that cannot be read, there is nothing to say.
TEST(InstallLog, AnAppendThatFailsIsToldAndLeavesTheLogAsItWas) {
  namespace w = win32;
  const struct {
    const char* what;
    bool logExists;
    int failOpen;  // the nth open from the call on fails (1: the read probe, 2: the append)
    // The nth write fails in the same way; 0 in either column means no fault of that sort.
    int failWrite;
    WriteFault kind;
    uint32_t bytes;
    bool noted;
    uint32_t error;
  } cases[] = {
      {"no log", false, 0, 0, WriteFault::kFail, 0, false, 0},
      {"a log that cannot be read", true, 1, 0, WriteFault::kFail, 0, false, 0},
      {"a log that cannot be opened for appending", true, 2, 0, WriteFault::kFail, 0, true, w::kErrorAccessDenied},
      {"a full disk after part of the line", true, 0, 1, WriteFault::kDiskFull, 5, true, w::kErrorDiskFull},
      {"a short write", true, 0, 1, WriteFault::kShort, 3, true, w::kErrorDiskFull},
      {"a failed write", true, 0, 1, WriteFault::kFail, 0, true, w::kErrorIoDevice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir install;
    const std::string folder = install.Root();
    // The final Ctrl-Z shows how far the call came: opening for appending drops it, while a failed
    // open leaves it in place.
    const std::string log = "F\tC:\\old.dat\r\n\x1A";
    if (c.logExists) {
      ASSERT_TRUE(WriteFileBytes(install.Path("Setup.log"), log));
    }
    RecordingRunNotes notes;
    ScopedRunNotes listening(notes);
    {
      // The faulty host covers only the call itself; the block ends before the log is read back.
      FaultInjectingHost host(NativeHost());
      ScopedHost scoped(host);
      // The two opens fail with different codes. Only the second one is expected in the notes, as
      // access denied.
      if (c.failOpen != 0) host.FailOpen(c.failOpen, c.failOpen == 1 ? w::kErrorSharingViolation : w::kErrorAccessDenied);
      if (c.failWrite != 0) host.FailWrite(c.failWrite, c.kind, c.bytes);
      // True even when the append failed: failOpen 2 gives true, while failOpen 1 gives false
      // because the log could not be read.
      EXPECT_EQ(AppendSetupLog((folder + "new.dat").c_str(), folder.c_str()), c.logExists && c.failOpen != 1);
    }
    std::optional<std::string> after = ReadFileBytes(install.Path("Setup.log"));
    if (!c.logExists) {
      EXPECT_FALSE(after.has_value());
    } else if (c.failWrite != 0) {
      // The Ctrl-Z is dropped on opening, as the C runtime's "a+" does.
      EXPECT_EQ(after, "F\tC:\\old.dat\r\n");
    } else {
      EXPECT_EQ(after, log);
    }
    std::vector<UnrecordedFile> unrecorded = notes.Unrecorded();
    ASSERT_EQ(unrecorded.size(), c.noted ? 1u : 0u);
    if (c.noted) {
      EXPECT_EQ(unrecorded[0].logPath, folder + "Setup.log");
      EXPECT_EQ(unrecorded[0].destinationPath, folder + "new.dat");
      EXPECT_EQ(unrecorded[0].error, c.error);
    }
  }
}

TEST(InstallLog, ReadOnlyLogStaysUnchanged) {
  TempDir install;
  ASSERT_TRUE(WriteFileBytes(install.Path("Setup.log"), "F\told\r\n"));
  namespace fs = std::filesystem;
  fs::path native = fs::path(install.Path("Setup.log"));
  // Only the write permissions go, so the log can still be read and the call below returns true
  // although it cannot append.
  fs::permissions(native, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::string folder = install.Root();
  // Root may write anyway on POSIX; the outcome then is a normal append.
  bool writable = [&] {
    // Opening in append mode tests the permission without changing any content.
    FILE* probe = std::fopen(native.string().c_str(), "ab");
    if (probe == nullptr) return false;
    std::fclose(probe);
    return true;
  }();
  EXPECT_TRUE(AppendSetupLog((folder + "a.dat").c_str(), folder.c_str()));
  if (!writable) {
    EXPECT_EQ(ReadFileBytes(install.Path("Setup.log")), "F\told\r\n");
  }
  // Windows refuses to delete a read-only file, so the permission comes back before the temporary
  // folder goes out of scope.
  fs::permissions(native, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace mirelune::testing
