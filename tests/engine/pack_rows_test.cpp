// Runs whose rows take sources from packs and insert entries into archives.

#include <gtest/gtest.h>

#include "engine/messages.h"
#include "host/win32_constants.h"
#include "tests/engine/run_fixture.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/pack_builder.h"

namespace mirelune::testing {
namespace {

namespace text = messages;

class PackRows : public RunFixture {
 protected:
  void BundlePack(const std::string& name, const PackBuilder& pack) {
    ASSERT_TRUE(pack.WriteTo(bundle.Path(name)));
  }
  void InstalledPack(const std::string& name, const PackBuilder& pack) {
    ASSERT_TRUE(pack.WriteTo(install.Path(name)));
  }
  // The data of the entry `name` (stored spelling) of an installed archive.
  std::optional<std::string> EntryData(const std::string& archive, const std::string& name) {
    std::optional<std::string> bytes = InstalledFile(archive);
    if (!bytes) return std::nullopt;
    std::optional<std::string> found;
    for (const PackIndexEntry& record : LoadIndex(*bytes)) {
      if (!found && LoadName(*bytes, record) == name) found = LoadData(*bytes, record);
    }
    return found;
  }
  // Another program holding the archive open for reading and writing.
  HostHandle HoldOpen(const std::string& name) {
    return NativeHost().CreateFileA(install.Path(name).c_str(), win32::kGenericRead | win32::kGenericWrite, 0,
                                    win32::kOpenExisting, win32::kFileAttributeNormal);
  }
  std::string LastText() const {
    std::vector<std::string> texts = BoxTexts();
    return texts.empty() ? "(no box)" : texts.back();
  }
};

TEST_F(PackRows, SourceOnlyInThePackPassesAfterItsPRowOnly) {
  BundlePack("update.pak", PackBuilder().Add("only.dat", "from pack"));
  List("P\tupdate.pak\nC\tonly.dat\n");
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(InstalledFile("only.dat"), "from pack");

  TempDir other;
  ASSERT_TRUE(PackBuilder().Add("only.dat", "from pack").WriteTo(other.Path("update.pak")));
  ASSERT_TRUE(WriteFileBytes(other.Path("UpDate.lst"), "C\tonly.dat\nP\tupdate.pak\n"));
  ScriptedWindowServices fresh;
  ScopedWindows scoped(fresh);
  ScopedCurrentDirectory cwd(other.Root());
  EXPECT_EQ(UpdateThreadProc(&g_updateThread), 0u);
  ASSERT_EQ(fresh.Boxes().size(), 1u);
  EXPECT_EQ(fresh.Boxes()[0].text, text::kAbortSource);
}

TEST_F(PackRows, EmptyOrMissingPackMeansDiskOnlyWithoutAMessage) {
  Bundle("a.dat", "loose");
  BundlePack("update.pak", PackBuilder().Add("a.dat", "packed"));
  List("P\tupdate.pak\nP\nC\ta.dat\nP\tnowhere.pak\nC\ta.dat\n");
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(InstalledFile("a.dat"), "loose");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{text::kFinishedWithChanges});
}

TEST_F(PackRows, WritingPassStartsWithoutThePackThatTheChecksSelected) {
  // Pass 1 ends with the pack selected; rows before the P row of pass 4 still
  // take their sources from disk.
  Bundle("a.dat", "loose");
  BundlePack("update.pak", PackBuilder().Add("a.dat", "packed").Add("b.dat", "packed b"));
  List("C\ta.dat\nP\tupdate.pak\nC\tb.dat\n");
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(InstalledFile("a.dat"), "loose");
  EXPECT_EQ(InstalledFile("b.dat"), "packed b");
  EXPECT_EQ(g_pCurrentPack, nullptr);  // released at the end of a completed run
}

TEST_F(PackRows, PackWinsOverALooseFileOfTheSameName) {
  Bundle("a.dat", "loose");
  Bundle("b.dat", "loose b");
  BundlePack("update.pak", PackBuilder().Add("a.dat", "packed"));
  Installed("b.dat", "old b");
  List("P\tupdate.pak\nC\ta.dat\nR\tb.dat\n");
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(InstalledFile("a.dat"), "packed");
  EXPECT_EQ(InstalledFile("b.dat"), "loose b");  // not in the pack: from disk
  EXPECT_EQ(g_nChangeCount, 2);
}

TEST_F(PackRows, CaseFoldedPackLookupKeepsTheListsSpellingInTheDestination) {
  ASSERT_TRUE(MakeDirectory(install.Path("Data")));
  Installed("Setup.log", "");
  BundlePack("update.pak", PackBuilder().Add("data\\readme.txt", "packed"));
  List("P\tupdate.pak\nC\tData\\ReadMe.TXT\n");
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(InstalledFile("Data\\ReadMe.TXT"), "packed");
  EXPECT_EQ(InstalledFile("Setup.log"), "F\t" + install.Root() + "Data\\ReadMe.TXT\r\n");
}

TEST_F(PackRows, CopyFromThePackNeverFallsBackToADifferentLooseFile) {
  Bundle("a.dat", "stale loose copy");
  BundlePack("update.pak", PackBuilder().Add("a.dat", "packed"));
  Installed("a.dat", "old");
  List("P\tupdate.pak\nC\ta.dat\n");
  FaultInjectingHost faults(NativeHost());
  // The destination can be read but not created for writing.
  faults.FailOpensOf(install.Root() + "a.dat", win32::kErrorAccessDenied);
  windows.OnBox([&](const RecordedBox& box) {
    if (box.caption == text::kCopyErrorCaption) faults.ClearFaults();
    return 0;  // Cancel
  });
  ScopedHost scoped(faults);
  EXPECT_EQ(Run(), 0u);
  std::vector<RecordedBox> boxes = windows.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, text::kCopyErrorCaption);
  EXPECT_NE(boxes[0].text.find("\nerrorcode:5\n"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[1].text, text::kAbortWrite);
  EXPECT_EQ(InstalledFile("a.dat"), "old");
}

TEST_F(PackRows, InsertRowsAddRedirectAndLeaveEqualEntries) {
  InstalledPack("game.pak", PackBuilder().Add("bg\\title.bmp", "old title").Add("se\\ok.wav", "ok"));
  Bundle("title.bmp", "new title");
  Bundle("ok.wav", "ok");
  BundlePack("update.pak", PackBuilder().Add("font.fnt", "font data"));
  List("I\tgame.pak\ttitle.bmp\tBG\\TITLE.BMP\nI\tgame.pak\tok.wav\tse\\ok.wav\n"
       "P\tupdate.pak\nI\tgame.pak\tfont.fnt\tsys\\font.fnt\n");
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(LastText(), text::kFinishedWithChanges);
  EXPECT_EQ(g_nChangeCount, 2);
  // The stored name keeps its spelling.
  EXPECT_EQ(EntryData("game.pak", "bg\\title.bmp"), "new title");
  EXPECT_EQ(EntryData("game.pak", "se\\ok.wav"), "ok");
  EXPECT_EQ(EntryData("game.pak", "sys\\font.fnt"), "font data");
}

// A write that fails during an insertion: the Retry/Cancel box comes with
// the archive already cut back, so Cancel leaves it byte for byte as it was,
// and a Retry once the fault has passed leaves the bytes of an untroubled run.
TEST_F(PackRows, AFailedInsertionLeavesNoBytesBehindForCancelOrRetry) {
  const PackBuilder game = PackBuilder().Add("bg\\title.bmp", "old title").Add("se\\ok.wav", "ok");
  Bundle("title.bmp", std::string(5000, 't'));
  Bundle("font.fnt", std::string(3000, 'f'));
  const std::string redirect = "I\tgame.pak\ttitle.bmp\tbg\\title.bmp\n";
  const std::string add = "I\tgame.pak\tfont.fnt\tsys\\font.fnt\n";
  // The archive untouched, after the first row, and after both.
  const auto untroubledRun = [&](const std::string& list) {
    InstalledPack("game.pak", game);
    List(list);
    ScriptedWindowServices quiet;
    ScopedWindows scoped(quiet);
    quiet.SetFolderText(install.Root());
    EXPECT_EQ(Run(), 1u);
    return InstalledFile("game.pak").value_or("<unreadable>");
  };
  InstalledPack("game.pak", game);
  const std::string before = *InstalledFile("game.pak");
  const std::string redirected = untroubledRun(redirect);
  const std::string untroubled = untroubledRun(redirect + add);

  // The redirect writes its content (write 1); the addition its name (2),
  // content (3) and index (4). The redirect's record (5) and the header (6)
  // are written in place only once all of that is on the disk, after the
  // last row.
  const struct {
    const char* what;
    int nth;
    WriteFault kind;
    uint32_t bytes;
    const std::string& afterCancel;
  } cases[] = {
      {"a short write of the redirected content", 1, WriteFault::kShort, 700, before},
      {"a full disk during the added content", 3, WriteFault::kDiskFull, 1000, redirected},
      {"a failing write of the new index", 4, WriteFault::kFail, 0, redirected},
  };
  List(redirect + add);
  for (const auto& c : cases) {
    for (int answer : {win32::kIdCancel, win32::kIdRetry}) {
      SCOPED_TRACE(std::string(c.what) + (answer == win32::kIdRetry ? ", Retry" : ", Cancel"));
      InstalledPack("game.pak", game);
      ScriptedWindowServices fresh;
      ScopedWindows scoped(fresh);
      fresh.SetFolderText(install.Root());
      std::string atTheBox;
      fresh.OnBox([&](const RecordedBox& box) {
        if (box.caption != text::kUpdateErrorCaption) return 0;
        atTheBox = InstalledFile("game.pak").value_or("<unreadable>");
        return answer;
      });
      FaultInjectingHost faults(NativeHost());
      ScopedHost host(faults);
      faults.FailWrite(c.nth, c.kind, c.bytes);
      const unsigned result = Run();
      EXPECT_EQ(atTheBox, c.afterCancel) << "cut back before the question";
      if (answer == win32::kIdCancel) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(fresh.Boxes().back().text, text::kAbortWrite);
        EXPECT_EQ(InstalledFile("game.pak"), c.afterCancel);
      } else {
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(InstalledFile("game.pak"), untroubled);
      }
    }
  }
}

TEST_F(PackRows, InsertAllEqualIsUpToDate) {
  InstalledPack("game.pak", PackBuilder().Add("a.bin", "A"));
  std::string before = *InstalledFile("game.pak");
  Bundle("a.bin", "A");
  List("I\tgame.pak\ta.bin\n");
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(LastText(), text::kFinishedUpToDate);
  EXPECT_EQ(InstalledFile("game.pak"), before);
}

TEST_F(PackRows, ExemptedInsertIntoAMissingArchiveOffersRetryThenAborts) {
  Bundle("a.bin", "A");
  List("N\nI\tmissing.pak\ta.bin\n");
  windows.QueueAnswers({win32::kIdRetry, win32::kIdCancel});
  EXPECT_EQ(Run(), 0u);
  std::vector<RecordedBox> boxes = windows.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(boxes[i].caption, text::kUpdateErrorCaption);
    EXPECT_EQ(boxes[i].owner, nullptr);
    EXPECT_EQ(boxes[i].type, win32::kMbRetryCancel | win32::kMbIconError);
    EXPECT_NE(boxes[i].text.find("filename:" + install.Root() + "missing.pak\nerrorcode:2\n"), std::string::npos)
        << boxes[i].text;
  }
  EXPECT_EQ(boxes[2].text, text::kAbortWrite);
  // The archive is never created.
  EXPECT_FALSE(InstalledFile("missing.pak").has_value());
}

TEST_F(PackRows, ExemptedInsertIntoAFileWithoutHeaderWritesNothing) {
  Installed("notes.txt", "not an archive");
  Bundle("a.bin", "A");
  List("N\nI\tnotes.txt\ta.bin\n");
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(InstalledFile("notes.txt"), "not an archive");
  EXPECT_EQ(LastText(), text::kAbortWrite);
}

TEST_F(PackRows, InsertRetriedAfterTheArchiveIsReleased) {
  InstalledPack("game.pak", PackBuilder().Add("a.bin", "old"));
  Bundle("a.bin", "new");
  // Pass 3 reads the magic through a shared open, which the lock refuses too:
  // exempt the row from the checks so that the write itself meets the lock.
  List("N\nI\tgame.pak\ta.bin\n");
  HostHandle lock = HoldOpen("game.pak");
  ASSERT_NE(lock, InvalidHandle());
  windows.OnBox([&](const RecordedBox& box) {
    if (box.caption == text::kUpdateErrorCaption && lock != nullptr) {
      NativeHost().CloseHandle(lock);
      lock = nullptr;
      return win32::kIdRetry;
    }
    return 0;
  });
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(EntryData("game.pak", "a.bin"), "new");
  std::vector<RecordedBox> boxes = windows.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].text.find("\nerrorcode:20\n"), std::string::npos) << boxes[0].text;
}

TEST_F(PackRows, LockedArchiveFailsTheMagicCheck) {
  InstalledPack("game.pak", PackBuilder().Add("a.bin", "old"));
  Bundle("a.bin", "new");
  List("I\tgame.pak\ta.bin\n");
  HostHandle lock = HoldOpen("game.pak");
  ASSERT_NE(lock, InvalidHandle());
  EXPECT_EQ(Run(), 0u);
  NativeHost().CloseHandle(lock);
  EXPECT_EQ(LastText(), text::kAbortDamaged);
}

// The run reads each archive's index once and keeps it; these rows change an
// archive behind the kept index's back.
TEST_F(PackRows, AnArchiveWrittenWholeByACopyRowIsReadAgainByLaterInsertRows) {
  // The bundle's archive has the install's length and header; only a name
  // differs. The first I row leaves the install's index kept by the run.
  InstalledPack("data.pak", PackBuilder().Add("aaa", "first").Add("bbb", "second"));
  BundlePack("data.pak", PackBuilder().Add("ccc", "first").Add("bbb", "second"));
  Bundle("same.dat", "first");
  Bundle("new.dat", "NEW");
  List("I\tdata.pak\tsame.dat\taaa\nC\tdata.pak\nI\tdata.pak\tnew.dat\tccc\n");
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(EntryData("data.pak", "ccc"), "NEW");
  EXPECT_EQ(LoadIndex(*InstalledFile("data.pak")).size(), 2u);  // redirected, not added again
}

TEST_F(PackRows, AnArchiveChangedByAnotherProgramDuringTheRunIsReadAgain) {
  InstalledPack("game.pak", PackBuilder().Add("a.dat", "alpha"));
  Bundle("s1.dat", "alpha");
  Bundle("s2.dat", "bravo, new");
  List("I\tgame.pak\ts1.dat\ta.dat\nI\tgame.pak\ts2.dat\tb.dat\n");
  bool changed = false;
  windows.OnProgress([&](const RecordedProgress& progress) {
    // After the first row of the writing pass, another program adds b.dat.
    if (progress.message == win32::kPbmSetPos && progress.wParam == 3000 && !changed) {
      changed = true;
      ASSERT_TRUE(PackBuilder().Add("a.dat", "alpha").Add("b.dat", "bravo").WriteTo(install.Path("game.pak")));
    }
  });
  EXPECT_EQ(Run(), 1u);
  EXPECT_TRUE(changed);
  EXPECT_EQ(EntryData("game.pak", "b.dat"), "bravo, new");
  EXPECT_EQ(LoadIndex(*InstalledFile("game.pak")).size(), 2u);
}

}  // namespace
}  // namespace mirelune::testing
