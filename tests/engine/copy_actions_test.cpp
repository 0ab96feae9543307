/*
 * Runs the copy and replace commands on real files in temporary folders and checks what they
 * leave: the destination's bytes, the global change counter, the install log and the error box.
 * Sources are named relative to the current directory, so a test makes the bundle folder current
 * before it calls a command, while destinations are full paths under the install folder. Plain
 * outcomes come from tables of cases run on the fixture's folders. The failure tables build new
 * folders and windows for each row, and faults are injected by swapping the host for the length of
 * a scope.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/copy_actions.h"
#include "engine/messages.h"
#include "host/win32_constants.h"
#include "tests/engine/run_fixture.h"
#include "tests/support/fault_injecting_host.h"

namespace mirelune::testing {
namespace {

namespace text = messages;

class CopyActions : public RunFixture {
 protected:
  // The log starts out empty, so a test can compare the whole file with one expected line, or with
  // an empty string when nothing may be logged.
  CopyActions() { Installed("Setup.log", ""); }

  // The destination is joined without a separator, so Root() has to end in one. The third argument
  // is the install folder; Replace has no such argument.
  bool Copy(const std::string& name) {
    ScopedCurrentDirectory cwd(bundle.Root());
    return ApplyCopyCommand((install.Root() + name).c_str(), name.c_str(), install.Root().c_str());
  }
  bool Replace(const std::string& name) {
    ScopedCurrentDirectory cwd(bundle.Root());
    return ApplyReplaceCommand((install.Root() + name).c_str(), name.c_str());
  }
  std::string LogLine(const std::string& name) const { return "F\t" + install.Root() + name + "\r\n"; }
  // The error code shown in the only box so far.
  std::string ShownCode() const {
    // The label is 10 characters long, so the code starts at at + 10 and runs to the next line
    // break: "errorcode:ce" followed by a newline gives "ce".
    std::vector<RecordedBox> boxes = windows.Boxes();
    if (boxes.empty()) return "(no box)";
    const std::string& t = boxes.back().text;
    size_t at = t.find("errorcode:");
    return t.substr(at + 10, t.find('\n', at) - at - 10);
  }
};

struct CopyCase {
  const char* name;
  std::optional<std::string> destination;  // nullopt: missing
  std::string source;
  // Expected g_nChangeCount after a single copy: 0 when the bytes already match, else 1.
  int changes;
  // True just for the rows whose destination was missing; overwriting an existing file counts as a
  // change but adds no log line.
  bool logged;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }

class CopyRow : public CopyActions, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyRow, WritesOnlyWhatDiffersAndLogsWhatItCreates) {
  const CopyCase& c = GetParam();
  Bundle("a.dat", c.source);
  // An empty string still creates the file, which keeps EmptyDestination (one change, no log line)
  // apart from Missing (one change and a log line).
  if (c.destination) Installed("a.dat", *c.destination);
  EXPECT_TRUE(Copy("a.dat"));
  EXPECT_EQ(InstalledFile("a.dat"), c.source);
  // The expected value is absolute, so the global counter must stand at 0 when the test body
  // starts.
  EXPECT_EQ(g_nChangeCount, c.changes);
  EXPECT_EQ(InstalledFile("Setup.log"), c.logged ? LogLine("a.dat") : "");
  EXPECT_TRUE(windows.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRow,
    ::testing::Values(CopyCase{"Equal", "same", "same", 0, false},
                      CopyCase{"Missing", std::nullopt, "new", 1, true},
                      CopyCase{"OtherBytesSameLength", "abcd", "abce", 1, false},
                      CopyCase{"OtherLength", "abc", "abcdef", 1, false},
                      CopyCase{"EmptyDestination", "", "data", 1, false},
                      CopyCase{"BothEmpty", "", "", 0, false},
                      // An empty update file for a missing destination is created,
                      // counted and logged: shipping it means it is to exist.
                      CopyCase{"MissingWithEmptySource", std::nullopt, "", 1, true}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

struct ReplaceCase {
  const char* name;
  // Not optional as in CopyCase: a missing destination is an error for Replace and is tested with
  // the error boxes below.
  std::string destination;
  std::string source;
  int changes;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class ReplaceRow : public CopyActions, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceRow, WritesOnlyWhatDiffersAndNeverLogs) {
  const ReplaceCase& c = GetParam();
  Bundle("a.dat", c.source);
  Installed("a.dat", c.destination);
  EXPECT_TRUE(Replace("a.dat"));
  EXPECT_EQ(InstalledFile("a.dat"), c.source);
  EXPECT_EQ(g_nChangeCount, c.changes);
  EXPECT_EQ(InstalledFile("Setup.log"), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceRow,
                         ::testing::Values(ReplaceCase{"BothEmpty", "", "", 0},
                                           ReplaceCase{"Equal", "x", "x", 0},
                                           ReplaceCase{"Differs", "old", "new!", 1}),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) {
                           // The returned text becomes part of the test's name, so case names must
                           // be unique and made of letters and digits.
                           return std::string(info.param.name);
                         });

TEST_F(CopyActions, ErrorBoxesNameTheDestinationWithTheFailingCallsCode) {
  struct Case {
    const char* name;
    bool replace;
    bool sourcePresent;
    bool destinationPresent;
    // Used as both the source name and the destination name. "nofolder\\a.dat" exists in the
    // bundle alone, so there the source is found and the destination's folder is not.
    std::string field1;
    const char* code;
  } cases[] = {
      {"ReplaceMissingDestination", true, true, false, "a.dat", "2"},
      {"CopyMissingSource", false, false, false, "a.dat", "2"},
      {"ReplaceMissingSource", true, false, true, "a.dat", "2"},
      // The create fails in a folder that does not exist, and so does the copy.
      {"CopyIntoMissingFolder", false, true, false, "nofolder\\a.dat", "3"},
  };
  for (const Case& c : cases) {
    // New windows for each row, so the count of one box below covers this row's command alone.
    ScriptedWindowServices fresh;
    ScopedWindows scoped(fresh);
    TempDir bundleDir, installDir;
    if (c.sourcePresent) {
      ASSERT_TRUE(MakeDirectory(bundleDir.Path("nofolder")));
      ASSERT_TRUE(WriteFileBytes(bundleDir.Path(c.field1), "S"));
    }
    if (c.destinationPresent) {
      ASSERT_TRUE(WriteFileBytes(installDir.Path(c.field1), "D"));
    }
    // Cancel makes the command give up and return false; Retry would make it try the same file
    // again.
    fresh.QueueAnswers({win32::kIdCancel});
    ScopedCurrentDirectory cwd(bundleDir.Root());
    const std::string destination = installDir.Root() + c.field1;
    bool done = c.replace ? ApplyReplaceCommand(destination.c_str(), c.field1.c_str())
                          : ApplyCopyCommand(destination.c_str(), c.field1.c_str(), installDir.Root().c_str());
    EXPECT_FALSE(done) << c.name;
    ASSERT_EQ(fresh.Boxes().size(), 1u) << c.name;
    const RecordedBox box = fresh.Boxes()[0];
    EXPECT_EQ(box.caption, text::kCopyErrorCaption);
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.type, win32::kMbRetryCancel | win32::kMbIconError);
    const std::string head = std::string(text::kWriteErrorHeading) + "\n\nfilename:" + destination +
                             "\nerrorcode:" + c.code + "\nerrorcomment:";
    EXPECT_EQ(box.text.substr(0, head.size()), head) << c.name;
    // The box shows the code in hexadecimal, hence base 16. The message text is taken from the
    // host, so the check doesn't depend on the system's language.
    EXPECT_EQ(box.text.substr(head.size()), Host().FormatSystemMessage(std::stoul(c.code, nullptr, 16)))
        << c.name;
    EXPECT_EQ(g_nChangeCount, 0);
  }
}

TEST_F(CopyActions, CopyFallsBackToCopyingTheLooseFileWhenTheCreateFails) {
  Bundle("a.dat", "S");
  FaultInjectingHost faults(NativeHost());
  // Every open of the destination fails, so it counts as missing and cannot be
  // created; the system copy still works.
  faults.FailOpensOf(install.Root() + "a.dat", win32::kErrorAccessDenied);
  ScopedHost scoped(faults);
  EXPECT_TRUE(Copy("a.dat"));
  EXPECT_EQ(InstalledFile("a.dat"), "S");
  EXPECT_EQ(g_nChangeCount, 1);
  EXPECT_EQ(InstalledFile("Setup.log"), LogLine("a.dat"));
}

TEST_F(CopyActions, FailedWriteLeavesTheDestinationAsItWasAndCountsNothing) {
  struct Case {
    const char* name;
    bool replace;
    // nullopt means no destination beforehand, and then none may be left behind after the failure
    // either.
    std::optional<std::string> before;
    WriteFault fault;
    uint32_t bytes;
    const char* code;
  } cases[] = {
      {"ReplaceDiskFull", true, "old content", WriteFault::kDiskFull, 3, "70"},
      {"ReplaceShortWrite", true, "old content", WriteFault::kShort, 2, "70"},
      {"ReplaceWriteError", true, "old content", WriteFault::kFail, 0, "45d"},
      {"CopyOverExistingDiskFull", false, "old content", WriteFault::kDiskFull, 4, "70"},
      {"CopyNewFileDiskFull", false, std::nullopt, WriteFault::kDiskFull, 4, "70"},
  };
  for (const Case& c : cases) {
    TempDir installDir, bundleDir;
    ASSERT_TRUE(WriteFileBytes(bundleDir.Path("a.dat"), "the new content"));
    // This row has its own install folder, so the log made by the fixture's constructor doesn't
    // serve here.
    ASSERT_TRUE(WriteFileBytes(installDir.Path("Setup.log"), ""));
    if (c.before) {
      ASSERT_TRUE(WriteFileBytes(installDir.Path("a.dat"), *c.before));
    }
    ScriptedWindowServices fresh;
    ScopedWindows scopedWindows(fresh);
    std::optional<std::string> seenWhileBoxOpen;
    // Reads the destination while the box is open: the old content must be back before the user is
    // asked, not just after Cancel. For the new-file row nullopt is also the starting value, so
    // the box count below is what proves that this ran.
    fresh.OnBox([&](const RecordedBox&) {
      seenWhileBoxOpen = ReadFileBytes(installDir.Path("a.dat"));
      return win32::kIdCancel;
    });
    FaultInjectingHost faults(NativeHost());
    faults.FailWrite(1, c.fault, c.bytes);
    ScopedHost scopedHost(faults);
    ScopedCurrentDirectory cwd(bundleDir.Root());
    const std::string destination = installDir.Root() + "a.dat";
    g_nChangeCount = 0;
    bool done = c.replace ? ApplyReplaceCommand(destination.c_str(), "a.dat")
                          : ApplyCopyCommand(destination.c_str(), "a.dat", installDir.Root().c_str());
    EXPECT_FALSE(done) << c.name;
    EXPECT_EQ(g_nChangeCount, 0) << c.name;
    EXPECT_EQ(seenWhileBoxOpen, c.before) << c.name;
    EXPECT_EQ(ReadFileBytes(installDir.Path("a.dat")), c.before) << c.name;
    EXPECT_EQ(ReadFileBytes(installDir.Path("Setup.log")), "") << c.name;
    ASSERT_EQ(fresh.Boxes().size(), 1u);
    // The closing newline makes the match exact, so "70" can't match the start of a longer code.
    EXPECT_NE(fresh.Boxes()[0].text.find(std::string("\nerrorcode:") + c.code + "\n"), std::string::npos)
        << c.name << ": " << fresh.Boxes()[0].text;
  }
}

TEST_F(CopyActions, RetryAfterAFailedWriteCreatesAndLogsOnce) {
  Bundle("a.dat", "content");
  FaultInjectingHost faults(NativeHost());
  // The fault hits the first write alone, so the attempt after Retry goes through. The failed
  // attempt must leave no count and no log line, or the totals below would be 2.
  faults.FailWrite(1, WriteFault::kDiskFull, 3);
  ScopedHost scoped(faults);
  windows.QueueAnswers({win32::kIdRetry});
  EXPECT_TRUE(Copy("a.dat"));
  EXPECT_EQ(InstalledFile("a.dat"), "content");
  EXPECT_EQ(g_nChangeCount, 1);
  EXPECT_EQ(InstalledFile("Setup.log"), LogLine("a.dat"));
  EXPECT_EQ(windows.Boxes().size(), 1u);
}

TEST_F(CopyActions, SecondCopyOfTheSameNewFileIsNotLoggedAgain) {
  Bundle("a.dat", "one");
  EXPECT_TRUE(Copy("a.dat"));
  // By now the destination exists, so the second copy overwrites it: the counter goes from 1 to 2
  // while the log keeps its single line.
  Bundle("a.dat", "two");
  EXPECT_TRUE(Copy("a.dat"));
  EXPECT_EQ(InstalledFile("a.dat"), "two");
  EXPECT_EQ(g_nChangeCount, 2);
  EXPECT_EQ(InstalledFile("Setup.log"), LogLine("a.dat"));
}

TEST_F(CopyActions, OverlongDestinationIsRefusedWithItsOwnCode) {
  Bundle("a.dat", "x");
  windows.QueueAnswers({win32::kIdCancel});
  // 300 characters on top of the folder exceed the classic Windows path limit of 260. The code
  // "ce" is 206 in decimal, the system's error for a file name that is too long. The command is
  // called directly because Copy would use the long name for the source as well.
  const std::string destination = install.Root() + std::string(300, 'n');
  ScopedCurrentDirectory cwd(bundle.Root());
  EXPECT_FALSE(ApplyCopyCommand(destination.c_str(), "a.dat", install.Root().c_str()));
  EXPECT_EQ(ShownCode(), "ce");
}

}  // namespace
}  // namespace mirelune::testing
