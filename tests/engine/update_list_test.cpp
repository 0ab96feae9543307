/*
 * Each test here writes an UpDate.lst, has LoadUpdateList parse it and compares the resulting
 * rows. The loader takes no path and fills the globals UpdateList and g_nCommandCount, so Load
 * switches the current directory to the folder that holds the file and then copies the rows out.
 * The parameterized suite covers one rule of the line format per case. The single tests after it
 * cover what depends on earlier rows, an earlier load or the size of the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run_state.h"
#include "engine/update_list.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

// A value copy of one parsed line, so that expected rows can be written as brace lists and
// compared as a whole, unused fields included.
struct Row {
  char letter;
  std::string field1, field2, field3;
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Row; otherwise a failed comparison would not print the fields in this form.
void PrintTo(const Row& row, std::ostream* out) {
  *out << "{" << row.letter << " '" << row.field1 << "' '" << row.field2 << "' '" << row.field3 << "'}";
}

// Writes the list into a fresh folder, loads it from there and returns the rows.
std::vector<Row> Load(const std::string& content, bool* result = nullptr) {
  TempDir dir;
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be used
  // in a function that returns rows.
  EXPECT_TRUE(WriteFileBytes(dir.Path("UpDate.lst"), content));
  // Declared after dir and therefore destroyed before it, so the folder still exists when this
  // object's destructor runs.
  ScopedCurrentDirectory cwd(dir.Root());
  bool loaded = LoadUpdateList();
  if (result != nullptr) *result = loaded;
  std::vector<Row> rows;
  // The strings are copied, so a caller's rows stay valid when a later load changes the global
  // list.
  for (int i = 0; i < g_nCommandCount; ++i) {
    const UpdateCommand& row = UpdateList[i];
    rows.push_back({row.chLetter, row.strField1, row.strField2, row.strField3});
  }
  return rows;
}

struct ListCase {
  const char* name;
  std::string content;
  std::vector<Row> rows;
};

// 2 + 253 + 45 = 300 characters before the line end. The second piece starts with a lower-case b,
// which is no command letter, so it yields no row.
const std::string kLong300 = "C\t" + std::string(253, 'a') + std::string(45, 'b') + "\n";

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class UpdateListFormat : public ::testing::TestWithParam<ListCase> {};

TEST_P(UpdateListFormat, GivesTheRows) {
  const ListCase& c = GetParam();
  bool loaded = false;
  // Load runs inside this comparison and sets loaded, which the next check relies on.
  EXPECT_EQ(Load(c.content, &loaded), c.rows);
  // The loader reports success exactly when there is at least one row; a file that exists but
  // holds nothing usable counts as a failure.
  EXPECT_EQ(loaded, !c.rows.empty());
}

// Names must be unique and alphanumeric, since they become test names. In the Ctrl-Z case the
// literal is split after \x1A, because the following C would otherwise be read as a further hex
// digit. The NUL case passes an explicit length, as a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, UpdateListFormat,
    ::testing::Values(
        ListCase{"Empty", "", {}},
        ListCase{"OnlyBlankLinesAndComments", "\n\n; comment\n# C\tx\n  C\tlead\n\tC\ttab\n", {}},
        ListCase{"LowerCaseIsNoCommand", "c\ta.dat\ni\tx\ty\n", {}},
        ListCase{"CopyWithTab", "C\tdata\\a.dat\n", {{'C', "data\\a.dat", "", ""}}},
        ListCase{"CopyWithBlanks", "C   data\\a.dat\n", {{'C', "data\\a.dat", "", ""}}},
        ListCase{"CopyWithSeveralTabs", "C\t\t\tdata\\a.dat\n", {{'C', "data\\a.dat", "", ""}}},
        ListCase{"CopyWithoutSeparator", "Cdata\\a.dat\n", {{'C', "data\\a.dat", "", ""}}},
        ListCase{"CopyDropsFurtherFields", "C\ta b c d\n", {{'C', "a", "", ""}}},
        ListCase{"ReplaceRow", "R\tsave.dat\n", {{'R', "save.dat", "", ""}}},
        ListCase{"CopyWithoutPathSkipped", "C\nC\t\nR  \n", {}},
        ListCase{"InsertOneFieldSkipped", "I\tpack.dat\n", {}},
        ListCase{"InsertTwoFieldsCopiesField2", "I\tdata.pak\tnew.bin\n", {{'I', "data.pak", "new.bin", "new.bin"}}},
        ListCase{"InsertThreeFields", "I\tdata.pak\tsrc.bin\tentry.bin\n", {{'I', "data.pak", "src.bin", "entry.bin"}}},
        ListCase{"InsertFourthFieldIgnored", "I a b c d\n", {{'I', "a", "b", "c"}}},
        ListCase{"PackAlone", "P\n", {{'P', "", "", ""}}},
        ListCase{"PackWithPath", "P\tupdate.pak extra\n", {{'P', "update.pak", "", ""}}},
        ListCase{"EnableAndDisableDropText", "E checks on\nN\toff\n", {{'E', "", "", ""}, {'N', "", "", ""}}},
        ListCase{"BlankSplitsPathOnInsert", "I\tdata.pak\tmy file.bin\n", {{'I', "data.pak", "my", "file.bin"}}},
        ListCase{"CrLfLikeLf", "C\ta\r\nR\tb\r\nE\r\n", {{'C', "a", "", ""}, {'R', "b", "", ""}, {'E', "", "", ""}}},
        ListCase{"LastLineWithoutLineEnd", "C\ta\nR\tb", {{'C', "a", "", ""}, {'R', "b", "", ""}}},
        // 300 characters: the first 255 form one line, the other 45 and the
        // line end another, whose first character is its letter.
        ListCase{"LongLineSplitInTwo", kLong300, {{'C', std::string(253, 'a'), "", ""}}},
        ListCase{"LongLineSecondPieceParsed",
                 "C\t" + std::string(253, 'a') + "R\tx.dat\n",
                 {{'C', std::string(253, 'a'), "", ""}, {'R', "x.dat", "", ""}}},
        // Shift-JIS 表 (0x95 0x5C) and ソ (0x83 0x5C): bytes reach the row unchanged.
        ListCase{"ShiftJisBytesUnchanged", "C\t\x95\x5C\\\x83\x5C.dat\n", {{'C', "\x95\x5C\\\x83\x5C.dat", "", ""}}},
        // Text mode stops reading at Ctrl-Z.
        ListCase{"CtrlZEndsTheList", "C\ta\n\x1A" "C\tb\n", {{'C', "a", "", ""}}},
        ListCase{"NulEndsTheLineText", std::string("C\ta\0b\nR\tc\n", 11), {{'C', "a", "", ""}, {'R', "c", "", ""}}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(UpdateList, SkippedLineLeavesNoTextInTheNextRow) {
  // The I line with one field is skipped; the following C row must not keep
  // anything of it in fields 2 and 3.
  std::vector<Row> rows = Load("I\tx\tlonger\tthird\nI\tonly\nC\ta\n");
  // The skipped line must not advance the count, so the C row lands at index 1; the assertion also
  // guards the indexing below.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (Row{'C', "a", "", ""}));
}

TEST(UpdateList, MissingFileLeavesListAndCountUntouched) {
  // Leaves two rows in the globals; the failed load below must neither clear nor shorten them.
  Load("C\ta\nC\tb\n");
  ASSERT_EQ(g_nCommandCount, 2);
  TempDir empty;
  ScopedCurrentDirectory cwd(empty.Root());
  EXPECT_FALSE(LoadUpdateList());
  EXPECT_EQ(g_nCommandCount, 2);
  EXPECT_EQ(UpdateList[1].strField1, "b");
}

// Goes 200 rows beyond 5000 and checks the last row, index 5199, so that neither a cut-off nor an
// overwritten tail would pass.
TEST(UpdateList, LongerThan5000RowsKeepsEveryRow) {
  std::string content;
  for (int i = 0; i < 5200; ++i) content += "C\tfile" + std::to_string(i) + ".dat\n";
  std::vector<Row> rows = Load(content);
  ASSERT_EQ(rows.size(), 5200u);
  EXPECT_EQ(rows[5199].field1, "file5199.dat");
}

}  // namespace
}  // namespace mirelune::testing
