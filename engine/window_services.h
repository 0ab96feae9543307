#pragma once
// The window-system side of an update run, as the worker sees it: message
// boxes, the progress bar, the folder field and the close request. Three
// implement it: the dialog's own on whichever window layer it runs
// (ui/dialog_window_services, the Win32 program's), the terminal program's,
// which is the dialog's own but for the progress positions
// (apps/mirelune-update/terminal_window_services), and the tests' scripted
// double (tests/support/scripted_window_services).
//
// Texts handed to ShowMessageBox are UTF-8: the fixed texts are the program's
// own, and any path in them has been turned into UTF-8 for display
// (HostServices::AnsiToUtf8). Folder text comes back as ANSI bytes, as the
// field holds it.

#include <cstdint>
#include <string>

class CUpdateDlg;

namespace mirelune {

// A window of the window layer; on Windows the value is the HWND.
struct WindowObject;
using WindowHandle = WindowObject*;

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // MessageBoxA: a modal box on the calling thread. owner is null for boxes
  // that leave the dialog usable. type holds MB_* flags. Returns the IDOK,
  // IDCANCEL or IDRETRY of the button chosen.
  virtual int ShowMessageBox(WindowHandle owner, const std::string& text,
                             const std::string& caption, uint32_t type) = 0;

  // SendMessageA to the dialog's progress bar (PBM_SETRANGE, PBM_SETPOS,
  // PBM_SETSTEP); returns once the dialog's thread has handled it.
  virtual void SendProgressMessage(CUpdateDlg* dialog, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam) = 0;

  // SendDlgItemMessageA(dialog, controlId, WM_GETTEXT, capacity, buffer):
  // at most capacity - 1 bytes of the control's text.
  virtual std::string ReadDlgItemText(WindowHandle dialog, int controlId, int capacity) = 0;

  // SendMessageA(dialog, WM_CLOSE, 0, 0): returns once the dialog has handled
  // it; false when the window no longer exists.
  virtual bool SendCloseRequest(WindowHandle dialog) = 0;
};

// The window services of the current program; set once at start-up (or by a test).
WindowServices& Windows();
void SetWindows(WindowServices* services);
// The installed services, or null.
WindowServices* InstalledWindows();

}  // namespace mirelune
