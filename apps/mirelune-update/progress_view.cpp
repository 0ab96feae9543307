/*
 * Turns the stream of bar positions into lines of text and drops those not worth showing. Start
 * resets the counters, then each Position call counts one report, derives pass and row from the
 * count, and formats the line if it is due.
 */
#include "apps/mirelune-update/progress_view.h"

#include <algorithm>
#include <cstdio>

namespace mirelune::cli {

namespace {
constexpr int kMaximum = 4000;
constexpr int kBarWidth = 30;
}  // namespace

std::string FormatProgress(const ProgressPoint& point) {
  const int position = std::clamp(point.position, 0, kMaximum);
  // Whole-number division rounds down: position 1500 fills 11 of 30 cells and shows 37%.
  const int filled = position * kBarWidth / kMaximum;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  char text[160];
  std::snprintf(text, sizeof text, "pass %d/4  row %d/%d  [%s] %3d%%", point.pass, point.row, point.rows,
                bar.c_str(), position * 100 / kMaximum);
  return text;
}

ProgressView::ProgressView(bool inPlace, Clock::duration redrawInterval)
    : inPlace_(inPlace), redrawInterval_(redrawInterval) {}

void ProgressView::Start(int rows) {
  rows_ = rows;
  reports_ = -1;
  lastPass_ = -1;
  lastTenth_ = -1;
  lastDrawn_.reset();
}

ProgressPoint ProgressView::PointFor(int position) {
  ProgressPoint point;
  point.position = position;
  point.rows = rows_;
  // Without rows the divisions below would be by zero; pass and row stay 0.
  if (rows_ <= 0) return point;
  // Every row of every pass reports once, in order; the final 4000 comes
  // after the last row of the last pass.
  const int index = std::min(reports_, 4 * rows_) - 1;
  if (index < 0) {
    point.pass = 1;  // the bar's initial position, before the first row
    return point;
  }
  // With 38 rows, index 49 is pass 2, row 12. The cap above keeps the closing report at pass 4,
  // row 38.
  point.pass = index / rows_ + 1;
  point.row = index % rows_ + 1;
  return point;
}

std::optional<std::string> ProgressView::Position(int position, Clock::time_point now) {
  // Counted before PointFor reads it, and also when nothing is shown; a skipped count would shift
  // every later row.
  ++reports_;
  const ProgressPoint point = PointFor(position);
  const bool last = position >= kMaximum;
  bool show = false;
  if (inPlace_) {
    show = last || point.pass != lastPass_ || !lastDrawn_ || now - *lastDrawn_ >= redrawInterval_;
  } else {
    const int tenth = std::clamp(position, 0, kMaximum) * 10 / kMaximum;
    const bool lastRowOfPass = point.row == rows_;
    show = last || point.pass != lastPass_ || tenth != lastTenth_ || lastRowOfPass;
    lastTenth_ = tenth;
  }
  lastPass_ = point.pass;
  if (!show) return std::nullopt;
  lastDrawn_ = now;
  return FormatProgress(point);
}

}  // namespace mirelune::cli
