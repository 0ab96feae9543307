/*
 * Runs the checks of an update without writing, then prints what the writing pass would do.
 * RunCheck reports a journal left behind, loads the update list, runs the three passes in order
 * and plans the writes only when all of them passed. The terminal layer gets the boxes and
 * progress positions, the writer gets the text, and the events log, which may be null, gets the
 * journal and the plan rows.
 */
#include "apps/mirelune-update/check_session.h"

#include <string>
#include <vector>

#include "apps/mirelune-update/exit_codes.h"
#include "apps/mirelune-update/plan_report.h"
#include "apps/mirelune-update/recovery_text.h"
#include "apps/mirelune-update/refusal_text.h"
#include "host/host_services.h"
#include "engine/journal_recovery.h"
#include "engine/list_walk.h"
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

// The box's answer is not used: it has an OK button only, and the result is the aborted exit code
// either way.
int Abort(TerminalLayer& layer, const char* message) {
  layer.MessageBox(nullptr, message, text::kAbortCaption, w::kMbOk | w::kMbIconWarning);
  return kExitAborted;
}

// Passes 1 and 2 look for sources and destinations; the default stands for pass 3, which looks at
// the archives.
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
  for (const WalkedRow& row : UpdateListWalk()) {
    const char letter = row.command->chLetter;
    if (!row.checksApply && (letter == 'R' || letter == 'I')) rows.push_back(row.index + 1);
  }
  return rows;
}

// Names the exempted rows, so that the message claims no more than was checked. Rows 3 and 7 read
// "except on rows 3, 7", a single one "except on row 3".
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

// A journal left by an earlier run: what the run would put back before
// anything else. False when the run could not go on (a file under the
// journal's name that is not one, or a journal that cannot be read).
bool ReportJournal(ConsoleWriter& out, EventLog* events, const std::string& folderAnsi) {
  RecoveryReport report;
  std::string failedPath;
  if (uint32_t error = InspectJournal(folderAnsi, &report, &failedPath)) {
    out.Error("mirelune-update: " + Host().AnsiToUtf8(failedPath) + " cannot be read (error " + std::to_string(error) +
              "); the run would stop there");
    return false;
  }
  for (const std::string& line : DescribeRecovery(report, false)) out.Line(line);
  // The -1 marks a journal that was only looked at, so the event carries no "recovered" key.
  // Without a journal there is no event.
  if (events != nullptr && report.found != JournalFound::kNone) events->Journal(report, -1);
  if (report.found == JournalFound::kOpen) {
    out.Line("  (the checks and the plan below see the install folder as it is now, before that)");
  }
  // An open journal does not stop the check, since nothing is put back here; only a foreign file
  // does.
  return report.found != JournalFound::kForeign;
}

}  // namespace

int RunCheck(TerminalLayer& layer, ConsoleWriter& out, EventLog* events, const std::string& folderAnsi) {
  // The checks and the plan read each archive's index once, as a run does.
  ScopedRunPackIndexes packIndexes;
  if (!ReportJournal(out, events, folderAnsi)) return kExitAborted;
  // The list has to be loaded before the row count, the passes and the plan below, which all work
  // on its rows.
  if (!LoadUpdateList()) return Abort(layer, text::kAbortList);

  layer.SetRowCount([] { return static_cast<int>(g_nCommandCount); });
  WindowHandle bar = layer.ProgressControl();
  // The range packs the minimum into the low 16 bits and the maximum into the high 16, so the
  // shift gives 0 to kProgressMaximum.
  layer.SendProgressMessage(bar, w::kPbmSetRange, 0, static_cast<intptr_t>(kProgressMaximum) << 16);
  layer.SendProgressMessage(bar, w::kPbmSetPos, 0, 0);
  const ProgressReport report = [&](int position) {
    layer.SendProgressMessage(bar, w::kPbmSetPos, static_cast<uintptr_t>(position), 0);
  };

  // Each pass runs only if the one before it passed, so result describes the first failure and
  // result.pass picks the matching abort text.
  CheckResult result = CheckSources(report);
  if (result.Passed()) result = CheckDestinations(folderAnsi, report);
  if (result.Passed()) result = CheckArchives(folderAnsi, report);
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
  // The exit code speaks for the checks alone: planned steps that would fail are printed but do
  // not change it.
  return kExitCompleted;
}

}  // namespace mirelune::cli
