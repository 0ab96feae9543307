/*
 * Turns the planned steps of an update into text: one line for each step, and a closing sentence
 * with totals. DescribePlanStep picks the detail by the step's letter, adds the size or the error,
 * and also returns the parts separately in the PlanLine. SummarisePlan counts over the whole plan
 * and needs no PlanLine. Both just read the plan and keep nothing between calls.
 */
#include "apps/mirelune-update/plan_report.h"

#include <cstdio>
#include <map>

#include "apps/shared/system_text.h"
#include "host/host_services.h"

namespace mirelune::cli {

namespace {

std::string Display(const std::string& ansi) { return Host().AnsiToUtf8(ansi); }

// A destination below the install folder is shown by its part in the list.
std::string Relative(const std::string& path, const std::string& folder) {
  if (!folder.empty() && path.compare(0, folder.size(), folder) == 0) return path.substr(folder.size());
  return path;
}

std::string Bytes(uint64_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

}  // namespace

PlanLine DescribePlanStep(const PlanStep& step, const std::string& folderAnsi) {
  PlanLine line;
  line.source = Display(step.source);
  line.entry = Display(step.entry);
  std::string detail;
  switch (step.letter) {
    case 'P':
      line.target = Display(step.target);
      detail = step.target.empty() ? "(no pack: sources are loose files from here on)" : line.target;
      break;
    case 'C':
    case 'R':
      line.target = Display(Relative(step.target, folderAnsi));
      detail = line.target;
      break;
    case 'I':
      line.target = Display(Relative(step.target, folderAnsi));
      detail = line.target + " : " + line.entry + "  <- " + line.source;
      break;
    default:
      break;
  }
  // A failing step shows its error where the others show a size; errorText keeps the system's
  // message apart from the printed line.
  if (step.action == PlannedAction::kWouldFail) {
    line.errorText = program::SystemMessage(step.error);
    detail += "  (" + program::SystemText(step.error) + ")";
  } else if (step.letter == 'C' || step.letter == 'R' || step.letter == 'I') {
    detail += step.fromPack ? "  (from the pack, " + Bytes(step.size) + ")" : "  (" + Bytes(step.size) + ")";
  }
  // Holds just the fixed-width columns. The detail is joined on as a string, so a long path is not
  // cut by this buffer. Rows count from 0 in the plan and from 1 in the text.
  char head[64];
  std::snprintf(head, sizeof head, "  row %3d  %c  %-15s  ", step.row + 1, step.letter, PlannedActionName(step.action));
  line.text = head + detail;
  while (!line.text.empty() && line.text.back() == ' ') line.text.pop_back();
  return line;
}

std::string SummarisePlan(const std::vector<PlanStep>& plan) {
  std::map<PlannedAction, int> counts;
  for (const PlanStep& step : plan) ++counts[step.action];
  struct Kind {
    PlannedAction action;
    const char* one;
    const char* many;
  };
  // The order here is the order in the summary. An action without an entry is counted above but
  // left out of the text.
  const Kind kinds[] = {
      {PlannedAction::kCreate, "file created", "files created"},
      {PlannedAction::kOverwrite, "file overwritten", "files overwritten"},
      {PlannedAction::kUnchanged, "file unchanged", "files unchanged"},
      {PlannedAction::kAddEntry, "entry added", "entries added"},
      {PlannedAction::kRedirectEntry, "entry redirected", "entries redirected"},
      {PlannedAction::kUnchangedEntry, "entry unchanged", "entries unchanged"},
      {PlannedAction::kWouldFail, "row would fail", "rows would fail"},
  };
  std::string summary = "Summary:";
  bool first = true;
  for (const Kind& kind : kinds) {
    // Two created files and one overwritten give "Summary: 2 files created, 1 file overwritten";
    // indexing the map yields 0 for an action that did not occur.
    const int count = counts[kind.action];
    if (count == 0) continue;
    summary += first ? " " : ", ";
    summary += std::to_string(count) + " " + (count == 1 ? kind.one : kind.many);
    first = false;
  }
  if (first) summary += " nothing to write";
  return summary;
}

}  // namespace mirelune::cli
