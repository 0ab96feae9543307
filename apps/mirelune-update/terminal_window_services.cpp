#include "apps/mirelune-update/terminal_window_services.h"

#include "host/win32_constants.h"
#include "ui/update_dialog.h"

namespace mirelune::cli {

int TerminalWindowServices::ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                                           uint32_t type) {
  return dialog_.ShowMessageBox(owner, text, caption, type);
}

void TerminalWindowServices::SendProgressMessage(CUpdateDlg* dialog, uint32_t message, uintptr_t wParam,
                                                 intptr_t lParam) {
  // A dialog that has gone shows nothing more, as its bar would not. Nothing
  // of the dialog object is touched here, so it may go right after the test.
  if (message == win32::kPbmSetPos && ui::CWnd::LiveHandleOf(dialog) != nullptr) {
    layer_.SendProgressMessage(layer_.ProgressControl(), message, wParam, lParam);
    return;
  }
  dialog_.SendProgressMessage(dialog, message, wParam, lParam);
}

std::string TerminalWindowServices::ReadDlgItemText(WindowHandle dialog, int controlId, int capacity) {
  return dialog_.ReadDlgItemText(dialog, controlId, capacity);
}

bool TerminalWindowServices::SendCloseRequest(WindowHandle dialog) { return dialog_.SendCloseRequest(dialog); }

}  // namespace mirelune::cli
