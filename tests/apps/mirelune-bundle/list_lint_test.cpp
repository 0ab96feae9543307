/*
 * Runs the list lint on small bundles laid out in a temporary folder and checks what it reports. A
 * table case goes through LintIn, which writes the files and UpDate.lst and calls the lint with
 * that folder as the current directory. The findings are then cut down to line, severity and check
 * name and compared in order, and the row count and exit code are checked on the same result. Two
 * tests outside the table cover a list that is absent and the JSON report.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "apps/mirelune-bundle/lint_report.h"
#include "apps/mirelune-bundle/list_lint.h"
#include "tests/apps/mirelune-bundle/bundle_test_support.h"
#include "tests/support/pack_builder.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

using bundle::LintFinding;
using bundle::LintResult;
using bundle::Severity;

constexpr Severity kError = Severity::kError;
constexpr Severity kWarning = Severity::kWarning;

// Leaves out the finding's message, so that its wording can change without touching the table. The
// defaulted comparison lets whole vectors be compared, which makes the number and order of
// findings part of a case.
struct Expected {
  int line;
  Severity severity;
  std::string check;
  bool operator==(const Expected&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so a mismatch prints readable
// findings instead of raw bytes.
void PrintTo(const Expected& e, std::ostream* out) {
  *out << "{" << e.line << " " << bundle::SeverityName(e.severity) << " " << e.check << "}";
}

// Shift-JIS: 更新 (8D 58 90 56), ア (83 41), ヂ (83 61), 表 (95 5C: a second byte that is '\').
const std::string kKoshin = "\x8D\x58\x90\x56";
const std::string kA = "\x83\x41";
// The second bytes 0x41 and 0x61 are 'A' and 'a' in ASCII, so a lookup that folds case byte by
// byte takes ア and ヂ for one character. The shadowed entries in the table rest on this.
const std::string kDi = "\x83\x61";
const std::string kHyo = "\x95\x5C";

std::string Pack(PackBuilder builder) { return builder.Build().bytes; }

struct LintCase {
  const char* name;
  std::string list;
  FileTree files;  // the rest of the bundle
  std::vector<Expected> findings;
  // Rows that count as commands. Comments, lines with a leading blank and rows short of a field
  // stay out of the count; rows whose source is missing or whose path is refused are in it.
  int rows = -1;  // -1: not checked
};

void PrintTo(const LintCase& c, std::ostream* out) { *out << c.name; }

// The lint takes no folder and reads the current directory, so the directory is switched for the
// call and put back on return, before the caller's TempDir goes. The checks are EXPECT because
// ASSERT needs a function that returns void.
LintResult LintIn(const TempDir& dir, const std::string& list, const FileTree& files) {
  EXPECT_TRUE(WriteTree(dir.Root(), files));
  EXPECT_TRUE(WriteFileBytes(dir.Path("UpDate.lst"), list));
  ScopedCurrentDirectory cwd(dir.Root());
  return bundle::LintBundle();
}

class ListLint : public ::testing::TestWithParam<LintCase> {};

TEST_P(ListLint, ReportsWhatTheUpdaterWouldDo) {
  const LintCase& c = GetParam();
  TempDir dir;
  LintResult result = LintIn(dir, c.list, c.files);
  ASSERT_TRUE(result.listRead);
  std::vector<Expected> found;
  for (const LintFinding& f : result.findings) found.push_back({f.line, f.severity, f.check});
  // Findings on one line have an order too: LongRowIsCut wants long-line, then missing-source,
  // then long-destination.
  EXPECT_EQ(found, c.findings) << bundle::LintText(result);
  if (c.rows >= 0) {
    EXPECT_EQ(result.rows, c.rows);
  }
  // Warnings alone leave the exit code at 0; one error or more makes it 1.
  EXPECT_EQ(bundle::LintExitCode(result), result.Count(kError) > 0 ? 1 : 0);
}

const FileTree kSources = {{"a.dat", "A"}, {"b.dat", "B"}};
// The longest line that is read in one piece: followed by a line end it draws no finding, while a
// byte 256 starts a new piece.
const std::string k255 = std::string(255, '#');

INSTANTIATE_TEST_SUITE_P(
    Lists, ListLint,
    ::testing::Values(
        LintCase{"Clean",
                 "; comment\r\nC\ta.dat\r\nR b.dat\r\nP\tpatch.hrv\r\nI\tdata\\x.hrv\tin.bin\tentry.bin\r\nP\r\n"
                 "N\r\nI\tdata\\y.hrv\tb.dat\r\nE\r\n",
                 {{"a.dat", "A"}, {"b.dat", "B"}, {"patch.hrv", Pack(PackBuilder().Add("in.bin", "x"))}},
                 {},
                 8},
        LintCase{"JapaneseNamesInPackAndFolder",
                 "P\tp.hrv\nC\tdocs\\" + kKoshin + ".txt\nR\t" + kHyo + "\\" + kA + ".txt\n",
                 {{"p.hrv", Pack(PackBuilder().Add("docs\\" + kKoshin + ".txt", "1"))},
                  {kHyo + "\\" + kA + ".txt", "2"}},
                 {},
                 3},
        LintCase{"LowerCaseAndUnknownLettersAreComments", "c\ta.dat\nX\tb.dat\n# C a.dat\n;C\n\xE3\x81\x82\nC a.dat\n",
                 kSources,
                 {{1, kWarning, "not-a-command"}, {2, kWarning, "not-a-command"}},
                 1},
        LintCase{"LeadingBlankSkipsARow", " C\ta.dat\n\tI x.hrv a.dat\n   \nC a.dat\n", kSources,
                 {{1, kWarning, "leading-blank"}, {2, kWarning, "leading-blank"}}, 1},
        LintCase{"MissingFields", "C\nR   \nI\tx.hrv\nP\nE\n", {},
                 {{1, kError, "missing-field"}, {2, kError, "missing-field"}, {3, kError, "missing-field"}}, 2},
        LintCase{"IgnoredText", "C\tmy file.dat\nI a.hrv a.dat e x\nE checks on\nP p.hrv q\nI a.hrv a.dat e\n",
                 {{"my", "1"}, {"a.dat", "A"}},
                 {{1, kWarning, "ignored-text"},
                  {2, kWarning, "ignored-text"},
                  {3, kWarning, "ignored-text"},
                  {4, kWarning, "ignored-text"},
                  {4, kWarning, "missing-pack"}},
                 5},
        LintCase{"LongLineWhosePieceBecomesARow", std::string(255, '#') + "C\ta.dat\nR\tb.dat\n", kSources,
                 {{1, kError, "long-line"}}, 2},
        LintCase{"LongRowIsCut", "C\t" + std::string(253, 'a') + "bbb\n", {},
                 {{1, kError, "long-line"}, {1, kError, "missing-source"}, {1, kWarning, "long-destination"}}, 1},
        LintCase{"LongCommentStaysAComment", std::string(300, '#') + "\nC a.dat\n", kSources,
                 {{1, kWarning, "long-line"}}, 1},
        // What an editor's encoding does to a list: said with the line and the likely cause.
        LintCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF" "C\ta.dat\r\nR\tb.dat\r\n", kSources, {{1, kWarning, "utf8-bom"}}, 1},
        LintCase{"Utf8Names", "; \xE6\x9B\xB4\xE6\x96\xB0 as a comment is no matter\r\nC\ta.dat\r\n"
                 "C\tdocs\\\xE6\x9B\xB4\xE6\x96\xB0.txt\r\n",
                 kSources, {{3, kWarning, "utf8-text"}, {3, kError, "missing-source"}}, 2},
        LintCase{"CarriageReturnLineEnds", "C\ta.dat\rR\tb.dat\rR\tb.dat\r", kSources,
                 {{1, kWarning, "ignored-text"}, {1, kWarning, "cr-line-ends"}}, 1},
        LintCase{"LineOf255BytesIsWhole", k255 + "\r\n" + "C a.dat\r\n", kSources, {}, 1},
        LintCase{"MissingSources", "C\tnone.dat\nP\tp.hrv\nR\tgone.dat\nI\tx.hrv\tmissing.bin\te\nC\ta.dat\n",
                 {{"a.dat", "A"}, {"p.hrv", Pack(PackBuilder().Add("other", "o"))}},
                 {{1, kError, "missing-source"}, {3, kError, "missing-source"}, {4, kError, "missing-source"}}, 5},
        LintCase{"SourceBeforeItsPackIsMissing", "C\tin.bin\nP\tp.hrv\nC\tIN.BIN\n",
                 {{"p.hrv", Pack(PackBuilder().Add("in.bin", "x"))}}, {{1, kError, "missing-source"}}, 3},
        LintCase{"MissingAndDamagedPacks", "P\tnone.hrv\nC\ta.dat\nP\tbad.hrv\nC\tb.dat\n",
                 {{"a.dat", "A"}, {"b.dat", "B"}, {"bad.hrv", Pack(PackBuilder().Add("b.dat", "x").OverrideIndexOffset(0xFFFFFF00))}},
                 {{1, kWarning, "missing-pack"}, {3, kError, "damaged-pack"}}, 4},
        LintCase{"ShadowedPackEntries",
                 "P\tp.hrv\nC\tdata\\a.dat\nC\tDATA\\A.DAT\nC\t" + kDi + ".txt\nC\tother.txt\nP p.hrv\n",
                 {{"p.hrv", Pack(PackBuilder()
                                     .Add("data\\a.dat", "1")
                                     .Add("DATA\\A.DAT", "2")
                                     .Add(kA + ".txt", "3")
                                     .Add(kDi + ".txt", "4")
                                     .Add("other.txt", "5"))}},
                 // Each shadowed entry once, though the pack is selected twice;
                 // rows naming them exactly read another entry.
                 {{1, kWarning, "shadowed-entry"},
                  {1, kWarning, "shadowed-entry"},
                  {3, kError, "shadowed-source"},
                  {4, kError, "shadowed-source"}},
                 6},
        LintCase{"PathsTheUpdaterRefuses",
                 "C\t..\\outside.txt\nP\t..\\p.hrv\nR\tC:\\x.dat\nI\tdata\\*.hrv\ta.dat\te\nI\tx.hrv\t\\\\server\\s\te\n"
                 "R\tdata\\..\\..\\b.dat\nC\ta.dat\n",
                 kSources,
                 {{1, kError, "refused-path"},
                  {2, kError, "refused-path"},
                  {3, kError, "refused-path"},
                  {4, kError, "refused-path"},
                  {5, kError, "refused-path"},
                  {6, kError, "refused-path"}},
                 7},
        LintCase{"ChecksLeftOff", "N\nC a.dat\nE\nN\nR b.dat\n", kSources, {{4, kWarning, "checks-left-off"}}, 5},
        LintCase{"ChecksTurnedBackOn", "N\nR a.dat\nE\n", kSources, {}, 3},
        LintCase{"NoRows", "; nothing\n\n  \nc x\n", {}, {{0, kError, "no-rows"}, {4, kWarning, "not-a-command"}}, 0},
        LintCase{"EmptyList", "", {}, {{0, kError, "no-rows"}}, 0},
        LintCase{"TextAfterCtrlZ", "C a.dat\n\x1A" "C b.dat\n", kSources, {{2, kWarning, "after-ctrl-z"}}, 1},
        LintCase{"CtrlZAtTheEndIsHarmless", "C a.dat\r\n\x1A", kSources, {}, 1},
        LintCase{"LongDestination", "I\t" + std::string(222, 'd') + "\ta.dat\te\nI\t" + std::string(221, 'd') + "\ta.dat\n",
                 kSources, {{1, kWarning, "long-destination"}}, 2}));

// An absent list is told apart from an empty one: EmptyList above is read and draws no-rows, while
// here listRead stays false.
TEST(ListLintFile, MissingListIsNotRead) {
  TempDir dir;
  ScopedCurrentDirectory cwd(dir.Root());
  EXPECT_FALSE(bundle::LintBundle().listRead);
}

TEST(ListLintReport, JsonCarriesEveryFinding) {
  TempDir dir;
  LintResult result = LintIn(dir, "C\nc " + kKoshin + "\nC a.dat\n", kSources);
  std::string json = bundle::LintJson(result, "b");
  EXPECT_NE(json.find("\"errors\":1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"warnings\":1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"check\":\"missing-field\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"line\":2"), std::string::npos) << json;
  EXPECT_EQ(json.back(), '\n');
}

}  // namespace
}  // namespace mirelune::testing
