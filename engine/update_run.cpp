#include "engine/update_run.h"

#include <memory>
#include <string>

#include "engine/insert_pack_entry.h"
#include "archive/archive_errors.h"
#include "archive/content_stream.h"
#include "archive/pack_file.h"
#include "engine/archive_write_order.h"
#include "engine/copy_actions.h"
#include "engine/error_box.h"
#include "engine/list_walk.h"
#include "engine/journal_recovery.h"
#include "host/host_services.h"
#include "engine/messages.h"
#include "engine/run_journal.h"
#include "engine/run_notes.h"
#include "engine/run_pack_indexes.h"
#include "engine/run_state.h"
#include "engine/update_checks.h"
#include "engine/update_list.h"
#include "host/win32_constants.h"
#include "engine/window_services.h"

namespace {

using mirelune::Host;
using mirelune::HostHandle;
using mirelune::Windows;
namespace w = mirelune::win32;
namespace text = mirelune::messages;

constexpr int kFolderEditId = 1000;  // IDC_FOLDER_EDIT
constexpr int kFolderTextCapacity = 256;
constexpr const char* kPauseEventName = "Cansel";

// What one run keeps besides the shared run state.
struct RunContext {
  mirelune::WindowHandle owner = nullptr;
  std::string folder;  // the folder field's text when the run started

  std::string DestinationOf(const UpdateCommand& row) const { return folder + row.strField1; }
};

void ReportProgress(int position) {
  Windows().SendProgressMessage(g_pUpdateDlg, w::kPbmSetPos, static_cast<uintptr_t>(position), 0);
}

void PrepareProgressBar() {
  const intptr_t range = static_cast<intptr_t>(mirelune::kProgressMaximum) << 16;  // low word 0, high word 4000
  Windows().SendProgressMessage(g_pUpdateDlg, w::kPbmSetRange, 0, range);
  Windows().SendProgressMessage(g_pUpdateDlg, w::kPbmSetPos, 0, 0);
  Windows().SendProgressMessage(g_pUpdateDlg, w::kPbmSetStep, 1, 0);
}

// Every way out ends the same: the running flag cleared, one box, the close request.
unsigned EndRun(const RunContext& run, const char* message, const char* caption, uint32_t type,
                unsigned result) {
  g_bUpdating = 0;
  Windows().ShowMessageBox(run.owner, message, caption, type);
  Windows().SendCloseRequest(g_hUpdateDlg);
  return result;
}

unsigned Abort(const RunContext& run, const char* message) {
  return EndRun(run, message, text::kAbortCaption, w::kMbOk | w::kMbIconWarning, 0);
}

// A failed check: whoever listens learns which row and why; the box is the
// pass's own.
unsigned AbortRefused(const RunContext& run, const mirelune::CheckResult& result, const char* message) {
  if (mirelune::RunNotes* notes = mirelune::InstalledRunNotes()) notes->CheckRefused(result, run.folder);
  return Abort(run, message);
}

void WaitWhilePaused() {
  HostHandle event = g_hPauseEvent.load();
  if (event == nullptr) return;
  // While the dialog asks whether to stop, the files show what the rows
  // wrote; a barrier that fails here is tried again later.
  if (mirelune::ArchiveWritesHeld() && Host().WaitForSingleObject(event, 0) == w::kWaitTimeout) {
    mirelune::SettleArchiveWrites(nullptr);
  }
  Host().WaitForSingleObject(event, w::kInfinite);
}

void ReleasePack(std::unique_ptr<CPackFile>& pack) {
  if (pack) {
    pack->FreeIndex();
    pack.reset();
  }
}

bool InsertStep(const RunContext& run, const UpdateCommand& row) {
  const std::string archive = run.DestinationOf(row);
  return mirelune::RunWithRetry(archive.c_str(), text::kUpdateErrorCaption, [&] {
    return InsertPackEntry(archive.c_str(), row.strField2.c_str(), row.strField3.c_str());
  });
}

// A journal left by an interrupted run: what it guards is put back before
// anything else, so this run converges to what an untroubled one leaves.
// False when the user gave up on a failed repair in its Retry/Cancel box.
bool RecoverInterruptedRun(const RunContext& run) {
  mirelune::RecoveryReport report;
  const bool recovered = mirelune::RunWithRetryNaming(text::kUpdateErrorCaption, [&](std::string* path) {
    return mirelune::archive::Succeeded(mirelune::RecoverJournal(run.folder, &report, path));
  });
  if (report.found != mirelune::JournalFound::kNone) {
    if (mirelune::RunNotes* notes = mirelune::InstalledRunNotes()) notes->JournalFound(report, recovered);
  }
  return recovered;
}

// The archives' held in-place writes go in after their barrier, before a
// row of another kind: a stretch of I rows pays one barrier. A barrier that
// fails is a failed write of the archive it names.
bool SettleBeforeOtherRow() {
  if (!mirelune::ArchiveWritesHeld()) return true;
  return mirelune::RunWithRetryNaming(text::kUpdateErrorCaption, [](std::string* path) {
    return mirelune::archive::Succeeded(mirelune::SettleArchiveWrites(path));
  });
}

// Everything the writing pass wrote goes to the disk before the run's last
// box, and its journal is removed; a flush that fails is a failed write.
bool FinishWrites(mirelune::RunJournal& journal) {
  return mirelune::RunWithRetryNaming(text::kUpdateErrorCaption, [&](std::string* path) {
    return mirelune::archive::Succeeded(mirelune::SettleArchiveWrites(path)) &&
           mirelune::archive::Succeeded(journal.Finish(path));
  });
}

enum class WriteOutcome { kDone, kStopped, kCancelled };

// --- Pass 4: the writes, each row after the pause and stop test. ------------
// A P row's pack becomes g_pCurrentPack as the walk passes it.
WriteOutcome ApplyRows(const RunContext& run) {
  for (const mirelune::WalkedRow& walked : mirelune::UpdateListWalk(g_pCurrentPack)) {
    WaitWhilePaused();
    if (g_updateThread.m_bStop == 1) return WriteOutcome::kStopped;

    const UpdateCommand& row = *walked.command;
    bool done = true;
    switch (row.chLetter) {
      case 'C':
        done = SettleBeforeOtherRow() &&
               ApplyCopyCommand(run.DestinationOf(row).c_str(), row.strField1.c_str(), run.folder.c_str());
        break;
      case 'R':
        done = SettleBeforeOtherRow() && ApplyReplaceCommand(run.DestinationOf(row).c_str(), row.strField1.c_str());
        break;
      case 'I':
        done = InsertStep(run, row);
        break;
      default:
        break;
    }
    if (!done) return WriteOutcome::kCancelled;
    ReportProgress(mirelune::ProgressPosition(mirelune::kWritePassBase, walked.index));
  }
  return WriteOutcome::kDone;
}

}  // namespace

unsigned UpdateThreadProc(void* threadRecord) {
  // The contents' buffers are this thread's: given back when it ends.
  mirelune::archive::ScopedThreadBuffers buffers;
  // Each archive's index is read once for the whole run.
  mirelune::ScopedRunPackIndexes packIndexes;
  RunContext run;
  run.owner = g_hUpdateDlg;
  g_bUpdating = 1;

  if (g_hPauseEvent.load() == nullptr) {
    g_hPauseEvent = Host().CreateEventA(true, false, kPauseEventName);
  }
  if (HostHandle event = g_hPauseEvent.load(); event != nullptr) Host().SetEvent(event);

  run.folder = Windows().ReadDlgItemText(run.owner, kFolderEditId, kFolderTextCapacity);

  if (!RecoverInterruptedRun(run)) return Abort(run, text::kAbortWrite);
  if (!LoadUpdateList()) return Abort(run, text::kAbortList);
  PrepareProgressBar();

  if (auto result = mirelune::CheckSources(ReportProgress); !result.Passed()) {
    return AbortRefused(run, result, text::kAbortSource);
  }
  if (auto result = mirelune::CheckDestinations(run.folder, ReportProgress); !result.Passed()) {
    return AbortRefused(run, result, text::kAbortDestination);
  }
  if (auto result = mirelune::CheckArchives(run.folder, ReportProgress); !result.Passed()) {
    return AbortRefused(run, result, text::kAbortDamaged);
  }

  mirelune::RunJournal journal(run.folder);
  // The writing pass's file calls keep each archive readable by the game at
  // every instant (engine/archive_write_order.h), until the run ends.
  mirelune::ScopedArchiveWriteOrder ordered;
  WriteOutcome outcome = WriteOutcome::kDone;
  {
    mirelune::ScopedRunJournal writing(journal);
    outcome = ApplyRows(run);
  }
  switch (outcome) {
    case WriteOutcome::kStopped:
      return Abort(run, FinishWrites(journal) ? text::kAbortUserStop : text::kAbortWrite);
    case WriteOutcome::kCancelled:
      FinishWrites(journal);
      return Abort(run, text::kAbortWrite);
    case WriteOutcome::kDone:
      break;
  }

  ReportProgress(mirelune::kProgressMaximum);
  ReleasePack(g_pCurrentPack);
  if (!FinishWrites(journal)) return Abort(run, text::kAbortWrite);
  // A stop confirmation still open in the dialog holds the end until answered.
  WaitWhilePaused();
  const char* closing = g_nChangeCount != 0 ? text::kFinishedWithChanges : text::kFinishedUpToDate;
  return EndRun(run, closing, text::kFinishedCaption, w::kMbOk, 1);
}
