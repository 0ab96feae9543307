#pragma once
// --check's report as text: the plan of the writing pass row by row and its
// summary. Paths are turned into UTF-8 for display; destinations are shown
// relative to the install folder.

#include <string>
#include <vector>

#include "engine/update_plan.h"

namespace mirelune::cli {

struct PlanLine {
  std::string text;       // the line as printed
  std::string target;     // UTF-8 for display: destination or archive (relative), pack path
  std::string source;     // UTF-8 for display
  std::string entry;      // UTF-8 for display
  std::string errorText;  // the system's text for a step that would fail
};

PlanLine DescribePlanStep(const PlanStep& step, const std::string& folderAnsi);

// "Summary: 2 created, 1 overwritten, ..." over the rows that do something.
std::string SummarisePlan(const std::vector<PlanStep>& plan);

}  // namespace mirelune::cli
