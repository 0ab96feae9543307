// Compacting archives: every lookup gives the same bytes afterwards, every
// unreferenced byte is gone, and whatever fails (a damaged archive, a write,
// the flush, the rename, the check of the written file) the archive stays
// byte for byte as it was and no temporary file is left.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/insert_entry.h"
#include "archive/pack_compaction.h"
#include "archive/pack_file.h"
#include "archive/pack_survey.h"
#include "host/host_services.h"
#include "host/win32_constants.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/forwarding_host.h"
#include "tests/support/pack_builder.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
using archive::CompactionCheck;
using archive::CompactionOutcome;
using archive::CompactionReport;
using archive::CompactPack;
using archive::SurveyPack;
using archive::PackSurvey;

// Every record's name looked up as the game does, with the bytes it gives.
std::map<std::string, std::string> Lookups(const std::string& path) {
  std::map<std::string, std::string> found;
  const PackSurvey survey = SurveyPack(path.c_str());
  CPackFile pack(path.c_str());
  for (const archive::SurveyedRecord& row : survey.records) {
    const std::string name(row.name);
    found[name] = ReadPackEntry(pack, name.c_str()).value_or("<unreadable>");
  }
  return found;
}

// A host that flips one byte of the nth write while reporting it whole: the
// kind of damage that only reading the written file back can find.
class CorruptingHost final : public ForwardingHost {
 public:
  CorruptingHost(HostServices& inner, int nth) : ForwardingHost(inner), nth_(nth) {}
  bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* written) override {
    if (++calls_ != nth_ || count == 0) return ForwardingHost::WriteFile(file, buffer, count, written);
    std::string copy(static_cast<const char*>(buffer), count);
    copy[count / 2] ^= 0x20;
    return ForwardingHost::WriteFile(file, copy.data(), count, written);
  }

 private:
  int nth_;
  int calls_ = 0;
};

class PackCompactionTest : public ArchiveTest {
 protected:
  // An archive as updates leave it: entries redirected and added (dead data
  // and a dead index), a shadowed entry, fifth words, reserved header bytes.
  void MakeUpdatedArchive() {
    ASSERT_TRUE(PackBuilder()
                    .SetReserved("0123456789")
                    .Add("bg\\Title.bmp", std::string(3000, 't'))
                    .Add("\x83\x41.txt", "katakana")
                    .Add("BG\\TITLE.BMP", "shadowed")
                    .Add("empty", "")
                    .Override(1, {.fifthWord = 0xCAFEF00Du})
                    .SetIndexTail("12345")
                    .WriteTo(path_));
    ASSERT_TRUE(WriteFileBytes(Path("title"), "new title"));
    ASSERT_TRUE(WriteFileBytes(Path("voice"), std::string(5000, 'v')));
    ASSERT_EQ(archive::InsertEntry(path_.c_str(), nullptr, Path("title").c_str(), "BG\\title.bmp", nullptr), 0u);
    ASSERT_EQ(archive::InsertEntry(path_.c_str(), nullptr, Path("voice").c_str(), "voice\\\x90\xBA.ogg", nullptr),
              0u);
  }

  std::string path_ = Path("game.hrv");
};

TEST_F(PackCompactionTest, KeepsEveryLookupAndRemovesEveryUnreferencedByte) {
  MakeUpdatedArchive();
  const std::map<std::string, std::string> lookups = Lookups(path_);
  const PackSurvey before = SurveyPack(path_.c_str());
  ASSERT_GT(before.unreferencedBytes, 3000u);

  CompactionReport report;
  ASSERT_EQ(CompactPack(path_, "", &report), CompactionOutcome::kCompacted);

  const PackSurvey after = SurveyPack(path_.c_str());
  EXPECT_EQ(after.verdict, archive::ArchiveVerdict::kIntact);
  EXPECT_EQ(after.unreferencedBytes, 0u);
  EXPECT_EQ(uint64_t(after.fileLength), before.CompactedLength());
  EXPECT_EQ(uint64_t(after.fileLength), report.newLength);
  EXPECT_EQ(uint64_t(after.fileLength), uint64_t(before.fileLength) - before.unreferencedBytes);
  EXPECT_EQ(Lookups(path_), lookups);
  EXPECT_EQ(std::memcmp(after.header.reserved, "0123456789", 10), 0);
  ASSERT_EQ(after.records.size(), before.records.size());
  for (size_t i = 0; i < after.records.size(); ++i) {
    EXPECT_EQ(after.records[i].storedName, before.records[i].storedName) << i;
    EXPECT_EQ(after.records[i].record.dwReserved, before.records[i].record.dwReserved) << i;
    EXPECT_EQ(after.records[i].shadowedBy, before.records[i].shadowedBy) << i;
  }
  EXPECT_EQ(after.records[1].record.dwReserved, 0xCAFEF00Du);
  EXPECT_EQ(FolderNames(dir_.Root()), (std::set<std::string>{"game.hrv", "title", "voice"}));

  // A compact archive stays as it is.
  const std::string compacted = Bytes(path_).value_or("");
  ASSERT_EQ(CompactPack(path_, "", &report), CompactionOutcome::kCompacted);
  EXPECT_EQ(Bytes(path_), compacted);
}

// Names stored with bytes after their NUL keep them: the record is copied,
// not rewritten.
TEST_F(PackCompactionTest, StoredNameFieldsAreCopiedAsTheyAre) {
  ASSERT_TRUE(PackBuilder()
                  .SetLayout(PackLayout::kIndexFirst)
                  .AddStored(std::string("pad\0\0\0\0\0", 8), "padded")
                  .Add("x", "y")
                  .SetFileTail("dead")
                  .WriteTo(path_));
  CompactionReport report;
  ASSERT_EQ(CompactPack(path_, "", &report), CompactionOutcome::kCompacted);
  const PackSurvey after = SurveyPack(path_.c_str());
  EXPECT_EQ(after.records[0].storedName, std::string("pad\0\0\0\0\0", 8));
  EXPECT_EQ(ReadPackEntry(path_, "pad"), "padded");
  EXPECT_EQ(after.unreferencedBytes, 0u);
}

// Records that share one name field (a packing tool's saving, not damage)
// each get their own copy, and the lookups stay as they were.
TEST_F(PackCompactionTest, SharedNameFieldsAreWrittenOncePerRecord) {
  ASSERT_TRUE(PackBuilder()
                  .Add("a", "first")
                  .Add("b", "second")
                  .Add("c", "third")
                  .Override(1, {.nameOffset = 24, .nameLength = 2})
                  .WriteTo(path_));
  const std::map<std::string, std::string> lookups = Lookups(path_);
  CompactionReport report;
  ASSERT_EQ(CompactPack(path_, "", &report), CompactionOutcome::kCompacted);
  const PackSurvey after = SurveyPack(path_.c_str());
  EXPECT_EQ(after.verdict, archive::ArchiveVerdict::kIntact);
  EXPECT_EQ(after.unreferencedBytes, 0u);
  EXPECT_NE(after.records[0].record.dwNameOffset, after.records[1].record.dwNameOffset);
  EXPECT_EQ(after.records[1].shadowedBy, 0);
  EXPECT_EQ(Lookups(path_), lookups);
  EXPECT_EQ(ReadPackEntry(path_, "a"), "first");
}

TEST_F(PackCompactionTest, AnOutputFileLeavesTheArchiveAloneAndIsNeverOverwritten) {
  MakeUpdatedArchive();
  const std::string original = Bytes(path_).value_or("");
  const std::string out = Path("small.hrv");
  CompactionReport report;
  ASSERT_EQ(CompactPack(path_, out, &report), CompactionOutcome::kCompacted);
  EXPECT_EQ(Bytes(path_), original);
  EXPECT_EQ(Lookups(out), Lookups(path_));
  EXPECT_EQ(SurveyPack(out.c_str()).unreferencedBytes, 0u);

  ASSERT_TRUE(WriteFileBytes(out, "someone's file"));
  EXPECT_EQ(CompactPack(path_, out, &report), CompactionOutcome::kFailed);
  EXPECT_EQ(report.error, w::kErrorAlreadyExists);
  EXPECT_EQ(Bytes(out), "someone's file");
  EXPECT_EQ(CompactPack(path_, path_, &report), CompactionOutcome::kFailed);
  EXPECT_EQ(Bytes(path_), original);
}

TEST_F(PackCompactionTest, DamagedArchivesAndOtherFilesAreRefusedUntouched) {
  struct Case {
    const char* what;
    std::string bytes;
    CompactionOutcome outcome;
  };
  const Case cases[] = {
      {"not an archive", "MZ this is an exe", CompactionOutcome::kNotArchive},
      {"a six-byte file", "HRV001", CompactionOutcome::kDamaged},
      {"data past the end", PackBuilder().Add("a", "alpha").Override(0, {.dataSize = 0xFFFFFFFFu}).Build().bytes,
       CompactionOutcome::kDamaged},
      {"overlapping data",
       PackBuilder().Add("a", "alpha").Add("b", "beta").Override(1, {.dataOffset = 26}).Build().bytes,
       CompactionOutcome::kDamaged},
      {"index over the header", PackBuilder().Add("a", "alpha").OverrideIndexOffset(8).Build().bytes,
       CompactionOutcome::kDamaged},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileBytes(path_, c.bytes));
    CompactionReport report;
    EXPECT_EQ(CompactPack(path_, "", &report), c.outcome) << c.what;
    EXPECT_EQ(Bytes(path_), c.bytes) << c.what;
    EXPECT_EQ(FolderNames(dir_.Root()), std::set<std::string>{"game.hrv"}) << c.what;
  }
}

TEST_F(PackCompactionTest, FailuresOnTheWayLeaveTheArchiveAsItWas) {
  struct Case {
    const char* what;
    // reads: the reads the survey makes before the data are read.
    std::function<void(FaultInjectingHost&, int reads)> arrange;
    CompactionOutcome outcome;
  };
  const Case cases[] = {
      {"disk full in the data", [](FaultInjectingHost& h, int) { h.FailWrite(2, WriteFault::kDiskFull, 2); },
       CompactionOutcome::kFailed},
      {"short write of the index", [](FaultInjectingHost& h, int) { h.FailWrite(3, WriteFault::kShort, 1); },
       CompactionOutcome::kFailed},
      {"the flush", [](FaultInjectingHost& h, int) { h.FailFlush(1); }, CompactionOutcome::kFailed},
      {"the rename", [](FaultInjectingHost& h, int) { h.FailMove(1, w::kErrorSharingViolation); },
       CompactionOutcome::kFailed},
      {"the temporary file", [](FaultInjectingHost& h, int) { h.FailOpensOf(".tmp", w::kErrorAccessDenied); },
       CompactionOutcome::kFailed},
      {"a read of the data", [](FaultInjectingHost& h, int reads) { h.FailRead(reads + 1); },
       CompactionOutcome::kFailed},
  };
  for (const Case& c : cases) {
    MakeUpdatedArchive();
    int surveyReads = 0;
    {
      FaultInjectingHost counting(NativeHost());
      ScopedHost scoped(counting);
      SurveyPack(path_.c_str());
      surveyReads = counting.ReadCalls();
    }
    const std::string original = Bytes(path_).value_or("");
    FaultInjectingHost faults(NativeHost());
    CompactionOutcome outcome;
    CompactionReport report;
    {
      ScopedHost scoped(faults);
      c.arrange(faults, surveyReads);
      outcome = CompactPack(path_, "", &report);
    }
    EXPECT_EQ(outcome, c.outcome) << c.what;
    EXPECT_NE(report.error, 0u) << c.what;
    EXPECT_EQ(Bytes(path_), original) << c.what;
    EXPECT_EQ(FolderNames(dir_.Root()), (std::set<std::string>{"game.hrv", "title", "voice"})) << c.what;
  }
}

// A write that the system reports whole but that put other bytes on the
// disk: the check of the written file finds it, in the data or in the index.
TEST_F(PackCompactionTest, TheCheckFindsBytesThatWereWrittenWrong) {
  MakeUpdatedArchive();
  const std::string original = Bytes(path_).value_or("");
  // The writes: the header, the names and data (gathered in one buffer
  // here), the index, the header again.
  const int index = 3;
  struct Case {
    int nth;
    CompactionCheck check;
  };
  const Case cases[] = {
      {2, CompactionCheck::kLookupDiffers}, {index, CompactionCheck::kNotIntact}, {index + 1, CompactionCheck::kNotIntact}};
  for (const Case& c : cases) {
    CorruptingHost corrupting(NativeHost(), c.nth);
    CompactionReport report;
    CompactionOutcome outcome;
    {
      ScopedHost scoped(corrupting);
      outcome = CompactPack(path_, "", &report);
    }
    EXPECT_EQ(outcome, CompactionOutcome::kCheckFailed) << c.nth;
    EXPECT_EQ(report.check, c.check) << c.nth;
    EXPECT_EQ(Bytes(path_), original) << c.nth;
    EXPECT_EQ(FolderNames(dir_.Root()), (std::set<std::string>{"game.hrv", "title", "voice"})) << c.nth;
  }
}

}  // namespace
}  // namespace mirelune::testing
