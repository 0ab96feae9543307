/*
 * These tests run a complete update against prepared folders and a scripted window layer that
 * records boxes, progress and close requests. Bundle supplies source files, Installed supplies
 * what is already at the destination, and List writes the commands; all of that must be in place
 * before Run. A run goes over the rows four times: passes 1 to 3 check sources, destinations and
 * archives, and pass 4 writes. Run gives 1 for a completed run and 0 for an aborted one, so most
 * tests pair that result with the closing box and the state of the files.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <gmock/gmock.h>

#include "engine/messages.h"
#include "engine/update_list.h"
#include "host/win32_constants.h"
#include "tests/engine/run_fixture.h"

namespace mirelune::testing {
namespace {

namespace text = messages;
using ::testing::ElementsAre;

class UpdateRun : public RunFixture {
 protected:
  // The box that ended the run: caption, text, owner and type.
  void ExpectLastBox(const char* caption, const char* message, uint32_t type) {
    ExpectLastBoxOf(windows, caption, message, type);
  }
  // The parameter hides the fixture's own windows, so tests that run several times can pass a
  // separate recorder for each run. One recorder must cover one run only, because exactly one
  // close request is expected.
  void ExpectLastBoxOf(const ScriptedWindowServices& windows, const char* caption, const char* message,
                       uint32_t type) {
    std::vector<RecordedBox> boxes = windows.Boxes();
    // Guards back() below. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, caption);
    EXPECT_EQ(boxes.back().text, message);
    EXPECT_EQ(boxes.back().type, type);
    EXPECT_EQ(boxes.back().owner, Owner());
    EXPECT_EQ(windows.CloseRequests(), 1);
    EXPECT_EQ(g_bUpdating.load(), 0);
  }
  void ExpectAbort(const char* message) {
    ExpectLastBox(text::kAbortCaption, message, win32::kMbOk | win32::kMbIconWarning);
  }
};

// The null entry must come first: it stands for a folder without a list, and the second entry then
// creates one whose lines hold no command.
TEST_F(UpdateRun, MissingOrUselessListAbortsBeforeAnyProgress) {
  for (const char* list : {static_cast<const char*>(nullptr), "; nothing here\n\nc\tlower\n"}) {
    if (list != nullptr) List(list);
    ScriptedWindowServices fresh;
    ScopedWindows scoped(fresh);
    EXPECT_EQ(Run(), 0u);
    ExpectLastBoxOf(fresh, text::kAbortCaption, text::kAbortList, win32::kMbOk | win32::kMbIconWarning);
    EXPECT_TRUE(fresh.ProgressMessages().empty());
    EXPECT_EQ(fresh.FolderReads(), 1);
  }
}

// Three of the four rows change something: new.dat is created, changed.dat and replaced.dat are
// overwritten, and same.dat already matches and is not counted. Setup.log keeps its old line and
// gains one for new.dat alone, so overwritten files are not logged.
TEST_F(UpdateRun, CompleteRunCreatesOverwritesAndLogs) {
  Bundle("new.dat", "new content");
  Bundle("changed.dat", "after");
  Bundle("same.dat", "same");
  Bundle("replaced.dat", "replacement");
  Installed("changed.dat", "before");
  Installed("same.dat", "same");
  Installed("replaced.dat", "old");
  Installed("Setup.log", "F\tC:\\game\\first.dat\r\n");
  List("C\tnew.dat\nC\tchanged.dat\nC\tsame.dat\nR\treplaced.dat\n");

  EXPECT_EQ(Run(), 1u);
  ExpectLastBox(text::kFinishedCaption, text::kFinishedWithChanges, win32::kMbOk);
  EXPECT_EQ(windows.Boxes().size(), 1u);
  EXPECT_EQ(InstalledFile("new.dat"), "new content");
  EXPECT_EQ(InstalledFile("changed.dat"), "after");
  EXPECT_EQ(InstalledFile("same.dat"), "same");
  EXPECT_EQ(InstalledFile("replaced.dat"), "replacement");
  EXPECT_EQ(g_nChangeCount, 3);
  EXPECT_EQ(InstalledFile("Setup.log"), "F\tC:\\game\\first.dat\r\nF\t" + install.Root() + "new.dat\r\n");
}

TEST_F(UpdateRun, AllUpToDateSaysSo) {
  Bundle("a.dat", "A");
  Installed("a.dat", "A");
  List("C\ta.dat\nR\ta.dat\n");
  EXPECT_EQ(Run(), 1u);
  ExpectLastBox(text::kFinishedCaption, text::kFinishedUpToDate, win32::kMbOk);
  EXPECT_EQ(g_nChangeCount, 0);
}

// The P row names a pack that does not exist, and the run still completes: such a row is neither
// checked as a source nor counted as a change. No pack may remain current afterwards.
TEST_F(UpdateRun, ListOfSwitchesAndPacksOnlyWritesNothing) {
  List("E\nN\nP\nP\tnowhere.pak\n");
  EXPECT_EQ(Run(), 1u);
  ExpectLastBox(text::kFinishedCaption, text::kFinishedUpToDate, win32::kMbOk);
  EXPECT_EQ(g_pCurrentPack, nullptr);
}

struct ProgressCase {
  int rows;
  std::vector<std::pair<size_t, int>> expected;  // (index among the PBM_SETPOS messages, position)
};

// Row r of pass p, both counted from 0, gives 1000 * p + 1000 / rows * r, cut to an integer, at
// index 1 + rows * p + r. With 4 rows, index 8 is the last row of pass 2: 1000 + 250 * 3 = 1750.
TEST_F(UpdateRun, ProgressFollowsTheRowsOfEachPass) {
  // Index 0 is the bar's preparation; then one position per row and pass; then 4000.
  const ProgressCase cases[] = {
      {1, {{1, 0}, {2, 1000}, {3, 2000}, {4, 3000}, {5, 4000}}},
      {4, {{1, 0}, {2, 250}, {3, 500}, {4, 750}, {5, 1000}, {8, 1750}, {12, 2750}, {16, 3750}, {17, 4000}}},
      // 1000.0 / 38 * 19 lies just below 500 in double precision.
      {38, {{20, 499}, {38, 973}, {58, 1499}, {96, 2499}, {134, 3499}, {153, 4000}}},
  };
  for (const ProgressCase& c : cases) {
    std::string list;
    for (int i = 0; i < c.rows; ++i) list += "E\n";
    List(list);
    ScriptedWindowServices fresh;
    ScopedWindows scoped(fresh);
    // A new recorder does not have the folder text the fixture gave its own, so it must be set
    // before Run.
    fresh.SetFolderText(install.Root());
    ASSERT_EQ(Run(), 1u);
    std::vector<int> positions = fresh.ProgressPositions();
    // Four passes over the rows plus the preparation and the final 4000: 4 rows make 18 positions.
    ASSERT_EQ(positions.size(), static_cast<size_t>(4 * c.rows + 2)) << c.rows;
    EXPECT_EQ(positions[0], 0);
    for (auto [index, position] : c.expected) EXPECT_EQ(positions[index], position) << c.rows << " rows, #" << index;
    std::vector<RecordedProgress> messages = fresh.ProgressMessages();
    EXPECT_EQ(messages[0].message, win32::kPbmSetRange);
    EXPECT_EQ(messages[0].wParam, 0u);
    // PBM_SETRANGE carries the minimum in the low word and the maximum in the high word, so this
    // is 0 to 4000, 1000 for each pass.
    EXPECT_EQ(messages[0].lParam, 4000 << 16);
    EXPECT_EQ(messages[2].message, win32::kPbmSetStep);
    EXPECT_EQ(messages[2].wParam, 1u);
  }
}

// The two positions are the preparation's 0 and the first row's 0. The second row would report
// 500, but a row is checked before its position is sent.
TEST_F(UpdateRun, MissingSourceAbortsBeforeAnythingIsWritten) {
  Bundle("a.dat", "A");
  List("C\ta.dat\nC\tmissing.dat\n");
  EXPECT_EQ(Run(), 0u);
  ExpectAbort(text::kAbortSource);
  EXPECT_FALSE(InstalledFile("a.dat").has_value());
  // Progress of pass 1 stops at the failing row.
  EXPECT_THAT(windows.ProgressPositions(), ElementsAre(0, 0));
}

TEST_F(UpdateRun, SourceThatIsOnlyAFolderIsNotPresent) {
  ASSERT_TRUE(MakeDirectory(bundle.Path("folder")));
  List("C\tfolder\n");
  EXPECT_EQ(Run(), 0u);
  ExpectAbort(text::kAbortSource);
}

// Calls the presence check directly. A pattern matches regardless of case, but folders do not
// count: patchdir.* finds only a folder and therefore fails, as does a path through a missing
// folder.
TEST_F(UpdateRun, WildcardSourcePassesWhenAFileMatches) {
  Bundle("patch01.dat", "x");
  ASSERT_TRUE(MakeDirectory(bundle.Path("patchdir.dat")));
  EXPECT_TRUE(IsFilePresent(bundle.Path("PATCH*.DAT").c_str()));
  EXPECT_TRUE(IsFilePresent(bundle.Path("patch0?.dat").c_str()));
  EXPECT_FALSE(IsFilePresent(bundle.Path("patchdir.*").c_str()));
  EXPECT_FALSE(IsFilePresent(bundle.Path("none*.dat").c_str()));
  EXPECT_FALSE(IsFilePresent(bundle.Path("nofolder\\a.dat").c_str()));
}

// The C row would create the very file the R row needs, but pass 2 ends before pass 4 writes
// anything, so an earlier row cannot satisfy a later one.
TEST_F(UpdateRun, MissingReplaceDestinationAbortsInPass2ButCopyMayCreate) {
  Bundle("a.dat", "A");
  List("C\ta.dat\nR\ta.dat\n");
  EXPECT_EQ(Run(), 0u);
  ExpectAbort(text::kAbortDestination);
  EXPECT_FALSE(InstalledFile("a.dat").has_value());
}

TEST_F(UpdateRun, MissingArchiveOfInsertRowAbortsInPass2) {
  Bundle("e.bin", "E");
  List("I\tdata.pak\te.bin\n");
  EXPECT_EQ(Run(), 0u);
  ExpectAbort(text::kAbortDestination);
}

// Covers an archive that is too short, one with other leading bytes and an empty one. Each exists,
// so pass 2 accepts it and only the look at its content in pass 3 stops the run, before the C row
// is written.
TEST_F(UpdateRun, ArchiveWithoutMagicAbortsInPass3) {
  Bundle("e.bin", "E");
  Bundle("a.dat", "A");
  for (const char* archive : {"HRV00", "HRV002 and more", ""}) {
    Installed("data.pak", archive);
    List("C\ta.dat\nI\tdata.pak\te.bin\n");
    ScriptedWindowServices fresh;
    ScopedWindows scoped(fresh);
    fresh.SetFolderText(install.Root());
    EXPECT_EQ(Run(), 0u) << archive;
    ASSERT_EQ(fresh.Boxes().size(), 1u);
    EXPECT_EQ(fresh.Boxes()[0].text, text::kAbortDamaged);
    EXPECT_FALSE(InstalledFile("a.dat").has_value());
  }
}

// Neither destination exists. Had the N row lasted to the end, pass 2 would let b.dat through and
// the failure would first show as a copy error in pass 4.
TEST_F(UpdateRun, ChecksSwitchedOffByNAndOnAgainByE) {
  Bundle("a.dat", "A");
  Bundle("b.dat", "B");
  // The N row exempts the first R row; the E row restores the check for the second.
  List("N\nR\ta.dat\nE\nR\tb.dat\n");
  EXPECT_EQ(Run(), 0u);
  ExpectAbort(text::kAbortDestination);
}

// If the switch carried over from pass 1 into pass 2, the R row would be exempt there and the run
// would not end with the destination text.
TEST_F(UpdateRun, NAsLastRowChangesNothingAndEachPassStartsChecking) {
  Bundle("a.dat", "A");
  List("R\ta.dat\nN\n");
  EXPECT_EQ(Run(), 0u);
  ExpectAbort(text::kAbortDestination);
}

TEST_F(UpdateRun, ExemptedReplaceStillRunsInPass4AndCancelAbortsWithWriteText) {
  Bundle("a.dat", "A");
  Bundle("b.dat", "B");
  List("C\tb.dat\nN\nR\ta.dat\n");
  // Answers the copy error box, the first of the two; the second is the box that ends the run.
  windows.QueueAnswers({win32::kIdCancel});
  EXPECT_EQ(Run(), 0u);
  std::vector<RecordedBox> boxes = windows.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, text::kCopyErrorCaption);
  EXPECT_EQ(boxes[0].owner, nullptr);
  // Error 2 is ERROR_FILE_NOT_FOUND: the exempted R row reaches pass 4 although its destination is
  // missing, and replacing does not create it.
  EXPECT_NE(boxes[0].text.find("filename:" + install.Root() + "a.dat\nerrorcode:2\n"), std::string::npos)
      << boxes[0].text;
  ExpectAbort(text::kAbortWrite);
  // The row written before the failure stays written and counted.
  EXPECT_EQ(InstalledFile("b.dat"), "B");
  EXPECT_EQ(g_nChangeCount, 1);
}

TEST_F(UpdateRun, RetryAfterTheCauseIsRemovedGoesOn) {
  Bundle("a.dat", "A");
  List("N\nR\ta.dat\n");
  int retries = 0;
  // The first retry finds the destination still missing and brings up a second box. Only then is
  // the file installed, so the second retry succeeds, which gives exactly two boxes.
  windows.OnBox([&](const RecordedBox& box) {
    if (box.caption != text::kCopyErrorCaption) return 0;
    if (++retries == 2) Installed("a.dat", "old");
    return win32::kIdRetry;
  });
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(retries, 2);
  EXPECT_EQ(InstalledFile("a.dat"), "A");
  ExpectLastBox(text::kFinishedCaption, text::kFinishedWithChanges, win32::kMbOk);
}

// With a single row, 2000 is the one position pass 3 sends and 3000 would be that of pass 4. The
// last position staying at 2000 shows that the stop took effect before the row was handled.
TEST_F(UpdateRun, StopConfirmedBeforePass4WritesNothing) {
  Bundle("a.dat", "A");
  List("C\ta.dat\n");
  // The stop arrives while pass 3 still runs; passes 1 to 3 never look at it.
  windows.OnProgress([](const RecordedProgress& p) {
    if (p.message == win32::kPbmSetPos && p.wParam == 2000) g_updateThread.m_bStop = 1;
  });
  EXPECT_EQ(Run(), 0u);
  ExpectAbort(text::kAbortUserStop);
  EXPECT_FALSE(InstalledFile("a.dat").has_value());
  EXPECT_EQ(windows.ProgressPositions().back(), 2000);
}

TEST_F(UpdateRun, PauseHoldsPass4UntilTheEventIsSetAgain) {
  Bundle("a.dat", "A");
  List("C\ta.dat\n");
  std::atomic<bool> released{false};
  std::atomic<bool> wroteWhilePaused{false};
  std::thread resumer;
  windows.OnProgress([&](const RecordedProgress& p) {
    if (p.message != win32::kPbmSetPos) return;
    // With one row this position comes once, so the thread is started once; assigning to a thread
    // that is still joinable would terminate the program.
    if (p.wParam == 2000) {
      // As the dialog does while its stop confirmation is open.
      Host().ResetEvent(g_hPauseEvent.load());
      resumer = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Must be set before the event: in the other order the run could wake and report 3000
        // while the flag is still false, and the test would fail wrongly.
        released = true;
        Host().SetEvent(g_hPauseEvent.load());
      });
    }
    if (p.wParam >= 3000 && !released) wroteWhilePaused = true;
  });
  EXPECT_EQ(Run(), 1u);
  // The thread uses the locals above by reference and must end before they do; destroying it
  // unjoined would also terminate the program.
  resumer.join();
  EXPECT_FALSE(wroteWhilePaused);
  EXPECT_EQ(InstalledFile("a.dat"), "A");
}

// The position 3000 is sent once the only row has been written. No further row follows at which
// the stop would be noticed, so the run ends as finished.
TEST_F(UpdateRun, StopAfterTheLastRowStillCompletes) {
  Bundle("a.dat", "A");
  List("C\ta.dat\n");
  windows.OnProgress([](const RecordedProgress& p) {
    if (p.message == win32::kPbmSetPos && p.wParam == 3000) g_updateThread.m_bStop = 1;
  });
  EXPECT_EQ(Run(), 1u);
  ExpectLastBox(text::kFinishedCaption, text::kFinishedWithChanges, win32::kMbOk);
}

// The root must be shorter than 256 bytes, since the unsigned subtraction would wrap otherwise.
// The source exists under the long name, so pass 1 succeeds and the refusal comes from the
// destination check, ahead of the valid first row's write.
TEST_F(UpdateRun, OverlongDestinationIsRefusedBeforeAnyWrite) {
  Bundle("a.dat", "A");
  const std::string longName(256 - install.Root().size(), 'n');  // folder + name = 256 bytes
  Bundle(longName, "L");
  List("C\ta.dat\nC\t" + longName + "\n");
  EXPECT_EQ(Run(), 0u);
  ExpectAbort(text::kAbortDestination);
  EXPECT_FALSE(InstalledFile("a.dat").has_value());
}

// The close request is still made once, and its failure does not turn a completed run into an
// aborted one.
TEST_F(UpdateRun, CloseRequestToAWindowThatIsGoneChangesNothing) {
  windows.SetWindowGone(true);
  List("E\n");
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(windows.CloseRequests(), 1);
}

}  // namespace
}  // namespace mirelune::testing
