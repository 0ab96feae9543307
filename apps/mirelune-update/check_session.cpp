#include "apps/mirelune-update/check_session.h"

#include <string>
#include <vector>

#include "apps/mirelune-update/exit_codes.h"
#include "apps/mirelune-update/plan_report.h"
#include "apps/mirelune-update/refusal_text.h"
#include "host/host_services.h"
#include "engine/messages.h"
#include "engine/run_pack_indexes.h"
#include "engine/update_checks.h"
#include "engine/update_list.h"
#include "engine/update_plan.h"
#include "host/win32_constants.h"

namespace mirelune::cli {

namespace w = win32;
namespace text = messages;

namespace {

int Abort(TerminalLayer& layer, const char* message) {
  layer.MessageBox(nullptr, message, text::kAbortCaption, w::kMbOk | w::kMbIconWarning);
  return kExitAborted;
}

const char* AbortText(int pass) {
  switch (pass) {
    case 1: return text::kAbortSource;
    case 2: return text::kAbortDestination;
    default: return text::kAbortDamaged;
  }
}

// The rows (1-based) whose destinations an N row exempted from the checks of
// passes 2 and 3: for them the checks proved nothing.
std::vector<int> ExemptedRows() {
  std::vector<int> rows;
  bool checking = true;
  for (int i = 0; i < g_nCommandCount; ++i) {
    const UpdateCommand& row = UpdateList[i];
    if (row.chLetter == 'E') checking = true;
    if (row.chLetter == 'N') checking = false;
    if (!checking && (row.chLetter == 'R' || row.chLetter == 'I')) rows.push_back(i + 1);
  }
  return rows;
}

std::string PassedChecksText() {
  const std::vector<int> exempted = ExemptedRows();
  if (exempted.empty()) {
    return "Checks passed: every source is there, every destination exists and every archive is intact.";
  }
  std::string rows;
  for (int row : exempted) rows += (rows.empty() ? "" : ", ") + std::to_string(row);
  return "Checks passed: every source is there; every destination exists and every archive is intact, except on " +
         std::string(exempted.size() == 1 ? "row " : "rows ") + rows +
         ", which an N row exempts from these checks.";
}

}  // namespace

int RunCheck(TerminalLayer& layer, ConsoleWriter& out, EventLog* events, const std::string& folderAnsi) {
  // The checks and the plan read each archive's index once, as a run does.
  ScopedRunPackIndexes packIndexes;
  if (!LoadUpdateList()) return Abort(layer, text::kAbortList);

  layer.SetRowCount([] { return static_cast<int>(g_nCommandCount); });
  WindowHandle bar = layer.ProgressControl();
  layer.SendProgressMessage(bar, w::kPbmSetRange, 0, static_cast<intptr_t>(kProgressMaximum) << 16);
  layer.SendProgressMessage(bar, w::kPbmSetPos, 0, 0);
  const ProgressReport report = [&](int position) {
    layer.SendProgressMessage(bar, w::kPbmSetPos, static_cast<uintptr_t>(position), 0);
  };

  CheckResult result = CheckSources(report);
  if (result.Passed()) result = CheckDestinations(folderAnsi, report);
  if (result.Passed()) result = CheckArchiveMagic(folderAnsi, report);
  if (!result.Passed()) {
    out.Line(DescribeCheckRefusal(result, folderAnsi));
    return Abort(layer, AbortText(result.pass));
  }
  out.Line(PassedChecksText());
  const std::vector<PlanStep> plan = PlanWrites(folderAnsi);
  out.Line("");
  out.Line("What the writing pass would do (nothing has been written):");
  for (const PlanStep& step : plan) {
    const PlanLine line = DescribePlanStep(step, folderAnsi);
    out.Line(line.text);
    if (events != nullptr) events->Plan(step, line.target, line.source, line.entry, line.errorText);
  }
  out.Line(SummarisePlan(plan));
  return kExitCompleted;
}

}  // namespace mirelune::cli
