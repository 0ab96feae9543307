// The progress line: which positions are shown, and the pass and row told
// from the order of the reports.

#include "apps/mirelune-update/progress_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelune::cli {
namespace {

using Clock = ProgressView::Clock;

// The positions of a completed run over `rows` rows, as the worker reports them.
std::vector<int> RunPositions(int rows) {
  std::vector<int> positions = {0};
  for (int base = 0; base < 4000; base += 1000) {
    for (int row = 0; row < rows; ++row) positions.push_back(base + static_cast<int>(1000.0 / rows * row));
  }
  positions.push_back(4000);
  return positions;
}

TEST(FormatProgress, ShowsPassRowBarAndPercentage) {
  EXPECT_EQ(FormatProgress({1500, 2, 3, 4}), "pass 2/4  row 3/4  [###########...................]  37%");
  EXPECT_EQ(FormatProgress({0, 1, 0, 4}), "pass 1/4  row 0/4  [..............................]   0%");
  EXPECT_EQ(FormatProgress({4000, 4, 4, 4}), "pass 4/4  row 4/4  [##############################] 100%");
}

TEST(ProgressView, PlainLinesAtPassEdgesAndTenths) {
  ProgressView view(false);
  view.Start(4);
  std::vector<std::string> shown;
  for (int position : RunPositions(4)) {
    if (auto text = view.Position(position)) shown.push_back(text->substr(0, text->find("  [")));
  }
  const std::vector<std::string> expected = {
      "pass 1/4  row 0/4", "pass 1/4  row 3/4", "pass 1/4  row 4/4", "pass 2/4  row 1/4", "pass 2/4  row 2/4",
      "pass 2/4  row 4/4", "pass 3/4  row 1/4", "pass 3/4  row 3/4", "pass 3/4  row 4/4", "pass 4/4  row 1/4",
      "pass 4/4  row 2/4", "pass 4/4  row 4/4", "pass 4/4  row 4/4",
  };
  EXPECT_EQ(shown, expected);
}

TEST(ProgressView, RowsFollowTheReportsNotThePositions) {
  // With more rows than positions per pass, several rows share a position.
  ProgressView view(false);
  const int rows = 3000;
  view.Start(rows);
  std::optional<std::string> last;
  for (int position : RunPositions(rows)) {
    if (auto text = view.Position(position)) last = text;
  }
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->substr(0, last->find("  [")), "pass 4/4  row 3000/3000");
}

TEST(ProgressView, OnATerminalRedrawsAtMostEveryIntervalButNeverMissesAPassOrTheEnd) {
  ProgressView view(true, std::chrono::milliseconds(50));
  view.Start(2);
  const Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  EXPECT_TRUE(view.Position(0, at(0)).has_value());      // the initial position
  EXPECT_FALSE(view.Position(0, at(10)).has_value());    // pass 1 row 1, too soon
  EXPECT_TRUE(view.Position(500, at(60)).has_value());   // pass 1 row 2, the interval has passed
  EXPECT_TRUE(view.Position(1000, at(61)).has_value());  // pass 2 begins
  EXPECT_FALSE(view.Position(1500, at(62)).has_value());
  EXPECT_TRUE(view.Position(2000, at(63)).has_value());
  EXPECT_FALSE(view.Position(2500, at(64)).has_value());
  EXPECT_TRUE(view.Position(3000, at(65)).has_value());
  EXPECT_FALSE(view.Position(3500, at(66)).has_value());
  std::optional<std::string> end = view.Position(4000, at(67));
  ASSERT_TRUE(end.has_value());
  EXPECT_NE(end->find("100%"), std::string::npos);
}

TEST(ProgressView, OnATerminalTheLineIsDrawnAFewTimesASecond) {
  ProgressView view(true);
  view.Start(10000);
  const Clock::time_point t0{};
  int drawn = 0;
  // A pass of 10,000 rows in one second: one report every 100 microseconds.
  for (int row = 0; row < 10000; ++row) {
    if (view.Position(static_cast<int>(0.1 * row), t0 + std::chrono::microseconds(100 * row))) ++drawn;
  }
  EXPECT_GE(drawn, 2);
  EXPECT_LE(drawn, 5);
}

TEST(ProgressView, AnAbortedPassStopsWhereItWas) {
  ProgressView view(false);
  view.Start(10);
  view.Position(0);
  for (int row = 0; row < 10; ++row) view.Position(row * 100);
  std::optional<std::string> text = view.Position(1000);  // pass 2, row 1; then the run aborts
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->substr(0, text->find("  [")), "pass 2/4  row 1/10");
}

}  // namespace
}  // namespace mirelune::cli
