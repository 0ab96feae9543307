#include "apps/mirelune-update/check_session.h"

#include <map>

#include "apps/mirelune-update/exit_codes.h"
#include "apps/mirelune-update/plan_report.h"
#include "engine/host_services.h"
#include "engine/messages.h"
#include "engine/update_checks.h"
#include "engine/update_list.h"
#include "engine/update_plan.h"
#include "engine/win32_constants.h"

namespace mirelune::cli {

namespace w = win32;
namespace text = messages;

namespace {

int Abort(TerminalLayer& layer, const char* message) {
  layer.MessageBox(nullptr, message, text::kAbortCaption, w::kMbOk | w::kMbIconWarning);
  return kExitAborted;
}

}  // namespace

int RunCheck(TerminalLayer& layer, ConsoleWriter& out, EventLog* events, const std::string& folderAnsi) {
  if (!LoadUpdateList()) return Abort(layer, text::kAbortList);

  layer.SetRowCount([] { return static_cast<int>(g_nCommandCount); });
  WindowHandle bar = layer.ProgressControl();
  layer.SendProgressMessage(bar, w::kPbmSetRange, 0, static_cast<intptr_t>(kProgressMaximum) << 16);
  layer.SendProgressMessage(bar, w::kPbmSetPos, 0, 0);
  const ProgressReport report = [&](int position) {
    layer.SendProgressMessage(bar, w::kPbmSetPos, static_cast<uintptr_t>(position), 0);
  };

  if (int row = CheckSources(report); row != kCheckPassed) {
    out.Line(DescribeFailedCheck(1, row, folderAnsi));
    return Abort(layer, text::kAbortSource);
  }
  if (int row = CheckDestinations(folderAnsi, report); row != kCheckPassed) {
    out.Line(DescribeFailedCheck(2, row, folderAnsi));
    return Abort(layer, text::kAbortDestination);
  }
  if (int row = CheckArchiveMagic(folderAnsi, report); row != kCheckPassed) {
    out.Line(DescribeFailedCheck(3, row, folderAnsi));
    return Abort(layer, text::kAbortDamaged);
  }
  out.Line("Checks passed: every source is there, every destination exists and every archive is intact.");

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
