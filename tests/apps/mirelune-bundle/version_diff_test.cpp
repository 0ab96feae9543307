/*
 * Compares two versions of an install, checks the rows and findings that come out, and lets the
 * proof judge the bundle made from them. VersionFixture writes OLD and NEW to a temporary folder;
 * a test then calls Diff and hands the result to WriteAndProve, whose report covers two runs of
 * the updater on a copy of OLD. Refused changes go down the same path a second time with the
 * matching acceptance set. The layout table needs no files and feeds LayOutBundle by hand. The
 * last tests alter the written bundle, or its list, to see that the proof notices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "apps/mirelune-bundle/bundle_layout.h"
#include "apps/mirelune-bundle/version_diff.h"
#include "engine/messages.h"
#include "tests/apps/mirelune-bundle/version_fixture.h"
#include "tests/support/pack_builder.h"

namespace mirelune::testing {
namespace {

using bundle::Acceptances;
using bundle::Problem;
using bundle::VersionDiff;

std::string Rows(const VersionDiff& diff) {
  std::string text;
  for (const bundle::FileChange& file : diff.files) text += std::string(1, file.letter) + " " + file.path + "\n";
  for (const bundle::ArchiveChange& archive : diff.archives) {
    for (const bundle::EntryChange& entry : archive.entries) {
      text += "I " + archive.path + " " + entry.source + " " + entry.entry + (entry.added ? " +" : " ~") + "\n";
    }
  }
  return text;
}

// Used as failure text, so that a test that meets an unexpected finding shows all of them,
// accepted ones marked.
std::string Findings(const VersionDiff& diff) {
  std::string text;
  for (const bundle::DiffFinding& f : diff.findings) {
    text += std::string(bundle::ProblemName(f.problem)) + " " + f.file + " " + f.entry + ": " + f.detail +
            (f.accepted ? " (accepted)" : "") + "\n";
  }
  return text;
}

std::string Differences(const bundle::ProofReport& report) {
  std::string text;
  for (const std::string& line : report.differences) text += line + "\n";
  return text;
}

TEST(VersionDiff, GeneratedPairGivesTheRowsAndTheProofPasses) {
  VersionFixture versions(GeneratedVersionPair(7));
  VersionDiff diff = versions.Diff();
  EXPECT_TRUE(diff.findings.empty()) << Findings(diff);

  const std::string j = kSjisKoshin;
  // Files in the byte order of their paths, then the entries.
  const std::string rows = Rows(diff);
  // The two rows take 18 and 23 characters, 41 together. Config.INI comes before bgm because 'C'
  // (0x43) is less than 'b' (0x62): the order is by bytes and does not fold case.
  EXPECT_EQ(rows.substr(0, 41), "R data\\Config.INI\nR data\\bgm\\track01.ogg\n") << rows;
  for (const std::string& row :
       {"C docs\\" + j + ".txt\n", std::string("C empty.dat\n"), std::string("C data\\voice.hrv\n"),
        std::string("R data\\was_full.dat\n"), "R " + kSjisHyo + "\\" + kSjisA + ".txt\n",
        std::string("C data\\gen\\Added0.bin\n"),
        std::string("I data\\script.hrv data\\script.hrv\\Scene02.TXT Scene02.TXT ~\n"),
        std::string("I data\\script.hrv data\\script.hrv\\common.bin common.bin ~\n"),
        std::string("I data\\script.hrv data\\script.hrv\\movie.bin movie.bin ~\n"),
        std::string("I data\\script.hrv data\\script.hrv\\blank.txt blank.txt ~\n"),
        std::string("I data\\script.hrv data\\script.hrv\\new01.txt new01.txt +\n"),
        "I data\\script.hrv data\\script.hrv\\scene\\" + j + ".txt scene\\" + j + ".txt +\n"}) {
    EXPECT_NE(rows.find(row), std::string::npos) << row << " in\n" << rows;
  }
  // Searched for in the whole text, so the names may appear neither in a file row nor as an
  // archive or an entry.
  for (const char* absent : {"readme.txt", "graphic.hrv", "scene01.txt", "Setup.log", "manual.txt"}) {
    EXPECT_EQ(rows.find(absent), std::string::npos) << absent;
  }
  // Entries in NEW's index order.
  EXPECT_LT(rows.find("Scene02.TXT ~"), rows.find("new01.txt +"));

  bundle::ProofReport report = versions.WriteAndProve(diff);
  EXPECT_TRUE(report.passed) << Differences(report);
  // The first run has to write once for every file row and every entry row; a P row changes
  // nothing and is not counted.
  EXPECT_EQ(report.first.changes, static_cast<int>(diff.files.size() + diff.EntryRows()));
  // The second run works on the result of the first. Each row must then find its target already
  // equal and leave it, or players who run the update again would have files rewritten.
  EXPECT_EQ(report.second.FinalText(), messages::kFinishedUpToDate);
  EXPECT_EQ(report.second.changes, 0);
  EXPECT_EQ(report.entriesChecked, 8u);  // script.hrv, the one archive its rows write
}

// The room asked for the proof's copy before it is made holds what the two
// runs leave in it, new indexes of archives with added entries included.
TEST(VersionDiff, TheProofsCopyStaysWithinTheRoomAskedFor) {
  // Several seeds, so that the estimate is not checked against one lucky set of files and sizes.
  for (uint32_t seed : {7u, 12u, 21u}) {
    VersionPairFiles pair = GeneratedVersionPair(seed);
    // Many added entries: each appends a whole index one record longer.
    PackBuilder pack;
    for (int i = 0; i < 300; ++i) pack.Add("e" + std::to_string(i) + ".txt", "x");
    pair.oldFiles["data\\many.hrv"] = pack.Build().bytes;
    // Goes on with the same builder, so NEW's archive is OLD's 300 entries plus 60. The indexes
    // written along the way hold 301, 302 and so on up to 360 records, 19830 in all, which an
    // estimate from the file sizes alone would miss.
    for (int i = 1; i <= 60; ++i) pack.Add("added" + std::to_string(i) + ".txt", std::string(i, 'a'));
    pair.newFiles["data\\many.hrv"] = pack.Build().bytes;
    VersionFixture versions(pair);
    VersionDiff diff = versions.Diff();
    ASSERT_TRUE(diff.findings.empty()) << Findings(diff);
    // Asked for before the proof runs, as make has to do it; the space really used is measured
    // afterwards.
    const uint64_t asked = bundle::ProofScratchBytes(versions.Inputs(), diff);
    bundle::ProofReport report = versions.WriteAndProve(diff);
    ASSERT_TRUE(report.passed) << Differences(report);
    bundle::InstallTree left;
    std::string failed;
    ASSERT_EQ(bundle::ListInstallTree(versions.Dir().Path("proof\\"), &left, &failed), 0u) << failed;
    uint64_t used = 0;
    // The folder is listed after both runs, so the sum includes what they appended to the
    // archives.
    for (const bundle::TreeFile& file : left.files) used += file.size;
    EXPECT_LE(used, asked) << seed;
    // Not a wild guess either: the pages it counts per file and folder aside.
    EXPECT_LE(asked, 2 * used + 4096 * (left.files.size() + 64)) << seed;
  }
}

TEST(VersionDiff, SameInputsGiveTheSameList) {
  // Two fixtures keep their files in two places, so a path of the temporary folder that found its
  // way into the list would show as a difference.
  VersionFixture first(GeneratedVersionPair(11));
  VersionFixture second(GeneratedVersionPair(11));
  bundle::BundleLayout a, b;
  std::string problem;
  ASSERT_TRUE(bundle::LayOutBundle(first.Diff(), "update.hrv", &a, &problem));
  ASSERT_TRUE(bundle::LayOutBundle(second.Diff(), "update.hrv", &b, &problem));
  EXPECT_EQ(bundle::ListBytes(a, "1"), bundle::ListBytes(b, "1"));
}

TEST(VersionDiff, EqualVersionsGiveAnEmptyBundle) {
  VersionPairFiles pair = GeneratedVersionPair(3);
  pair.newFiles = pair.oldFiles;
  // The log differs and still gives neither a row nor a finding: it belongs to the single install,
  // not to the version.
  pair.newFiles["Setup.log"] = "other log";
  VersionFixture versions(pair);
  VersionDiff diff = versions.Diff();
  EXPECT_TRUE(diff.Empty());
  EXPECT_TRUE(diff.findings.empty()) << Findings(diff);
}

// What the list cannot express: refused by default, accepted by its option,
// and a bundle made with the option proves (whatever was left out stays as
// the player has it).
struct RefusalCase {
  const char* name;
  FileTree oldFiles;
  FileTree newFiles;
  Problem problem;
  // The member of Acceptances that lets this change through, or null where no option does.
  bool Acceptances::*option;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// Every case carries one change the list can express, so that its bundle is never empty.
FileTree With(FileTree files, bool changed) {
  // Both texts are 3 bytes long, so the sizes are equal and the contents have to be compared to
  // find the change.
  files["always.txt"] = changed ? "new" : "old";
  return files;
}

std::string Pack(PackBuilder builder) { return builder.Build().bytes; }

// Compares without any acceptance first and expects the case's problem among the open findings. A
// case without an option is then tried with all of them and must stay refused; the others are
// compared again with their one option, and the bundle that results must pass the proof.
TEST_P(Refusals, AreReportedAndAcceptedByTheirOption) {
  const RefusalCase& c = GetParam();
  VersionFixture versions({With(c.oldFiles, false), With(c.newFiles, true)});
  VersionDiff refused = versions.Diff();
  ASSERT_TRUE(refused.Refused()) << Findings(refused);
  // Other findings may stand beside the expected one, so it is searched for and not taken by
  // position.
  EXPECT_TRUE(std::any_of(refused.findings.begin(), refused.findings.end(),
                          [&](const bundle::DiffFinding& f) { return f.problem == c.problem && !f.accepted; }))
      << Findings(refused);

  if (c.option == nullptr) {
    Acceptances all;
    // Goes over the options as pointers to members and switches on all eight. A new option has to
    // be added to this list, or the check no longer covers it.
    for (bool Acceptances::*o : {&Acceptances::ignoreDeletions, &Acceptances::replaceWhole,
                                 &Acceptances::skipUnlistableNames, &Acceptances::skipLongPaths,
                                 &Acceptances::skipNewFolders, &Acceptances::acceptFoldedNames,
                                 &Acceptances::skipEmptyEntries, &Acceptances::skipUnencodableNames}) {
      all.*o = true;
    }
    EXPECT_TRUE(versions.Diff(all).Refused()) << "damage and folders that change kind are never accepted";
    return;
  }
  // Sets the case's own option and no other, so a case that raised a second kind of problem would
  // stay refused here.
  Acceptances accept;
  accept.*(c.option) = true;
  VersionDiff accepted = versions.Diff(accept);
  ASSERT_FALSE(accepted.Refused()) << Findings(accepted);
  // The proof has to know what was left out: it passes when those files are as OLD has them,
  // although NEW differs.
  bundle::ProofReport report = versions.WriteAndProve(accepted);
  EXPECT_TRUE(report.passed) << Differences(report) << Rows(accepted);
}

// The common starting archive: gone.txt is there to be dropped, and Title.bmp has mixed case so
// that NEW can spell it otherwise.
const std::string kArchiveOld = Pack(PackBuilder().Add("keep.txt", "k").Add("Title.bmp", "old").Add("gone.txt", "g"));

// Some of the cases turn on numbers. The row with a 250-byte entry name already has 8 bytes in
// front of it (I, a tab, x.hrv, a tab), so it passes the 255 bytes the updater reads at once. The
// lookup folds ヂ (83 61) to ア (83 41), so the new ヂ.txt would be found as ア.txt. An empty file can
// be listed, but a new empty entry in an archive cannot. In DamagedEntryData the index reads well
// and one entry claims far more data than the file holds.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Refusals,
    ::testing::Values(
        RefusalCase{"DeletedFile", {{"a.txt", "a"}, {"b.txt", "b"}}, {{"a.txt", "a"}}, Problem::kDeleted,
                    &Acceptances::ignoreDeletions},
        RefusalCase{"DeletedEntry", {{"x.hrv", kArchiveOld}},
                    {{"x.hrv", Pack(PackBuilder().Add("keep.txt", "k2").Add("Title.bmp", "old"))}},
                    Problem::kDeleted, &Acceptances::ignoreDeletions},
        RefusalCase{"ArchiveBecomesAFile", {{"x.hrv", kArchiveOld}}, {{"x.hrv", "plain now"}}, Problem::kKindChange,
                    &Acceptances::replaceWhole},
        RefusalCase{"FileBecomesAnArchive", {{"x.hrv", "plain"}}, {{"x.hrv", kArchiveOld}}, Problem::kKindChange,
                    &Acceptances::replaceWhole},
        RefusalCase{"BlankInAFileName", {{"docs\\a.txt", "a"}}, {{"docs\\a.txt", "a"}, {"docs\\my notes.txt", "n"}},
                    Problem::kUnlistableName, &Acceptances::skipUnlistableNames},
        RefusalCase{"BlankInAnEntryName", {{"x.hrv", kArchiveOld}},
                    {{"x.hrv", Pack(PackBuilder().Add("keep.txt", "k").Add("Title.bmp", "old").Add("gone.txt", "g")
                                        .Add("my entry.txt", "e"))}},
                    Problem::kUnlistableName, &Acceptances::skipUnlistableNames},
        RefusalCase{"RowLongerThanTheUpdaterReads", {{"x.hrv", kArchiveOld}},
                    {{"x.hrv", Pack(PackBuilder().Add("keep.txt", "k").Add("Title.bmp", "old").Add("gone.txt", "g")
                                        .Add(std::string(250, 'e'), "long"))}},
                    Problem::kLongPath, &Acceptances::skipLongPaths},
        RefusalCase{"FileInANewFolder", {{"data\\a.txt", "a"}}, {{"data\\a.txt", "a"}, {"extra\\b.txt", "b"}},
                    Problem::kNewFolder, &Acceptances::skipNewFolders},
        RefusalCase{"FileSpelledOtherwise", {{"Data\\A.txt", "a"}}, {{"data\\a.txt", "changed"}},
                    Problem::kFoldedName, &Acceptances::acceptFoldedNames},
        RefusalCase{"EntrySpelledOtherwise", {{"x.hrv", kArchiveOld}},
                    {{"x.hrv", Pack(PackBuilder().Add("keep.txt", "k").Add("TITLE.BMP", "new").Add("gone.txt", "g"))}},
                    Problem::kFoldedName, &Acceptances::acceptFoldedNames},
        RefusalCase{"NewEntryTheLookupNeverFinds", {{"x.hrv", kArchiveOld}},
                    {{"x.hrv", Pack(PackBuilder().Add("keep.txt", "k").Add("Title.bmp", "old").Add("gone.txt", "g")
                                        .Add(kSjisA + ".txt", "a").Add(kSjisDi + ".txt", "di"))}},
                    Problem::kFoldedName, &Acceptances::acceptFoldedNames},
        RefusalCase{"NewEmptyEntry", {{"x.hrv", kArchiveOld}},
                    {{"x.hrv", Pack(PackBuilder().Add("keep.txt", "k").Add("Title.bmp", "old").Add("gone.txt", "g")
                                        .Add("empty.txt", ""))}},
                    Problem::kEmptyEntry, &Acceptances::skipEmptyEntries},
        RefusalCase{"DamagedArchive", {{"x.hrv", Pack(PackBuilder().Add("a", "a").OverrideIndexOffset(0xFFFFFF00))}},
                    {{"x.hrv", kArchiveOld}}, Problem::kDamagedArchive, nullptr},
        RefusalCase{"FolderBecomesAFile", {{"save\\a.dat", "a"}, {"save\\b.dat", "b"}}, {{"save", "a file now"}},
                    Problem::kFolderFileChange, nullptr},
        RefusalCase{"FileBecomesAFolder", {{"save", "a file"}}, {{"save\\a.dat", "a"}}, Problem::kFolderFileChange,
                    nullptr},
        RefusalCase{"DamagedEntryData", {{"x.hrv", kArchiveOld}},
                    {{"x.hrv", Pack(PackBuilder().Add("keep.txt", "k").Override(0, {.dataSize = 0x7FFFFFFF}))}},
                    Problem::kDamagedArchive, nullptr}));

// Written beside the fixture's files by the file system's own names.
void WriteNative(const std::string& folder, const std::filesystem::path& name, const std::string& bytes) {
  // Goes past the host and its Shift-JIS names, which could not create the names these tests need.
  // The folder must exist already, as a stream does not create it.
  std::ofstream(std::filesystem::path(folder) / name, std::ios::binary) << bytes;
}

TEST(VersionDiff, NamesWithoutAShiftJisFormAreRefusedAndCanBeLeftOut) {
  VersionFixture versions({With({{"a.txt", "a"}}, false), With({{"a.txt", "a"}}, true)});
  // Added once the fixture has made its folders. The character lies outside Shift-JIS, so no list
  // could name this file.
  WriteNative(versions.Dir().Root() + "new", u8"smile\U0001F600.txt", "no Shift-JIS name");
  VersionDiff refused = versions.Diff();
  ASSERT_EQ(refused.findings.size(), 1u) << Findings(refused);
  EXPECT_EQ(refused.findings[0].problem, Problem::kUnencodableName);
  // The readable part of the name must survive in the finding, or nobody could tell which file is
  // meant.
  EXPECT_NE(refused.findings[0].file.find("smile"), std::string::npos);
  Acceptances accept;
  accept.skipUnencodableNames = true;
  VersionDiff accepted = versions.Diff(accept);
  EXPECT_FALSE(accepted.Refused());
  EXPECT_TRUE(versions.WriteAndProve(accepted).passed);
}

TEST(VersionDiff, TwoNamesThatWindowsTakesForOneAreRefused) {
  VersionFixture versions({With({{"a.txt", "a"}}, false), With({{"a.txt", "a"}}, true)});
  // The two names differ in case alone. A file system that tells them apart keeps both; one that
  // folds case keeps a single file.
  WriteNative(versions.Dir().Root() + "new", "Same.txt", "1");
  WriteNative(versions.Dir().Root() + "new", "same.txt", "2");
  VersionDiff refused = versions.Diff();
  // NEW should hold a.txt, always.txt, Same.txt and same.txt. With fewer than 4 the second write
  // landed on the first file, and there is no clash left to test.
  if (versions.Inputs().newTree.files.size() < 4) GTEST_SKIP() << "the file system folds the case of names";
  ASSERT_TRUE(refused.Refused());
  EXPECT_EQ(refused.findings[0].problem, Problem::kFoldedName) << Findings(refused);
  // Neither goes into the bundle, and the player has neither: said so.
  EXPECT_NE(refused.findings[0].detail.find("none of them goes into the bundle, and the player has no such file"),
            std::string::npos)
      << Findings(refused);
  Acceptances accept;
  accept.acceptFoldedNames = true;
  VersionDiff accepted = versions.Diff(accept);
  ASSERT_FALSE(accepted.Refused());
  // Accepting does not pick one of the two: both stay out, and the row for always.txt is all that
  // remains.
  EXPECT_EQ(Rows(accepted), "R always.txt\n");
  EXPECT_TRUE(versions.WriteAndProve(accepted).passed);
}

TEST(VersionDiff, SourcesThePackCannotTellApartGoLooseAfterAnEmptyPackRow) {
  // ア.txt and ヂ.txt are two files, but one name to the pack's lookup.
  VersionFixture versions({{{"a.txt", "a"}}, {{"a.txt", "a"}, {kSjisA + ".txt", "1"}, {kSjisDi + ".txt", "2"}}});
  // a.txt is equal in both versions and gets no row, so the new files are the two that clash in
  // the pack.
  VersionDiff diff = versions.Diff();
  ASSERT_FALSE(diff.Refused()) << Findings(diff);
  bundle::BundleLayout layout;
  std::string problem;
  ASSERT_TRUE(bundle::LayOutBundle(diff, "update.hrv", &layout, &problem));
  // A P row selects the pack, then comes the row for ア.txt, then a P row without a name, then the
  // row for ヂ.txt.
  ASSERT_EQ(layout.rows.size(), 4u);
  EXPECT_EQ(layout.rows[0].letter, 'P');
  EXPECT_EQ(layout.rows[0].field1, "update.hrv");
  EXPECT_EQ(layout.rows[1].field1, kSjisA + ".txt");
  EXPECT_EQ(layout.rows[2].letter, 'P');
  // An empty P row deselects the pack. Were it missing, ヂ.txt would be looked up in the pack,
  // match ア.txt there and be written with the wrong content.
  EXPECT_EQ(layout.rows[2].field1, "");
  EXPECT_EQ(layout.rows[3].field1, kSjisDi + ".txt");
  ASSERT_EQ(layout.packed.size(), 1u);
  ASSERT_EQ(layout.loose.size(), 1u);
  EXPECT_EQ(layout.loose[0].name, kSjisDi + ".txt");
}

// Where the update files go, and the names and sizes that keep a bundle from
// being laid out at all (nothing is read: the contents are only sizes here).
struct LayoutCase {
  const char* name;
  std::string packName;  // empty: --loose
  std::vector<std::pair<std::string, uint64_t>> files;  // C rows: path, size
  std::string problem;   // empty: laid out
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

// Fills a diff by hand with C rows and lays it out. A case with an empty problem must succeed and
// place its files; any other must fail with a message that contains the case's text.
TEST_P(Layouts, RefuseWhatNoBundleCanHold) {
  const LayoutCase& c = GetParam();
  VersionDiff diff;
  // The source unread does not exist. Laying out works from the names and sizes alone, which is
  // what lets a case use files of several GiB.
  for (const auto& [path, size] : c.files) diff.files.push_back({'C', path, {"unread", 0, size}});
  bundle::BundleLayout layout;
  std::string problem;
  const bool laidOut = bundle::LayOutBundle(diff, c.packName, &layout, &problem);
  if (c.problem.empty()) {
    EXPECT_TRUE(laidOut) << problem;
    // Each file has to end up in the pack or loose, with none lost and none placed twice.
    EXPECT_EQ(layout.packed.size() + layout.loose.size(), c.files.size());
    return;
  }
  EXPECT_FALSE(laidOut);
  EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
}

// A 64-bit constant, because 4 * kGiB is 4294967296 and would not fit into 32 bits.
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Loose names are held against the list's and the updater's without regard to case, and a folder
// named like the updater is refused as well. In a pack one entry of 64 bytes less than 4 GiB fits,
// and one of 4 GiB does not. A single byte behind two entries of 1 GiB is refused too, since 2 GiB
// already lie before it. Loose files have neither bound.
INSTANTIATE_TEST_SUITE_P(
    Bundles, Layouts,
    ::testing::Values(
        LayoutCase{"LooseFileNamedLikeTheList", "", {{"a.txt", 1}, {"UPDATE.LST", 1}}, "UPDATE.LST would lie loose"},
        LayoutCase{"LooseFileNamedLikeTheUpdater", "", {{"Updater.exe", 1}}, "Updater.exe would lie loose"},
        LayoutCase{"LooseFileBelowTheUpdatersName", "", {{"updater.exe\\x.txt", 1}}, "would lie loose"},
        LayoutCase{"PackInAFolder", "patch\\v2.hrv", {{"patch\\a.txt", 1}, {"b.txt", 1}}, ""},
        LayoutCase{"OneEntryUpTo4GiB", "update.hrv", {{"movie.bin", 4 * kGiB - 64}}, ""},
        LayoutCase{"EntryBeyond4GiB", "update.hrv", {{"movie.bin", 4 * kGiB}}, "movie.bin (4294967296 bytes)"},
        LayoutCase{"EntriesPast2GiB", "update.hrv", {{"a.bin", kGiB}, {"b.bin", kGiB}, {"c.bin", 1}},
                   "do not fit into one pack: c.bin"},
        LayoutCase{"LooseHasNoSuchBound", "", {{"a.bin", kGiB}, {"b.bin", kGiB}, {"c.bin", 5 * kGiB}}, ""}));

// An empty folder of OLD where NEW has a file: no file of OLD tells, the
// folder itself does.
TEST(VersionDiff, AnEmptyFolderThatBecomesAFileIsRefused) {
  VersionFixture versions({With({{"a.txt", "a"}}, false), With({{"a.txt", "a"}, {"save", "a file now"}}, true)});
  // Made directly on disk because a FileTree holds files and cannot express an empty folder.
  std::filesystem::create_directory(std::filesystem::path(versions.Dir().Root() + "old") / "save");
  VersionDiff refused = versions.Diff();
  ASSERT_EQ(refused.findings.size(), 1u) << Findings(refused);
  EXPECT_EQ(refused.findings[0].problem, Problem::kFolderFileChange);
  EXPECT_EQ(refused.findings[0].file, "save");
  EXPECT_FALSE(refused.findings[0].accepted);
  // The refused file gets no row, while the change beside it is still listed.
  EXPECT_EQ(Rows(refused), "R always.txt\n");
}

// The proof's copy holds what OLD has in a row's way, so that a row that no
// player's install could take fails there too: a folder where a row writes
// a file, a file where a row needs a folder. (The comparison refuses both up
// front; these rows are put in by hand.)
TEST(VersionDiff, TheProofMeetsWhatOldHasInARowsWay) {
  struct Case {
    const char* name;
    FileTree oldFiles;
    std::string row;
  };
  const Case cases[] = {
      {"a folder where a file goes", {{"save\\a.dat", "a"}}, "save"},
      {"a file where a folder must be", {{"save", "a file"}}, "save\\slot1.dat"},
  };
  for (const Case& c : cases) {
    // Both versions get the same files in the way, so the comparison finds nothing to refuse and
    // the obstacle is still in the proof's copy.
    VersionFixture versions({With(c.oldFiles, false), With(c.oldFiles, true)});
    VersionDiff diff = versions.Diff();
    ASSERT_FALSE(diff.Refused()) << c.name << ": " << Findings(diff);
    // Borrows the 3 bytes of NEW's always.txt as content, so the added row has a source that
    // exists.
    const bundle::Stretch content{versions.Inputs().newRoot + "always.txt", 0, 3};
    diff.files.push_back({'C', c.row, content});
    bundle::ExpectedFile expected;
    expected.name = c.row;
    expected.content = content;
    // The added file goes among the expected ones too, so that the proof does not object to it as
    // a file nobody announced.
    diff.expected.push_back(expected);
    bundle::ProofReport report = versions.WriteAndProve(diff);
    EXPECT_FALSE(report.passed) << c.name;
    // The run itself has to stop at the obstacle; a difference found afterwards by comparing files
    // would not be enough.
    EXPECT_FALSE(report.first.completed) << c.name << ": " << Differences(report);
  }
}

// A file of NEW that begins with the magic but reads as no archive, where
// OLD has no archive of that name: a plain file, written whole, with a
// warning that names the doubt.
TEST(VersionDiff, AFileThatOnlyBeginsLikeAnArchiveIsAPlainFile) {
  // OLD has doc.txt and lacks notes.txt, so the two files that begin with the magic cover both a
  // replaced and a new file.
  VersionFixture versions({With({{"doc.txt", "plain"}}, false),
                           With({{"doc.txt", "HRV001 is the archive format"}, {"notes.txt", "HRV001 notes"}}, true)});
  VersionDiff diff = versions.Diff();
  ASSERT_FALSE(diff.Refused()) << Findings(diff);
  EXPECT_EQ(Rows(diff), "R always.txt\nR doc.txt\nC notes.txt\n");
  ASSERT_EQ(diff.warnings.size(), 2u);
  EXPECT_EQ(diff.warnings[0].file, "doc.txt");
  EXPECT_NE(diff.warnings[0].detail.find("does not read as an archive"), std::string::npos);
  EXPECT_EQ(diff.warnings[1].file, "notes.txt");
  EXPECT_TRUE(versions.WriteAndProve(diff).passed);
}

TEST(VersionDiff, ProofNamesWhatABadBundleGetsWrong) {
  VersionFixture versions({{{"a.txt", "a"}, {"b.txt", "b"}}, {{"a.txt", "A!"}, {"b.txt", "B!"}}});
  VersionDiff diff = versions.Diff();
  // The callback gets the bundle's folder once it is written and before the proof runs, so the
  // change is what the updater sees.
  bundle::ProofReport report = versions.WriteAndProve(diff, [](const std::string& root) {
    // Neither OLD's nor NEW's content, so the updater writes it without complaint and the
    // comparison with NEW has to find it.
    ASSERT_TRUE(WriteFileBytes(root + "b.txt", "wrong"));
  });
  EXPECT_FALSE(report.passed);
  // a.txt was left as it should be, so exactly one difference is expected; a second would mean
  // that the proof blames the wrong file.
  ASSERT_EQ(report.differences.size(), 1u) << Differences(report);
  EXPECT_NE(report.differences[0].find("b.txt"), std::string::npos);
  EXPECT_NE(report.differences[0].find("NEW's"), std::string::npos);
}

// A list that writes the same file twice, first from a pack and then loose,
// leaves NEW's bytes after one run, but writes again on every run after: the
// second run is what finds it.
TEST(VersionDiff, ProofFailsWhenTheSecondRunWritesAgain) {
  VersionFixture versions({{{"a.txt", "a"}}, {{"a.txt", "A!"}}});
  VersionDiff diff = versions.Diff();
  bundle::ProofReport report = versions.WriteAndProve(diff, [](const std::string& root) {
    ASSERT_TRUE(WriteFileBytes(root + "p.hrv", Pack(PackBuilder().Add("a.txt", "first"))));
    // The first R takes a.txt from the pack, the empty P row deselects the pack, and the second R
    // takes the loose a.txt that the bundle already holds.
    ASSERT_TRUE(WriteFileBytes(root + "UpDate.lst", "P\tp.hrv\r\nR\ta.txt\r\nP\r\nR\ta.txt\r\n"));
  });
  EXPECT_FALSE(report.passed);
  // Run one goes from a to first to A!, which is 2 writes and ends in NEW's bytes. Run two goes
  // from A! to first and back to A!, again 2 writes where there should be none.
  EXPECT_EQ(report.first.changes, 2);
  EXPECT_EQ(report.second.changes, 2);
  ASSERT_FALSE(report.differences.empty());
  // The complaint about the second run comes last, after whatever the comparison of files has to
  // say.
  EXPECT_NE(report.differences.back().find("the second run wrote 2 files or entries"), std::string::npos)
      << Differences(report);
  EXPECT_NE(report.differences.back().find(messages::kFinishedUpToDate), std::string::npos);
}

TEST(VersionDiff, ProofReportsARunThatStops) {
  VersionFixture versions({{{"a.txt", "a"}}, {{"a.txt", "A!"}}});
  VersionDiff diff = versions.Diff();
  bundle::ProofReport report = versions.WriteAndProve(diff, [](const std::string& root) {
    // Replaces the list by one whose source is neither in a pack nor in the folder, so the updater
    // gives up at the first row.
    ASSERT_TRUE(WriteFileBytes(root + "UpDate.lst", "R\tmissing.txt\r\n"));
  });
  EXPECT_FALSE(report.passed);
  ASSERT_FALSE(report.differences.empty());
  // The updater's own closing message has to come first, as it explains the differences that may
  // follow from the stop.
  EXPECT_NE(report.differences[0].find(messages::kAbortSource), std::string::npos) << Differences(report);
}

}  // namespace
}  // namespace mirelune::testing
