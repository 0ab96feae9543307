#pragma once
// The progress bar of the run as terminal text. The worker reports a
// position from 0 to 4000 after every row of its four passes, 1000 for each
// pass; the view counts the reports to tell the pass and the row, and
// decides which positions are worth showing.

#include <chrono>
#include <optional>
#include <string>

namespace mirelune::cli {

struct ProgressPoint {
  int position = 0;  // 0 to 4000
  int pass = 0;      // 1 to 4; 0 before the first row
  int row = 0;       // 1 to rows: the row just handled in that pass
  int rows = 0;
};

// "pass 2/4  row 12/38  [#######.....]  37%"
std::string FormatProgress(const ProgressPoint& point);

class ProgressView {
 public:
  using Clock = std::chrono::steady_clock;

  // inPlace: a terminal, where the line is redrawn at most every
  // redrawInterval (a few times a second: more is neither read nor free, as
  // every redraw is a write to the terminal), and at each new pass and the
  // end; otherwise plain lines at each pass's first and last row and at every
  // tenth of the whole.
  explicit ProgressView(bool inPlace, Clock::duration redrawInterval = std::chrono::milliseconds(250));

  // PBM_SETRANGE: a run over a list of `rows` rows begins.
  void Start(int rows);
  // PBM_SETPOS: the text to show now, or nothing.
  std::optional<std::string> Position(int position, Clock::time_point now = Clock::now());

 private:
  ProgressPoint PointFor(int position);

  bool inPlace_;
  Clock::duration redrawInterval_;
  int rows_ = 0;
  int reports_ = -1;  // row reports since Start; -1 until the initial position has come
  int lastPass_ = -1;
  int lastTenth_ = -1;
  std::optional<Clock::time_point> lastDrawn_;
};

}  // namespace mirelune::cli
