// The writing pass's journal on the real host: written before the first write,
// gone after the run, and put to use by the next run when a run is cut off.
// The crash-state sweep (crash_state_sweep_test.cpp) explores every point and
// every order of writes in memory; these tests take the real files.

#include <gtest/gtest.h>

#include <map>

#include "engine/journal_format.h"
#include "engine/journal_recovery.h"
#include "engine/messages.h"
#include "engine/run_notes.h"
#include "host/win32_constants.h"
#include "tests/engine/run_fixture.h"
#include "tests/support/pack_builder.h"

namespace mirelune::testing {
namespace {

namespace text = messages;
using Snapshot = std::map<std::string, std::string>;

class JournalNotes final : public RunNotes {
 public:
  void CheckRefused(const CheckResult&, const std::string&) override {}
  void InstallLogNotWritten(const std::string&, const std::string&, uint32_t) override {}
  void JournalFound(const RecoveryReport& report, bool recovered) override {
    reports.push_back(report);
    recoveredFlags.push_back(recovered);
  }
  std::vector<RecoveryReport> reports;
  std::vector<bool> recoveredFlags;
};

class RunJournal : public RunFixture {
 protected:
  std::string JournalPath() const { return install.Path(journal::kJournalName); }
  Snapshot Install() const { return SnapshotFiles(install.Root()); }
  // Puts the install folder back to a snapshot: its files and nothing else.
  void PutBack(const Snapshot& snapshot) {
    for (const auto& [path, bytes] : Install()) {
      if (snapshot.count(path) == 0) {
        ASSERT_TRUE(NativeHost().DeleteFileA(install.Path(path).c_str())) << path;
      }
    }
    for (const auto& [path, bytes] : snapshot) ASSERT_TRUE(WriteFileBytes(install.Path(path), bytes)) << path;
  }
  unsigned QuietRun() {
    ScriptedWindowServices quiet;
    ScopedWindows scoped(quiet);
    quiet.SetFolderText(install.Root());
    g_nChangeCount = 0;
    const unsigned result = Run();
    lastBoxes = quiet.Boxes();
    return result;
  }

  // An install folder and a list whose writing pass redirects and adds
  // entries, creates files and overwrites one.
  void PrepareBundle() {
    Installed("game.pak", PackBuilder().Add("a.bin", "old a").Add("b.bin", "old b").Build().bytes);
    Installed("data.pak", PackBuilder().Add("x.bin", "old x").Build().bytes);
    Installed("Setup.log", "F\tC:\\old.dat\r\n\x1A");
    Installed("existing.dat", "old");
    Bundle("a.bin", "new a, longer");
    Bundle("c.bin", "new c");
    Bundle("x.bin", "new x");
    Bundle("y.bin", "new y");
    Bundle("new1.dat", "first new file");
    Bundle("new2.dat", "second new file");
    Bundle("existing.dat", "new");
    List("I\tgame.pak\ta.bin\nC\tnew1.dat\nI\tgame.pak\tc.bin\nI\tdata.pak\tx.bin\nC\texisting.dat\n"
         "I\tdata.pak\ty.bin\nC\tnew2.dat\nI\tgame.pak\tc.bin\tC.BIN\n");
  }

  static std::string BundledPack() { return PackBuilder().Add("aaa", "other first").Add("zzz", "z").Build().bytes; }
  void BundlePack() { Bundle("data.pak", BundledPack()); }

  std::vector<RecordedBox> lastBoxes;
};

TEST_F(RunJournal, EveryRowsStateIsPutBackAndCompletedByTheNextRun) {
  PrepareBundle();
  const Snapshot before = Install();
  // The install folder after each row of the writing pass, as a process
  // killed right then would leave it (the journal included).
  std::vector<Snapshot> interrupted;
  windows.OnProgress([&](const RecordedProgress& progress) {
    if (progress.message == win32::kPbmSetPos && progress.wParam >= 3000 && progress.wParam < 4000) {
      interrupted.push_back(Install());
    }
  });
  ASSERT_EQ(Run(), 1u);
  windows.OnProgress(nullptr);
  const Snapshot untroubled = Install();
  EXPECT_EQ(untroubled.count(journal::kJournalName), 0u);
  ASSERT_EQ(interrupted.size(), 8u);
  for (size_t row = 0; row < interrupted.size(); ++row) {
    EXPECT_EQ(interrupted[row].count(journal::kJournalName), 1u) << "row " << row;
  }

  for (size_t row = 0; row < interrupted.size(); ++row) {
    // As the process left it; with every line it appended to the install log
    // lost (a crash between a file's creation and its line); and with the
    // archives cut back to their length before the run while their headers
    // keep the new index (a power cut that kept only the header's block).
    for (int variant = 0; variant < 3; ++variant) {
      SCOPED_TRACE("after row " + std::to_string(row) + ", variant " + std::to_string(variant));
      Snapshot state = interrupted[row];
      if (variant == 1) state["Setup.log"] = before.at("Setup.log");
      if (variant == 2) {
        for (const char* name : {"game.pak", "data.pak"}) {
          state[name] = state[name].substr(0, 24) + state[name].substr(24, before.at(name).size() - 24);
        }
      }
      PutBack(state);
      JournalNotes notes;
      ScopedRunNotes listening(notes);
      ASSERT_EQ(QuietRun(), 1u);
      EXPECT_EQ(Install(), untroubled);
      ASSERT_EQ(notes.reports.size(), 1u);
      EXPECT_EQ(notes.reports[0].found, JournalFound::kOpen);
      EXPECT_TRUE(notes.recoveredFlags[0]);
    }
  }
}

TEST_F(RunJournal, AnUpToDateRunWritesNoJournalAndAFinishedOneLeavesNone) {
  Installed("a.dat", "A");
  Bundle("a.dat", "A");
  List("C\ta.dat\n");
  bool seen = false;
  windows.OnProgress([&](const RecordedProgress&) { seen = seen || FileExists(JournalPath()); });
  EXPECT_EQ(Run(), 1u);
  EXPECT_FALSE(seen);
  EXPECT_EQ(BoxTexts().back(), text::kFinishedUpToDate);
}

// What changed since the interrupted run was someone else's doing: left alone
// and reported, while the rest is put back.
TEST_F(RunJournal, FilesChangedSinceAreLeftAloneAndReported) {
  PrepareBundle();
  std::vector<Snapshot> interrupted;
  windows.OnProgress([&](const RecordedProgress& progress) {
    if (progress.message == win32::kPbmSetPos && progress.wParam >= 3000 && progress.wParam < 4000) {
      interrupted.push_back(Install());
    }
  });
  ASSERT_EQ(Run(), 1u);
  const Snapshot state = interrupted.at(6);  // every archive and file written, the run not ended
  // The archive before the run: its index (two records) ends it.
  const std::string original = PackBuilder().Add("a.bin", "old a").Add("b.bin", "old b").Build().bytes;

  const struct {
    const char* what;
    std::function<void(Snapshot&)> change;
    ArchiveFinding game;
    LogFinding log;
  } cases[] = {
      {"nothing", [](Snapshot&) {}, ArchiveFinding::kRestore, LogFinding::kAsRecorded},
      {"archive shorter", [](Snapshot& s) { s["game.pak"].resize(30); }, ArchiveFinding::kShorter,
       LogFinding::kAsRecorded},
      {"archive header", [](Snapshot& s) { s["game.pak"][9] ^= 1; }, ArchiveFinding::kHeaderChanged,
       LogFinding::kAsRecorded},
      {"archive index", [&](Snapshot& s) { s["game.pak"][original.size() - 20] ^= 1; },
       ArchiveFinding::kIndexChanged, LogFinding::kAsRecorded},
      {"archive gone", [](Snapshot& s) { s.erase("game.pak"); }, ArchiveFinding::kMissing, LogFinding::kAsRecorded},
      {"log rewritten", [](Snapshot& s) { s["Setup.log"][0] = 'G'; }, ArchiveFinding::kRestore, LogFinding::kChanged},
      {"log gone", [](Snapshot& s) { s.erase("Setup.log"); }, ArchiveFinding::kRestore, LogFinding::kMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Snapshot changed = state;
    c.change(changed);
    PutBack(changed);
    RecoveryReport looked;
    std::string failed;
    ASSERT_EQ(InspectJournal(install.Root(), &looked, &failed), 0u);
    ASSERT_EQ(looked.found, JournalFound::kOpen);
    ASSERT_EQ(looked.archives.size(), 2u);
    EXPECT_EQ(looked.archives[0].finding, c.game);
    EXPECT_EQ(looked.archives[1].finding, ArchiveFinding::kRestore);
    ASSERT_TRUE(looked.hasLog);
    EXPECT_EQ(looked.log.finding, c.log);
    // Looking writes nothing.
    EXPECT_EQ(Install(), changed);

    RecoveryReport done;
    ASSERT_EQ(RecoverJournal(install.Root(), &done, &failed), 0u);
    const Snapshot after = Install();
    EXPECT_EQ(after.count(journal::kJournalName), 0u);
    if (c.game != ArchiveFinding::kRestore) {
      EXPECT_EQ(after.count("game.pak") ? after.at("game.pak") : "(gone)",
                changed.count("game.pak") ? changed.at("game.pak") : "(gone)");
    }
    if (c.log != LogFinding::kAsRecorded) {
      EXPECT_EQ(after.count("Setup.log") ? after.at("Setup.log") : "(gone)",
                changed.count("Setup.log") ? changed.at("Setup.log") : "(gone)");
    }
    EXPECT_EQ(after.at("data.pak"), PackBuilder().Add("x.bin", "old x").Build().bytes);
    // A second recovery finds nothing left to do.
    RecoveryReport again;
    ASSERT_EQ(RecoverJournal(install.Root(), &again, &failed), 0u);
    EXPECT_EQ(again.found, JournalFound::kNone);
    EXPECT_EQ(Install(), after);
  }
}

TEST_F(RunJournal, AFileUnderTheJournalsNameThatIsNoJournalStopsTheRunUntouched) {
  Installed(journal::kJournalName, "someone else's notes");
  Installed("a.dat", "old");
  Bundle("a.dat", "new");
  List("C\ta.dat\n");
  windows.QueueAnswers({win32::kIdRetry, win32::kIdCancel});
  JournalNotes notes;
  ScopedRunNotes listening(notes);
  EXPECT_EQ(Run(), 0u);
  std::vector<RecordedBox> boxes = windows.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(boxes[i].caption, text::kUpdateErrorCaption);
    EXPECT_NE(boxes[i].text.find("filename:" + JournalPath() + "\nerrorcode:b7\n"), std::string::npos)
        << boxes[i].text;
  }
  EXPECT_EQ(boxes[2].text, text::kAbortWrite);
  EXPECT_TRUE(windows.ProgressMessages().empty());
  EXPECT_EQ(InstalledFile(journal::kJournalName), "someone else's notes");
  EXPECT_EQ(InstalledFile("a.dat"), "old");
  ASSERT_EQ(notes.reports.size(), 1u);
  EXPECT_EQ(notes.reports[0].found, JournalFound::kForeign);
}

TEST_F(RunJournal, ACopyRowOverARecordedArchiveReleasesItsRecord) {
  Installed("data.pak", PackBuilder().Add("aaa", "first").Build().bytes);
  BundlePack();
  Bundle("a.bin", "A");
  Bundle("b.bin", "B");
  List("I\tdata.pak\ta.bin\taaa\nC\tdata.pak\nI\tdata.pak\tb.bin\tbbb\n");
  std::vector<Snapshot> interrupted;
  windows.OnProgress([&](const RecordedProgress& progress) {
    if (progress.message == win32::kPbmSetPos && progress.wParam >= 3000 && progress.wParam < 4000) {
      interrupted.push_back(Install());
    }
  });
  ASSERT_EQ(Run(), 1u);
  windows.OnProgress(nullptr);
  const Snapshot untroubled = Install();
  ASSERT_EQ(interrupted.size(), 3u);
  // After the copy row the archive's first record is released; the insertion
  // after it records the archive anew, as the copy row left it.
  const journal::JournalContents afterCopy = journal::DecodeJournal(interrupted[1].at(journal::kJournalName));
  ASSERT_EQ(afterCopy.archives.size(), 1u);
  EXPECT_TRUE(afterCopy.archives[0].second.released);
  const journal::JournalContents afterInsert = journal::DecodeJournal(interrupted[2].at(journal::kJournalName));
  ASSERT_EQ(afterInsert.archives.size(), 1u);
  EXPECT_FALSE(afterInsert.archives[0].second.released);
  ASSERT_TRUE(afterInsert.archives[0].second.record.has_value());
  EXPECT_EQ(afterInsert.archives[0].second.record->length, BundledPack().size());
  for (const Snapshot& state : interrupted) {
    PutBack(state);
    ASSERT_EQ(QuietRun(), 1u);
    EXPECT_EQ(Install(), untroubled);
  }
}

// The journal's records read back as written; a record cut short or spoilt
// ends the journal there, and a first write that is not whole guards nothing.
TEST(JournalFormat, RecordsReadBackAndATornTailIsLeftOut) {
  journal::ArchiveRecord archive;
  archive.path = "C:\\Game\\data.pak";
  archive.length = 1234;
  archive.header[0] = 'H';
  archive.fingerprint = 0x1122334455667788ull;
  archive.stretches.push_back({1200, {1, 2, 3, 4, 5, 6, 7, 8}});
  journal::LogRecord log;
  log.path = "C:\\Game\\Setup.log";
  log.length = 40;
  log.lastByte = 0x1A;
  log.hash = 99;
  log.created = {"C:\\Game\\new.dat"};
  const std::string first = journal::EncodeSignature() + journal::EncodeBegin(3, "C:\\Game\\") +
                            journal::EncodeArchive(archive) + journal::EncodeLog(log);
  const std::string released = journal::EncodeReleased("c:/game/DATA.PAK");
  const std::string end = journal::EncodeEnd();

  const struct {
    const char* what;
    std::string bytes;
    journal::JournalShape shape;
    size_t archives;
    bool released;
  } cases[] = {
      {"first write whole", first, journal::JournalShape::kOpen, 1, false},
      {"an addition", first + released, journal::JournalShape::kOpen, 1, true},
      {"an addition cut short", first + released.substr(0, released.size() - 1), journal::JournalShape::kOpen, 1,
       false},
      {"ended", first + released + end, journal::JournalShape::kFinished, 1, true},
      {"first write cut short", first.substr(0, first.size() - 3), journal::JournalShape::kIncomplete, 0, false},
      {"signature only", journal::EncodeSignature(), journal::JournalShape::kIncomplete, 0, false},
      {"created, nothing written yet", "", journal::JournalShape::kIncomplete, 0, false},
      {"part of the signature", journal::EncodeSignature().substr(0, 3), journal::JournalShape::kIncomplete, 0, false},
      {"someone else's", "notes of someone else", journal::JournalShape::kForeign, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const journal::JournalContents read = journal::DecodeJournal(c.bytes);
    EXPECT_EQ(read.shape, c.shape);
    ASSERT_EQ(read.archives.size(), c.archives);
    if (c.archives == 0) continue;
    EXPECT_EQ(read.folder, "C:\\Game\\");
    EXPECT_EQ(read.archives[0].second.released, c.released);
    const journal::ArchiveRecord& back = *read.archives[0].second.record;
    EXPECT_EQ(back.path, archive.path);
    EXPECT_EQ(back.length, archive.length);
    EXPECT_EQ(back.header, archive.header);
    EXPECT_EQ(back.fingerprint, archive.fingerprint);
    ASSERT_EQ(back.stretches.size(), 1u);
    EXPECT_EQ(back.stretches[0].offset, 1200u);
    EXPECT_EQ(back.stretches[0].original, archive.stretches[0].original);
    ASSERT_TRUE(read.log.has_value());
    EXPECT_EQ(read.log->created, log.created);
    EXPECT_EQ(read.log->AppendsFrom(), 39u);
  }
  // A spoilt byte in a record's payload is caught by its CRC.
  std::string spoilt = first;
  spoilt[spoilt.size() - 10] ^= 0x40;
  EXPECT_EQ(journal::DecodeJournal(spoilt).shape, journal::JournalShape::kIncomplete);
  // The CRC is zlib's: "123456789" gives 0xCBF43926.
  EXPECT_EQ(journal::Crc32("123456789", 9), 0xCBF43926u);
}

}  // namespace
}  // namespace mirelune::testing
