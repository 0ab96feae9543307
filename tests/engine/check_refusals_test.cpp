// Rows that the checking passes refuse before anything is written: paths that
// leave their folder, and destination archives that the insertion could not
// read. Each run takes place in a small world: the install folder "game", the
// bundle "bundle" and a folder "outside" beside them that a hostile bundle
// would aim at. Nothing in any of them may change.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "archive/pack_file.h"
#include "engine/messages.h"
#include "engine/run_state.h"
#include "engine/update_run.h"
#include "host/win32_constants.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/forwarding_host.h"
#include "tests/support/pack_builder.h"
#include "tests/support/recording_run_notes.h"
#include "tests/support/scripted_window_services.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace text = messages;
namespace w = win32;
using P = archive::PathProblem;

// Builds the world afresh for each test, points the engine's globals and the window and notes
// services at it, and runs update lists through the real thread procedure. Tests then compare the
// files, the last box and the recorded refusals with what they expect.
class CheckRefusals : public ::testing::Test {
 protected:
  CheckRefusals() : scopedWindows_(windows_), scopedNotes_(notes_) {
    // These globals outlive a test, so each one starts from a known state: no stop request, no
    // changes counted and no pack open.
    g_bUpdating = 0;
    g_nChangeCount = 0;
    g_pCurrentPack.reset();
    g_updateThread.m_bStop = 0;
    g_hUpdateDlg = reinterpret_cast<WindowHandle>(&ownerTag_);
    // The root path ends in a separator, and its last character is reused so that folder_ ends in
    // the same one. Destination names can then be appended to folder_ directly.
    const char separator = world_.Root().back();
    folder_ = world_.Path("game") + separator;
    windows_.SetFolderText(folder_);
    for (const char* name : {"game", "game\\data", "bundle", "bundle\\data", "outside"}) {
      // EXPECT and not ASSERT, because the return inside ASSERT does not compile in a constructor.
      EXPECT_TRUE(MakeDirectory(world_.Path(name))) << name;
    }
    Put("game\\readme.txt", "installed readme");
    Put("game\\data\\a.dat", "installed a");
    Put("game\\Setup.log", "F\tC:\\game\\first.dat\r\n");
    // The regular target of the insert rows: a readable archive whose one entry, ending.txt, a row
    // can replace.
    EXPECT_TRUE(PackBuilder().Add("ending.txt", "old ending").WriteTo(world_.Path("game\\data\\script.hrv")));
    Put("outside\\victim.txt", "victim");
    Put("outside\\secret.txt", "secret");
    // The targets outside really exist and are readable, so a row that names them is refused for
    // its path and not because something is missing.
    EXPECT_TRUE(PackBuilder().Add("entry", "outside entry").WriteTo(world_.Path("outside\\other.hrv")));
    EXPECT_TRUE(PackBuilder().Add("readme.txt", "from outside pack").WriteTo(world_.Path("outside\\evil.hrv")));
    Put("bundle\\src.bin", "new content");
    Put("bundle\\readme.txt", "new readme");
    Put("bundle\\new.dat", "new file");
    Put("bundle\\data\\a.dat", "new a");
    // The first entry's own name climbs out of the folder. A copy row that spells the same name
    // would find its source in this pack, which leaves the path check as the only reason to refuse
    // it.
    EXPECT_TRUE(PackBuilder()
                    .Add("..\\outside\\victim.txt", "overwritten")
                    .Add("readme.txt", "from pack")
                    .WriteTo(world_.Path("bundle\\evil.hrv")));
  }
  ~CheckRefusals() override {
    // The destructor body runs before the members are destroyed, so the current pack is let go
    // while the world's folder still exists.
    g_pCurrentPack.reset();
    g_hUpdateDlg = nullptr;
  }

  void Put(const std::string& relative, const std::string& bytes) {
    EXPECT_TRUE(WriteFileBytes(world_.Path(relative), bytes)) << relative;
  }
  // Writes the list into the bundle and runs the thread procedure on the test's own thread. The
  // result is 1 for a finished run and 0 for one that was broken off.
  unsigned Run(const std::string& list) {
    Put("bundle\\UpDate.lst", list);
    // Rows name their sources relative to the current directory, so it has to be the bundle during
    // the run; destinations come from the folder text given to the window.
    ScopedCurrentDirectory cwd(world_.Path("bundle"));
    return UpdateThreadProc(&g_updateThread);
  }
  // Every file of the world but the list, which each run writes anew.
  std::map<std::string, std::string> World() const {
    std::map<std::string, std::string> files = SnapshotFiles(world_.Root());
    // Snapshot keys are relative to the root and use forward slashes, unlike the backslashes given
    // to Path.
    files.erase("bundle/UpDate.lst");
    return files;
  }
  std::string LastBoxText() const {
    std::vector<RecordedBox> boxes = windows_.Boxes();
    // The placeholder makes a run without a box fail the text comparison instead of calling back()
    // on an empty vector.
    return boxes.empty() ? "(no box)" : boxes.back().text;
  }

  TempDir world_;
  std::string folder_;
  ScriptedWindowServices windows_;
  RecordingRunNotes notes_;

 private:
  // Only its address is used, as a window handle that is not null.
  int ownerTag_ = 0;
  // Declared after windows_ and notes_, which they refer to: members are built in this order and
  // destroyed in reverse, so the scopes end before the objects they installed.
  ScopedWindows scopedWindows_;
  ScopedRunNotes scopedNotes_;
};

// A hostile list against the whole run: refused in the checks, nothing
// written anywhere, and the note names the row and the reason.
TEST_F(CheckRefusals, PathsThatLeaveTheirFolderAreRefusedBeforeAnyWrite) {
  const struct {
    const char* what;
    const char* list;
    const char* abort;
    // Counted from 0 over all rows of the list, N and P rows included: in the first case C, P, C
    // the refused copy is row 2.
    int row;
    CheckFault fault;
    P problem;
  } cases[] = {
      {"a pack entry aimed outside the install folder", "C\treadme.txt\nP\tevil.hrv\nC\t..\\outside\\victim.txt\n",
       text::kAbortSource, 2, CheckFault::kSourceOutside, P::kParentComponent},
      {"the same with forward slashes", "P\tevil.hrv\nC\tdata/../../outside/victim.txt\n", text::kAbortSource, 1,
       CheckFault::kSourceOutside, P::kParentComponent},
      {"an archive outside the install folder", "C\treadme.txt\nI\t..\\outside\\other.hrv\tsrc.bin\tentry\n",
       text::kAbortDestination, 1, CheckFault::kDestinationOutside, P::kParentComponent},
      {"checks switched off do not let it through", "N\nI\t..\\outside\\other.hrv\tsrc.bin\n",
       text::kAbortDestination, 1, CheckFault::kDestinationOutside, P::kParentComponent},
      {"a source outside the bundle", "I\tdata\\script.hrv\t..\\outside\\secret.txt\tstolen.txt\n",
       text::kAbortSource, 0, CheckFault::kSourceOutside, P::kParentComponent},
      {"a pack outside the bundle", "P\t..\\outside\\evil.hrv\nC\treadme.txt\n", text::kAbortSource, 0,
       CheckFault::kSourceOutside, P::kParentComponent},
      {"a climb back into the install folder", "C\treadme.txt\nR\t..\\game\\readme.txt\n", text::kAbortSource, 1,
       CheckFault::kSourceOutside, P::kParentComponent},
      {"a wildcard replace", "C\treadme.txt\nR\tdata\\*.dat\n", text::kAbortSource, 1, CheckFault::kSourceOutside,
       P::kWildcard},
      {"a wildcard archive", "I\tdata\\*.hrv\tsrc.bin\n", text::kAbortDestination, 0,
       CheckFault::kDestinationOutside, P::kWildcard},
      {"a rooted archive", "I\t\\outside\\other.hrv\tsrc.bin\n", text::kAbortDestination, 0,
       CheckFault::kDestinationOutside, P::kRooted},
      {"a rooted source", "C\t/etc/hostname\n", text::kAbortSource, 0, CheckFault::kSourceOutside, P::kRooted},
      {"a drive", "N\nI\tC:\\outside\\other.hrv\tsrc.bin\n", text::kAbortDestination, 1,
       CheckFault::kDestinationOutside, P::kDrive},
      {"a UNC share", "I\t\\\\server\\share\\other.hrv\tsrc.bin\n", text::kAbortDestination, 0,
       CheckFault::kDestinationOutside, P::kUncOrDevice},
      {"a device path as pack", "P\t\\\\?\\C:\\evil.hrv\nC\treadme.txt\n", text::kAbortSource, 0,
       CheckFault::kSourceOutside, P::kUncOrDevice},
      {"a device name", "C\treadme.txt\nC\tdata\\nul\n", text::kAbortSource, 1, CheckFault::kSourceOutside,
       P::kReservedDeviceName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one world, which works because each of them must leave it as it was. Boxes
    // and notes pile up across cases, so their counts are taken here and compared as differences.
    const std::map<std::string, std::string> before = World();
    const size_t boxesBefore = windows_.Boxes().size();
    const size_t notesBefore = notes_.Refusals().size();
    EXPECT_EQ(Run(c.list), 0u);
    // Exactly one box: the run says why it stops and asks nothing.
    EXPECT_EQ(windows_.Boxes().size(), boxesBefore + 1);
    EXPECT_EQ(LastBoxText(), c.abort);
    EXPECT_EQ(World(), before);
    EXPECT_EQ(g_nChangeCount, 0);
    std::vector<CheckResult> refusals = notes_.Refusals();
    // ASSERT, because back() below needs at least one refusal.
    ASSERT_EQ(refusals.size(), notesBefore + 1);
    const CheckResult& refusal = refusals.back();
    // Source paths are judged in pass 1 and destination archives in pass 2. The comparison is
    // between pointers, so a table row has to name the constant itself and not repeat its text.
    EXPECT_EQ(refusal.pass, c.abort == text::kAbortSource ? 1 : 2);
    EXPECT_EQ(refusal.row, c.row);
    EXPECT_EQ(refusal.fault, c.fault);
    EXPECT_EQ(refusal.pathProblem, c.problem);
  }
}

// The counterpart to the refusals: unusual spellings that stay inside must not be turned away, and
// must reach the files they name.
TEST_F(CheckRefusals, PathsThatStayInsideStillRun) {
  // Japanese names whose second byte is 0x5C, "." components and doubled
  // separators all name files inside; the Setup.log line keeps field 1.
  ASSERT_TRUE(MakeDirectory(world_.Path("bundle\\\x95\x5C")));
  ASSERT_TRUE(MakeDirectory(world_.Path("game\\\x95\x5C")));
  // The bytes 95 5C are one character, the next 5C is the separator, and 83 5C is again one
  // character. Splitting at every 5C would look for other folders.
  Put("bundle\\\x95\x5C\\\x83\x5C.dat", "so");
  // One run mixes the three spellings: double-byte names, a dot component with a doubled
  // separator, and forward slashes in the archive's path.
  EXPECT_EQ(Run("C\t\x95\x5C\\\x83\x5C.dat\nC\t.\\data\\\\a.dat\nI\tdata/script.hrv\tsrc.bin\tending.txt\n"), 1u);
  EXPECT_EQ(LastBoxText(), text::kFinishedWithChanges);
  EXPECT_TRUE(notes_.Refusals().empty());
  EXPECT_EQ(ReadFileBytes(world_.Path("game\\\x95\x5C\\\x83\x5C.dat")), "so");
  EXPECT_EQ(ReadFileBytes(world_.Path("game\\data\\a.dat")), "new a");
}

// Archives that begin with "HRV001" but whose header or index the insertion
// could not read: refused in pass 3, before the loose files and Setup.log of
// the rows before them are written.
TEST_F(CheckRefusals, DamagedArchivesAreRefusedInPass3) {
  const PackBuilder pack = PackBuilder().Add("ending.txt", "old ending");
  const std::string good = pack.Build().bytes;
  // The offsets below are derived from the sound file's length: length + 100 starts past the end,
  // while length - 10 starts inside but leaves only ten bytes for the index.
  const uint32_t length = static_cast<uint32_t>(good.size());
  const auto with = [&](auto change) {
    // Works on a copy, so the override of one case does not carry over into the next.
    PackBuilder damaged = pack;
    change(damaged);
    return damaged.Build().bytes;
  };
  const struct {
    const char* what;
    std::string bytes;
    // Files without the six magic bytes are kArchiveNotHrv with error 0. With the magic, a header
    // cut to 23 bytes is kErrorBadFormat, and an index that does not fit the file is
    // kErrorFileCorrupt.
    CheckFault fault;  // kNone: the archive is sound and the run completes
    uint32_t error;
  } cases[] = {
      {"index offset past the end", with([&](PackBuilder& b) { b.OverrideIndexOffset(length + 100); }),
       CheckFault::kArchiveDamaged, w::kErrorFileCorrupt},
      {"index offset 0xFFFFFFF0", with([](PackBuilder& b) { b.OverrideIndexOffset(0xFFFFFFF0); }),
       CheckFault::kArchiveDamaged, w::kErrorFileCorrupt},
      {"index size 0xFFFFFFFF", with([](PackBuilder& b) { b.OverrideIndexSize(0xFFFFFFFF); }),
       CheckFault::kArchiveDamaged, w::kErrorFileCorrupt},
      {"index running past the end", with([&](PackBuilder& b) { b.OverrideIndexOffset(length - 10); }),
       CheckFault::kArchiveDamaged, w::kErrorFileCorrupt},
      {"index over the header", with([](PackBuilder& b) { b.OverrideIndexOffset(4); }),
       CheckFault::kArchiveDamaged, w::kErrorFileCorrupt},
      {"the magic alone", "HRV001", CheckFault::kArchiveDamaged, w::kErrorBadFormat},
      {"a header one byte short", good.substr(0, 23), CheckFault::kArchiveDamaged, w::kErrorBadFormat},
      {"no magic", "HRV002" + good.substr(6), CheckFault::kArchiveNotHrv, 0},
      {"five bytes", "HRV00", CheckFault::kArchiveNotHrv, 0},
      // Sound: an empty index needs no bytes wherever it points, and a partial
      // record after the whole ones is ignored.
      {"an empty index anywhere", PackBuilder().OverrideIndexOffset(0xFFFFFFF0).Build().bytes, CheckFault::kNone, 0},
      {"a partial record", PackBuilder().Add("ending.txt", "old").SetIndexTail("12345").Build().bytes,
       CheckFault::kNone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The archive and Setup.log are put back for each case, because the sound cases complete their
    // run and change files.
    Put("game\\data\\script.hrv", c.bytes);
    Put("game\\Setup.log", "F\tC:\\game\\first.dat\r\n");
    // A sound case leaves new.dat installed. The result is ignored, since in the other rounds
    // there is nothing to delete.
    NativeHost().DeleteFileA(world_.Path("game\\new.dat").c_str());
    // Taken after the files are reset, so the readme.txt that a sound case replaced does not count
    // as a change here.
    const std::map<std::string, std::string> before = World();
    const size_t notesBefore = notes_.Refusals().size();
    // Two copy rows stand before the insertion. If their files were written before the archive was
    // checked, new.dat would show up in the comparison with the snapshot.
    const unsigned result = Run("C\tnew.dat\nC\treadme.txt\nI\tdata\\script.hrv\tsrc.bin\tending.txt\n");
    if (c.fault == CheckFault::kNone) {
      EXPECT_EQ(result, 1u);
      EXPECT_EQ(LastBoxText(), text::kFinishedWithChanges);
      // Sound archives have nothing to refuse, so the checks on notes and unchanged files below do
      // not apply.
      continue;
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(LastBoxText(), text::kAbortDamaged);
    EXPECT_EQ(World(), before);
    std::vector<CheckResult> refusals = notes_.Refusals();
    ASSERT_EQ(refusals.size(), notesBefore + 1);
    EXPECT_EQ(refusals.back().pass, 3);
    // The insertion is the third row, counted from 0; the two copy rows before it passed.
    EXPECT_EQ(refusals.back().row, 2);
    EXPECT_EQ(refusals.back().fault, c.fault);
    EXPECT_EQ(refusals.back().systemError, c.error);
  }
}

// An N row lifts the check of the archive's content, though not that of its path, as the refused
// cases with N above show. The six-byte file therefore gets as far as the insertion.
TEST_F(CheckRefusals, ADamagedArchiveExemptedByNIsLeftToTheWriteWhichTouchesNothing) {
  Put("game\\data\\script.hrv", "HRV001");
  // The failed write brings up a box that needs an answer. Cancel ends the run, and the abort text
  // asserted below is the box that follows.
  windows_.QueueAnswers({w::kIdCancel});
  EXPECT_EQ(Run("N\nI\tdata\\script.hrv\tsrc.bin\tending.txt\n"), 0u);
  EXPECT_EQ(LastBoxText(), text::kAbortWrite);
  EXPECT_EQ(ReadFileBytes(world_.Path("game\\data\\script.hrv")), "HRV001");
  // The checks themselves refused nothing; the run ended in the writing.
  EXPECT_TRUE(notes_.Refusals().empty());
}

TEST_F(CheckRefusals, AnArchiveHeldByAnotherProgramSaysWhy) {
  // Share mode 0 admits no second open, so the run's own attempt gets a sharing violation while
  // this handle lives.
  HostHandle lock = NativeHost().CreateFileA(world_.Path("game\\data\\script.hrv").c_str(),
                                             w::kGenericRead | w::kGenericWrite, 0, w::kOpenExisting,
                                             w::kFileAttributeNormal);
  ASSERT_NE(lock, InvalidHandle());
  EXPECT_EQ(Run("C\tnew.dat\nI\tdata\\script.hrv\tsrc.bin\n"), 0u);
  // Closed before the assertions, so that an ASSERT that returns early cannot leave the archive
  // locked.
  NativeHost().CloseHandle(lock);
  // The box text is the same as for a damaged archive; only the fault and system error in the note
  // tell the two apart.
  EXPECT_EQ(LastBoxText(), text::kAbortDamaged);
  std::vector<CheckResult> refusals = notes_.Refusals();
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].fault, CheckFault::kArchiveNotOpened);
  EXPECT_EQ(refusals[0].systemError, w::kErrorSharingViolation);
  // The copy row before the archive had passed, yet it must not have been carried out.
  EXPECT_FALSE(FileExists(world_.Path("game\\new.dat")));
}

// Counts the existence questions of the checks, by path: each look for a
// file that a path names plainly begins with the host's own question.
class AskCountingHost : public ForwardingHost {
 public:
  AskCountingHost() : ForwardingHost(NativeHost()) {}
  bool SeesFileAt(const char* path) override {
    // Counted before forwarding, so a look that finds nothing counts too. The key is the path as
    // spelled, which keeps the installed and the bundled data\a.dat apart.
    ++asks[path];
    return ForwardingHost::SeesFileAt(path);
  }
  std::map<std::string, int> asks;
};

// Nothing is written while the checks run, so a path found once is not
// looked for again; a source that a pack holds says nothing of the loose
// file of that name, which is still looked for when a later row needs it.
TEST_F(CheckRefusals, EachPathIsLookedForOnceInAPass) {
  AskCountingHost host;
  ScopedHost scoped(host);
  // Each R row needs both the installed and the bundled data\a.dat, and the archive and src.bin
  // also recur, so a repeated look would push a count to 2.
  EXPECT_EQ(Run("R\tdata\\a.dat\nR\tdata\\a.dat\n"
                "I\tdata\\script.hrv\tsrc.bin\tone.txt\nI\tdata\\script.hrv\tsrc.bin\ttwo.txt\n"
                "I\tdata\\script.hrv\tnew.dat\tthree.txt\n"),
            1u);
  EXPECT_EQ(LastBoxText(), text::kFinishedWithChanges);
  for (const std::string& path : {folder_ + "data\\a.dat", folder_ + "data\\script.hrv", std::string("data\\a.dat"),
                                  std::string("src.bin"), std::string("new.dat")}) {
    // A path that was never asked about reads as 0 here, so both a missing and a repeated look
    // fail.
    EXPECT_EQ(host.asks[path], 1) << path;
  }
  CPackFile archive(world_.Path("game\\data\\script.hrv").c_str());
  // Asking once must not cost a row its work: one.txt and two.txt share the source src.bin, and
  // both have to arrive with its content.
  for (const auto& [entry, bytes] : std::map<std::string, std::string>{{"one.txt", "new content"},
                                                                       {"two.txt", "new content"},
                                                                       {"three.txt", "new file"}}) {
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    ASSERT_TRUE(archive.ReadEntry(entry.c_str(), data, size)) << entry;
    // Built with the size that ReadEntry reports, so the data needs no terminating null.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), size), bytes) << entry;
  }

  ASSERT_TRUE(PackBuilder().Add("only.txt", "packed").WriteTo(world_.Path("bundle\\only.hrv")));
  // Row 1 finds only.txt in the pack. Row 2 names no pack, so row 3 needs a loose only.txt, which
  // does not exist; remembering row 1's answer by name alone would let row 3 through.
  EXPECT_EQ(Run("P\tonly.hrv\nC\tonly.txt\nP\t\nC\tonly.txt\n"), 0u);
  EXPECT_EQ(LastBoxText(), text::kAbortSource);
  std::vector<CheckResult> refusals = notes_.Refusals();
  // The first run left no refusal behind, so the only one belongs to this run.
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].row, 3);
  EXPECT_EQ(refusals[0].fault, CheckFault::kSourceMissing);
  // Row 1 was valid by itself but is not carried out either, since the refusal comes before any
  // copying.
  EXPECT_FALSE(FileExists(world_.Path("game\\only.txt")));
}

}  // namespace
}  // namespace mirelune::testing
