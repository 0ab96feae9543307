#include "apps/mirelune-update/update_session.h"

#include "apps/mirelune-update/bundle_check.h"
#include "apps/mirelune-update/exit_codes.h"
#include "apps/mirelune-update/folder_text.h"
#include "apps/mirelune-update/terminal_notes.h"
#include "apps/mirelune-update/terminal_window_services.h"
#include "host/host_services.h"
#include "engine/messages.h"
#include "engine/run_state.h"
#include "engine/update_list.h"
#include "host/win32_constants.h"
#include "host/console.h"
#include "ui/dialog_texts.h"
#include "ui/install_folder.h"
#include "ui/resource.h"
#include "ui/update_app.h"
#include "ui/window_messages.h"

namespace mirelune::cli {

namespace w = win32;

namespace {

enum class Start { kNotTried, kFolderProblem, kRefused, kThreadFailed, kStarted };

bool RunConfirmationAnswered(const TerminalLayer& layer, int answer) {
  for (const ShownBox& box : layer.Boxes()) {
    if (box.text == ui::texts::kRunConfirmText) return box.answer == answer;
  }
  return false;
}

}  // namespace

int RunUpdate(TerminalLayer& layer, ConsoleWriter& out, EventLog* events, const RunRequest& request) {
  const auto isLeadByte = [](uint8_t byte) { return console::IsAnsiLeadByte(byte); };
  Start start = Start::kNotTried;

  if (request.assumeYes) {
    layer.SetAutoAnswer([](std::string_view text, uint32_t) -> std::optional<int> {
      if (text == ui::texts::kRunConfirmText) return w::kIdOk;
      return std::nullopt;
    });
  }
  layer.SetRowCount([] { return static_cast<int>(g_nCommandCount); });

  // The user in front of the dialog: the dialog has filled its folder field
  // from its own sources; --folder is typed over it, as a choice in the
  // folder browser would be.
  layer.SetUserActions([&](WindowHandle dialog) {
    std::string source;
    if (request.folderText) {
      layer.SetDlgItemText(dialog, IDC_FOLDER_EDIT, *request.folderText);
      source = request.folderSource;
    } else {
      source = DescribeRegistrySource(layer.RegistryReads(), request.registryPlace);
    }
    const std::string folder = layer.GetDlgItemText(dialog, IDC_FOLDER_EDIT, ui::kFolderFieldCapacity);
    out.Line("Install folder: " + Host().AnsiToUtf8(folder) + "  (" + source + ")");
    if (request.folderText && !request.folderNote.empty()) out.Line("  note: " + request.folderNote);
    if (!EndsWithFolderSeparator(folder, isLeadByte) && !folder.empty()) {
      out.Line("  note: the folder text does not end with a separator; file names are appended to it as they are");
    }
    if (std::string problem = InstallFolderProblem(folder, isLeadByte); !problem.empty()) {
      out.Error("mirelune-update: " + problem + (request.folderText ? "" : "; name the folder with --folder"));
      start = Start::kFolderProblem;
      layer.Click(dialog, ui::msg::kIdCancel);
      return;
    }
    out.Line("Bundle folder:  " + console::CurrentDirectory());

    layer.Click(dialog, IDC_RUN);
    if (g_updateThread.m_hThread != nullptr) {
      start = Start::kStarted;
      return;
    }
    // No run: the dialog is idle, and its cancel command closes it.
    start = RunConfirmationAnswered(layer, w::kIdOk) ? Start::kThreadFailed : Start::kRefused;
    layer.Click(dialog, ui::msg::kIdCancel);
  });

  TerminalWindowServices windowServices(layer);
  ui::SetLayer(&layer);
  SetWindows(&windowServices);
  TerminalNotes notes(out, events);
  ScopedRunNotes listening(notes);
  ui::RunApplication(theApp);

  if (g_updateThread.m_hThread != nullptr) {
    // The dialog has gone. A worker that was still starting when it went (a
    // cancel in the moment between the thread start and the worker's first
    // step) must not go on to write anything; any other worker is already
    // past its writes. Its last message still belongs on the terminal.
    g_updateThread.m_bStop = 1;
    Host().WaitForSingleObject(g_updateThread.m_hThread, w::kInfinite);
  }

  switch (start) {
    case Start::kNotTried:
    case Start::kFolderProblem:
      return kExitSetup;
    case Start::kRefused:
      out.Line("Nothing was updated.");
      return kExitAborted;
    case Start::kThreadFailed:
      out.Error("mirelune-update: the update could not be started (no worker thread)");
      return kExitAborted;
    case Start::kStarted:
      break;
  }
  for (const ShownBox& box : layer.Boxes()) {
    if (box.caption == messages::kFinishedCaption) return kExitCompleted;
  }
  return kExitAborted;
}

}  // namespace mirelune::cli
