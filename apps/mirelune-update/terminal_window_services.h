#pragma once
// The worker's way to the dialog in the terminal program: the dialog's own
// (ui::DialogWindowServices), except for the progress positions. A window's
// progress bar must be set on the dialog's thread; the terminal's is a line
// of text that the terminal layer draws from any thread. So each position is
// taken on the worker's own thread, straight into the events file and the
// progress view, instead of four hand-overs to the dialog's thread a row,
// which would cost the run more than the drawing they serve.

#include <cstdint>
#include <string>

#include "apps/mirelune-update/terminal_layer.h"
#include "engine/window_services.h"
#include "ui/dialog_window_services.h"

namespace mirelune::cli {

class TerminalWindowServices final : public WindowServices {
 public:
  explicit TerminalWindowServices(TerminalLayer& layer) : layer_(layer) {}

  int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                     uint32_t type) override;
  // PBM_SETPOS while the dialog lives: on the calling thread. The range (the
  // start of a run) and anything else: handed to the dialog's thread.
  void SendProgressMessage(CUpdateDlg* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  std::string ReadDlgItemText(WindowHandle dialog, int controlId, int capacity) override;
  bool SendCloseRequest(WindowHandle dialog) override;

 private:
  TerminalLayer& layer_;
  ui::DialogWindowServices dialog_;
};

}  // namespace mirelune::cli
