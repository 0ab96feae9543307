// The walk that every pass, the plan and lint take over a list: each row
// sees the pack and the check switch that the rows before it left.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/list_walk.h"

namespace mirelune::testing {
namespace {

// A copy of what a row saw at the moment of its visit. The pack is kept as text because a later P
// row replaces the object that the row pointed to.
struct Seen {
  char letter;
  bool checksApply;
  std::string pack;  // the current pack's path, "-" for none
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "{" << seen.letter << " " << (seen.checksApply ? "checks" : "exempt") << " " << seen.pack << "}";
}

// Never refuses: a P row without a name still gives a pack object, whose path is empty. That is
// why the expected values tell "" from "-".
std::unique_ptr<CPackFile> OpenByPath(const UpdateCommand& row) {
  return std::make_unique<CPackFile>(row.strField1.c_str());
}

// Walks the rows and returns what each one saw. `stopAt` counts visited rows; its default is never
// reached, so the walk then runs to the end.
std::vector<Seen> Walk(const std::vector<UpdateCommand>& rows, size_t stopAt = SIZE_MAX) {
  std::unique_ptr<CPackFile> pack;
  std::vector<Seen> seen;
  for (const WalkedRow& row : UpdateListWalk(rows.data(), static_cast<int>(rows.size()), pack, OpenByPath)) {
    EXPECT_EQ(row.command, &rows[static_cast<size_t>(row.index)]);
    EXPECT_EQ(row.pack, pack.get()) << "the caller's pack is the row's";
    seen.push_back({row.command->chLetter, row.checksApply, row.pack ? row.pack->m_szPath : "-"});
    if (seen.size() == stopAt) break;
  }
  // After a broken-off walk the caller's pack must still be the one that the last visited row saw.
  if (stopAt != SIZE_MAX) {
    EXPECT_EQ(pack ? std::string(pack->m_szPath) : "-", seen.back().pack);
  }
  return seen;
}

TEST(ListWalk, EachRowSeesWhatTheRowsBeforeItLeft) {
  const std::vector<UpdateCommand> rows = {
      {'C', "before.txt", "", ""}, {'P', "one.pak", "", ""}, {'I', "a.hrv", "s", "e"}, {'N', "", "", ""},
      {'R', "b.txt", "", ""},      {'N', "", "", ""},        {'P', "", "", ""},        {'E', "", "", ""},
      {'C', "c.txt", "", ""},      {'P', "two.pak", "", ""},
  };
  // P, N and E rows show the state before them; their effect starts with the next row. The first N
  // exempts the R row, the second does not switch the checks back on, and E does so for the C row
  // after it while keeping the pack.
  const std::vector<Seen> expected = {
      {'C', true, "-"},        {'P', true, "-"},        {'I', true, "one.pak"},  {'N', true, "one.pak"},
      {'R', false, "one.pak"}, {'N', false, "one.pak"}, {'P', false, "one.pak"}, {'E', false, ""},
      {'C', true, ""},         {'P', true, ""},
  };
  EXPECT_EQ(Walk(rows), expected);
}

TEST(ListWalk, AWalkStoppedAtAPackRowKeepsThePackBeforeIt) {
  const std::vector<UpdateCommand> rows = {{'P', "one.pak", "", ""}, {'C', "a", "", ""}, {'P', "two.pak", "", ""}};
  EXPECT_EQ(Walk(rows, 3).back(), (Seen{'P', true, "one.pak"}));
}

// A null result replaces the pack before it, so the row after "refused" sees none rather than
// falling back to one.pak.
TEST(ListWalk, AnOpenerThatGivesNothingLeavesNoPack) {
  const std::vector<UpdateCommand> rows = {{'P', "one.pak", "", ""}, {'P', "refused", "", ""}, {'C', "a", "", ""}};
  std::unique_ptr<CPackFile> pack;
  std::vector<std::string> packs;
  for (const WalkedRow& row :
       UpdateListWalk(rows.data(), 3, pack, [](const UpdateCommand& p) -> std::unique_ptr<CPackFile> {
         return p.strField1 == "refused" ? nullptr : OpenByPath(p);
       })) {
    packs.push_back(row.pack ? row.pack->m_szPath : "-");
  }
  EXPECT_EQ(packs, (std::vector<std::string>{"-", "one.pak", "-"}));
}

}  // namespace
}  // namespace mirelune::testing
