// Surveying archives: every kind of damage named on its record, shadowed
// names found as the game's lookup finds them, unreferenced bytes counted,
// and hostile files read without a crash or an allocation beyond their size.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/insert_entry.h"
#include "archive/pack_survey.h"
#include "tests/archive/allocation_watch.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/pack_builder.h"

namespace mirelune::testing {
namespace {

using archive::ArchiveVerdict;
using archive::HeaderFault;
using archive::SurveyPack;
using archive::PackSurvey;

// The tests put an archive's bytes in a real file, have SurveyPack read it and compare the
// verdict, faults and byte counts with what the layout gives: a 24-byte header, each name with its
// NUL, the data, and 20 bytes of index for a record.
class PackSurveyTest : public ArchiveTest {
 protected:
  // Overwrites the same file on every call, so a loop of cases never sees an earlier case's bytes.
  // The write is checked with EXPECT because gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  PackSurvey SurveyBytes(const std::string& bytes) {
    EXPECT_TRUE(WriteFileBytes(path_, bytes));
    return SurveyPack(path_.c_str());
  }
  // Initialized while the fixture is constructed, before SetUp runs, so Path must already work at
  // that point.
  std::string path_ = Path("game.hrv");
};

TEST_F(PackSurveyTest, AnIntactArchiveHasNoFaultsAndNoDeadBytes) {
  for (auto layout : {PackLayout::kIndexLast, PackLayout::kIndexFirst}) {
    // The third entry has no data and gets an offset far past the end of the file. With a size of
    // 0 it covers no bytes, so the survey must still call the archive intact.
    const BuiltPack pack = PackBuilder()
                               .SetLayout(layout)
                               .Add("bg\\title.bmp", "title")
                               .Add("\x83\x41.txt", "katakana")
                               .Add("empty", "")
                               .Override(2, {.dataOffset = 0xFFFFFFFFu})
                               .Build();
    const PackSurvey survey = SurveyBytes(pack.bytes);
    ASSERT_EQ(survey.verdict, ArchiveVerdict::kIntact);
    // Stops the test here on a wrong count, since the lines below index the records.
    ASSERT_EQ(survey.records.size(), 3u);
    EXPECT_EQ(survey.records[0].name, "bg\\title.bmp");
    // The stored name keeps the terminating NUL that name drops: 12 characters and the NUL make 13
    // bytes.
    EXPECT_EQ(survey.records[0].storedName, std::string("bg\\title.bmp\0", 13));
    EXPECT_EQ(survey.records[1].name, "\x83\x41.txt");
    EXPECT_EQ(survey.unreferencedBytes, 0u);
    // With nothing unreferenced, a compacted copy would be exactly as long as the file.
    EXPECT_EQ(survey.CompactedLength(), pack.bytes.size());
    EXPECT_EQ(survey.damagedRecords, 0u);
    EXPECT_EQ(survey.shadowedRecords, 0u);
  }
}

TEST_F(PackSurveyTest, FilesThatAreNoArchiveOrAreCutOff) {
  struct Case {
    const char* what;
    std::string bytes;
    ArchiveVerdict verdict;
    HeaderFault fault;
  };
  // The six bytes of the magic decide between the two verdicts. Without them the file is no
  // archive, even at a full header's 24 bytes; with them, anything shorter than 24 bytes is a
  // damaged archive whose header is truncated.
  const Case cases[] = {
      {"empty file", "", ArchiveVerdict::kNotArchive, HeaderFault::kNone},
      {"five bytes of the magic", "HRV00", ArchiveVerdict::kNotArchive, HeaderFault::kNone},
      {"another magic", "HRV002" + std::string(18, '\0'), ArchiveVerdict::kNotArchive,
       HeaderFault::kNone},
      {"the magic alone", "HRV001", ArchiveVerdict::kDamaged, HeaderFault::kTruncated},
      {"23 bytes", "HRV001" + std::string(17, '\0'), ArchiveVerdict::kDamaged, HeaderFault::kTruncated},
  };
  for (const Case& c : cases) {
    const PackSurvey survey = SurveyBytes(c.bytes);
    EXPECT_EQ(survey.verdict, c.verdict) << c.what;
    EXPECT_EQ(survey.headerFault, c.fault) << c.what;
    EXPECT_TRUE(survey.records.empty()) << c.what;
  }
  // A file that cannot be opened has a verdict of its own and carries the system's error, so that
  // it is not mistaken for damage.
  const PackSurvey missing = SurveyPack(Path("none.hrv").c_str());
  EXPECT_EQ(missing.verdict, ArchiveVerdict::kUnreadable);
  EXPECT_NE(missing.error, 0u);
}

TEST_F(PackSurveyTest, HeadersNamingAnIndexOutsideTheFileOrOverTheHeader) {
  struct Case {
    const char* what;
    std::function<void(PackBuilder&)> damage;
    HeaderFault fault;
  };
  // The undamaged file has its index at 24 + 7 + 6 = 37 and ends at 37 + 40 = 77. A size of
  // 0xFFFFFFFF added to 37 in 32 bits would wrap to 36, which looks inside the file, so the sum
  // needs a wider type. An index at 10 would end at 50, within the file, and is wrong only because
  // it starts inside the header.
  const Case cases[] = {
      {"index offset past the end", [](PackBuilder& b) { b.OverrideIndexOffset(100000); },
       HeaderFault::kIndexOutsideFile},
      {"index size 0xFFFFFFFF", [](PackBuilder& b) { b.OverrideIndexSize(0xFFFFFFFFu); },
       HeaderFault::kIndexOutsideFile},
      {"index inside the header", [](PackBuilder& b) { b.OverrideIndexOffset(10); }, HeaderFault::kIndexOverHeader},
  };
  for (const Case& c : cases) {
    PackBuilder builder;
    builder.Add("a", "alpha").Add("b", "beta");
    c.damage(builder);
    const PackSurvey survey = SurveyBytes(builder.Build().bytes);
    EXPECT_EQ(survey.verdict, ArchiveVerdict::kDamaged) << c.what;
    EXPECT_EQ(survey.headerFault, c.fault) << c.what;
    EXPECT_TRUE(survey.records.empty()) << c.what;
  }
}

// Each case damages record 1 of three; the others stay sound unless named.
TEST_F(PackSurveyTest, EachKindOfRecordDamageIsNamedOnItsRecord) {
  struct Case {
    const char* what;
    std::function<void(PackBuilder&)> damage;
    uint32_t faults;
    // The record or region that record 1 must report as overlapped. Here -1 means that the case
    // does not check it, so the constants for regions must differ from -1.
    int32_t overlapsWith;
    uint32_t record0Faults;
  };
  using namespace archive;
  // Entry a takes the 7 bytes from 24 on, so data at 27 to 29 fall in them and both records are
  // marked. Data from 0 to 29 cover the header and part of entry a: record 1 then reports the
  // header rather than record 0, though record 0 is marked as well.
  const Case cases[] = {
      {"name offset past the end", [](PackBuilder& b) { b.Override(1, {.nameOffset = 90000}); }, kNameOutsideFile,
       -1, 0},
      {"name length 0xFFFFFFFF", [](PackBuilder& b) { b.Override(1, {.nameLength = 0xFFFFFFFFu}); },
       kNameOutsideFile, -1, 0},
      {"name without its NUL", [](PackBuilder& b) { b.Override(1, {.nameLength = 1}); }, kNameWithoutNul, -1, 0},
      {"name of length 0", [](PackBuilder& b) { b.Override(1, {.nameLength = 0}); }, kNameWithoutNul, -1, 0},
      {"data size 0xFFFFFFFF", [](PackBuilder& b) { b.Override(1, {.dataSize = 0xFFFFFFFFu}); }, kDataOutsideFile,
       -1, 0},
      {"data offset past the end", [](PackBuilder& b) { b.Override(1, {.dataOffset = 0x7FFFFFFFu}); },
       kDataOutsideFile, -1, 0},
      {"data over another entry's", [](PackBuilder& b) { b.Override(1, {.dataOffset = 27, .dataSize = 3}); },
       kDataOverlaps, 0, kDataOverlaps},
      {"data over the header", [](PackBuilder& b) { b.Override(1, {.dataOffset = 0, .dataSize = 30}); },
       kDataOverlaps, kOverlapsHeader, kDataOverlaps},
  };
  for (const Case& c : cases) {
    PackBuilder builder;
    builder.Add("a", "alpha").Add("bb", "beta").Add("ccc", "gamma");
    c.damage(builder);
    const PackSurvey survey = SurveyBytes(builder.Build().bytes);
    ASSERT_EQ(survey.records.size(), 3u) << c.what;
    EXPECT_EQ(survey.verdict, ArchiveVerdict::kDamaged) << c.what;
    // Compares the whole value, so a second fault reported beside the expected one fails the case
    // too.
    EXPECT_EQ(survey.records[1].faults, c.faults) << c.what;
    if (c.overlapsWith != -1) {
      EXPECT_EQ(survey.records[1].overlapsWith, c.overlapsWith) << c.what;
    }
    EXPECT_EQ(survey.records[0].faults, c.record0Faults) << c.what;
    EXPECT_EQ(survey.records[2].faults, 0u) << c.what;
  }
}

TEST_F(PackSurveyTest, NamesThatAreNoShiftJisAndDataOverTheIndex) {
  // 0x81 starts a double-byte character in Shift-JIS. In the first name the NUL follows it, in the
  // second 0x20, and neither can be a second byte. Both names do end in a NUL, so that fault must
  // not be reported.
  const BuiltPack pack = PackBuilder()
                             .AddStored(std::string("bad\x81\0", 5), "x")
                             .AddStored(std::string("lead\x81\x20\0", 7), "y")
                             .Add("fine", "z")
                             .Build();
  PackSurvey survey = SurveyBytes(pack.bytes);
  EXPECT_EQ(survey.records[0].faults, archive::kNameNotShiftJis);
  EXPECT_EQ(survey.records[1].faults, archive::kNameNotShiftJis);
  EXPECT_EQ(survey.records[2].faults, 0u);

  // Built only to learn where the index lands, 37 here. The second builder adds the same entries,
  // so offset 41 lies inside its index; adding different entries there would move the index away
  // from the data.
  const BuiltPack overIndex = PackBuilder().Add("a", "alpha").Add("b", "beta").Build();
  PackBuilder damaged;
  damaged.Add("a", "alpha").Add("b", "beta").Override(1, {.dataOffset = overIndex.indexOffset + 4, .dataSize = 4});
  survey = SurveyBytes(damaged.Build().bytes);
  EXPECT_EQ(survey.records[1].faults, archive::kDataOverlaps);
  EXPECT_EQ(survey.records[1].overlapsWith, archive::kOverlapsIndex);
}

// The lookup takes the first name that matches with ASCII letters folded,
// second bytes of double-byte characters included (ア 83 41, ヂ 83 61); あ
// (82 A0) is another name.
TEST_F(PackSurveyTest, ShadowedNamesAreThoseTheLookupNeverReaches) {
  const BuiltPack pack = PackBuilder()
                             .Add("Title.bmp", "1")
                             .Add("\x83\x41", "2")
                             .Add("TITLE.BMP", "3")
                             .Add("\x83\x61", "4")
                             .Add("\x82\xA0", "5")
                             .Add("title.bmp", "6")
                             .Build();
  const PackSurvey survey = SurveyBytes(pack.bytes);
  EXPECT_EQ(survey.verdict, ArchiveVerdict::kIntact);
  // Record 5 names record 0, the first match, and not record 2, which is itself shadowed. Record 3
  // folds 83 61 to 83 41 and so matches record 1. Shadowing is no damage: the verdict stays
  // intact.
  const int32_t expected[] = {-1, -1, 0, 1, -1, 0};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(survey.records[i].shadowedBy, expected[i]) << i;
  EXPECT_EQ(survey.shadowedRecords, 3u);
}

// What updates leave behind: a redirection the old data, an addition the old
// index; and index bytes after the last whole record, and bytes after all.
TEST_F(PackSurveyTest, UnreferencedBytesAreThoseNoRecordCovers) {
  ASSERT_TRUE(PackBuilder().Add("a", "alpha").Add("b", "beta").WriteTo(path_));
  ASSERT_TRUE(WriteFileBytes(Path("new_a"), "ALPHA!"));
  ASSERT_TRUE(WriteFileBytes(Path("new_c"), "gamma"));
  // Redirects the existing entry a: the 6 new bytes are appended and its record is changed to name
  // them, which leaves the 5 old bytes without an owner. The name is still in use and is not
  // counted.
  ASSERT_EQ(archive::InsertEntry(path_.c_str(), nullptr, Path("new_a").c_str(), "a", nullptr), 0u);
  EXPECT_EQ(SurveyPack(path_.c_str()).unreferencedBytes, 5u);  // "alpha"
  ASSERT_EQ(archive::InsertEntry(path_.c_str(), nullptr, Path("new_c").c_str(), "c", nullptr), 0u);
  const PackSurvey survey = SurveyPack(path_.c_str());
  EXPECT_EQ(survey.verdict, ArchiveVerdict::kIntact);
  EXPECT_EQ(survey.unreferencedBytes, 5u + 2 * 20);  // and the old index of two records
  // In numbers: the file grows from 77 to 83 bytes with the redirection and to 150 with entry c
  // and a new index of 60 bytes. Without the 45 unreferenced bytes, 105 remain.
  EXPECT_EQ(survey.CompactedLength() + survey.unreferencedBytes, uint64_t(survey.fileLength));

  const PackSurvey tails = SurveyBytes(
      PackBuilder().Add("a", "alpha").SetIndexTail("12345").SetFileTail("trailing").Build().bytes);
  EXPECT_EQ(tails.verdict, ArchiveVerdict::kIntact);
  // The index size in the header includes these 5 bytes, which are too few for a record of 20.
  // They count as unreferenced, like the 8 bytes at the end of the file, but neither makes the
  // archive damaged.
  EXPECT_EQ(tails.indexTailBytes, 5u);
  EXPECT_EQ(tails.unreferencedBytes, 5u + 8u);
}

// Records that all name the whole file as their name: the names are read
// once, and the survey costs a small multiple of the file.
TEST_F(PackSurveyTest, HostileIndexesCostNoMoreThanTheFile) {
  PackBuilder builder;
  builder.SetLayout(PackLayout::kIndexFirst);
  const uint32_t count = 5000;
  for (uint32_t i = 0; i < count; ++i) builder.Add("n" + std::to_string(i), "d");
  // Built once to get the file's length, which the overrides need in order to stretch each name
  // from the end of the header to the end of the file. This relies on overrides changing record
  // fields and not the length.
  const BuiltPack plain = builder.Build();
  for (uint32_t i = 0; i < count; ++i) {
    builder.Override(i, {.nameOffset = 24, .nameLength = static_cast<uint32_t>(plain.bytes.size() - 24),
                         .dataOffset = 0xFFFFFFF0u, .dataSize = 0xFFFFFFFFu});
  }
  const std::string bytes = builder.Build().bytes;
  ASSERT_TRUE(WriteFileBytes(path_, bytes));
  // Reset after the archive is built and written, so that the builder's own allocations do not
  // count against the survey.
  ResetLargestAllocation();
  const PackSurvey survey = SurveyPack(path_.c_str());
  // The file has about 134,000 bytes. A copy of the name for each of the 5000 records would take
  // some 670 MB, while this limit allows about 2 MB in total and the next one about 536 KB at
  // once.
  EXPECT_LE(AllocatedBytes(), 16 * bytes.size());
  EXPECT_LE(LargestAllocation(), 4 * bytes.size());
  EXPECT_EQ(survey.verdict, ArchiveVerdict::kDamaged);
  EXPECT_EQ(survey.damagedRecords, count);
}

}  // namespace
}  // namespace mirelune::testing
