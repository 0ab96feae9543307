/*
 * Carries the worker's requests to the dialog over the window layer. Progress messages and text
 * reads are run as tasks on the dialog's thread, while message boxes and close requests are handed
 * straight to the layer.
 */
#include "ui/dialog_window_services.h"

#include "ui/update_dialog.h"
#include "ui/window_layer.h"

namespace mirelune::ui {

int DialogWindowServices::ShowMessageBox(WindowHandle owner, const std::string& text,
                                         const std::string& caption, uint32_t type) {
  return Layer().MessageBox(owner, text, caption, type);
}

void DialogWindowServices::SendProgressMessage(CUpdateDlg* dialog, uint32_t message, uintptr_t wParam,
                                               intptr_t lParam) {
  // The dialog object may be gone by now; only its own thread can tell for sure.
  WindowHandle window = CWnd::LiveHandleOf(dialog);
  if (window == nullptr) return;
  Layer().SendToDialogThread(window, [&] {
    // Tested again on the dialog's thread: the window may have gone between the lookup above and
    // this task.
    if (CWnd::FromHandlePermanent(window) != dialog) return;
    dialog->m_progress.SendMessage(message, wParam, lParam);
  });
}

std::string DialogWindowServices::ReadDlgItemText(WindowHandle dialog, int controlId, int capacity) {
  std::string text;
  // The text stays empty when the task is not run.
  Layer().SendToDialogThread(dialog, [&] { text = Layer().GetDlgItemText(dialog, controlId, capacity); });
  return text;
}

bool DialogWindowServices::SendCloseRequest(WindowHandle dialog) {
  return Layer().SendCloseRequest(dialog);
}

}  // namespace mirelune::ui
