#pragma once
// The worker's way to the update dialog (mirelune::WindowServices) on top of
// the window layer: every message the worker sends is handled on the dialog's
// thread while the worker waits, and a dialog that has gone is left alone.

#include "engine/window_services.h"

namespace mirelune::ui {

class DialogWindowServices final : public WindowServices {
 public:
  int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                     uint32_t type) override;
  void SendProgressMessage(CUpdateDlg* dialog, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
  std::string ReadDlgItemText(WindowHandle dialog, int controlId, int capacity) override;
  bool SendCloseRequest(WindowHandle dialog) override;
};

}  // namespace mirelune::ui
