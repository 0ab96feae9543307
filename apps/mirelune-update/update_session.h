#pragma once
// The update run in the terminal: the real update dialog (CUpdateApp and
// CUpdateDlg) on the terminal layer, with the terminal as its user: the
// folder is filled in (when --folder gave one), the run button is clicked,
// and from then on the dialog's own logic decides, Ctrl-C being its cancel
// button.

#include <optional>
#include <string>

#include "apps/mirelune-update/console_writer.h"
#include "apps/mirelune-update/event_log.h"
#include "apps/mirelune-update/terminal_layer.h"

namespace mirelune::cli {

struct RunRequest {
  std::optional<std::string> folderText;  // ANSI, from --folder; else the dialog's own sources
  std::string folderSource = "--folder";  // UTF-8: where folderText came from
  std::string folderNote;                 // UTF-8: said beside it; may be empty
  std::string registryPlace;              // where the registry is, for the folder's description
  bool assumeYes = false;                 // --yes answers the run confirmation
};

// Runs the dialog to its end and returns the exit code. The run's notes (a
// refused row, an unrecorded file) go to out and, when given, to events.
int RunUpdate(TerminalLayer& layer, ConsoleWriter& out, EventLog* events, const RunRequest& request);

}  // namespace mirelune::cli
