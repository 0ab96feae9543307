#pragma once
// The window system as the update dialog sees it. The dialog logic (ui/) calls
// only this interface. Three implement it: the Win32 program on real windows
// (ui/win32/win32_window_layer), the terminal program with the terminal as
// the "dialog" (apps/mirelune-update/terminal_layer), and the tests' scripted
// double (tests/ui/fake_window_layer).
//
// Conventions of every operation:
// - Handles are opaque (mirelune::WindowHandle, IconHandle, DeviceHandle). On
//   Windows they are the HWND, HICON and HDC; another layer hands out tokens of
//   its own. A null handle means "none".
// - Message numbers, command IDs, MB_* flags and answers keep their Win32
//   values (ui/window_messages.h): the dialog's message map is keyed by them,
//   and a layer without window messages delivers the same numbers.
// - Fixed texts of the program (captions, box texts, the browser title) are
//   UTF-8 and must read correctly whatever the system's code page. Paths and
//   field contents are bytes of the ANSI code page (Shift-JIS on the target
//   systems) and pass through unconverted.
// - Threads: the dialog's thread is the one that created the dialog window.
//   Every operation is called on that thread, except the three marked
//   "any thread": MessageBox, SendToDialogThread and SendCloseRequest.
// - Operations on a window that no longer exists do nothing and report
//   failure where they have a result; they never crash.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/window_services.h"  // mirelune::WindowHandle

namespace mirelune::ui {

struct IconObject;
using IconHandle = IconObject*;
struct DeviceObject;
using DeviceHandle = DeviceObject*;

struct ClientRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct IconSize {
  int cx = 0;
  int cy = 0;
};

// The receiver of one dialog window's messages: the framework's dialog object.
class DialogMessageSink {
 public:
  virtual ~DialogMessageSink() = default;
  // The window exists: called once, before any message is delivered.
  virtual void OnWindowCreated(WindowHandle dialog) = 0;
  // One message, delivered on the dialog's thread. True when the dialog handled
  // it (*result holds the handler's result); false leaves it to the layer's
  // default handling (a close request becomes the IDCANCEL command, painting
  // validates the window, and so on).
  virtual bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) = 0;
  // The window is gone, however it went: the last call for this window.
  virtual void OnWindowDestroyed() = 0;
};

// What a registry read found. keyOpened false: the key does not exist or may
// not be read. valueRead false: the value is missing or larger than the limit.
// type is the registry type (REG_SZ = 1, REG_EXPAND_SZ = 2, ...); data holds
// the stored bytes exactly as read (at most the limit), terminator included.
struct RegistryValue {
  bool keyOpened = false;
  bool valueRead = false;
  uint32_t type = 0;
  std::string data;
};

// The outcome of the folder browser.
enum class BrowseOutcome {
  kUnavailable,     // the shell's allocator or the desktop's item list is not available
  kCancelled,       // the user closed the browser without a choice
  kChosenNoPath,    // the chosen item has no file-system path (e.g. "Control Panel")
  kChosen,          // path holds the chosen item's file-system path
};

struct BrowseResult {
  BrowseOutcome outcome = BrowseOutcome::kCancelled;
  std::string path;  // ANSI bytes, at most kBrowsePathCapacity - 1 of them
};

// The browser's path buffer (MAX_PATH), terminator included.
inline constexpr int kBrowsePathCapacity = 260;

class WindowLayer {
 public:
  virtual ~WindowLayer() = default;

  // --- The dialog window and its modal run --------------------------------

  // Creates the dialog of template templateId, visible as the template says,
  // owned by owner (null: none). It calls sink.OnWindowCreated and then
  // delivers WM_INITDIALOG to the sink before it returns. Null when the window
  // could not be created (OnWindowDestroyed is then called if OnWindowCreated was).
  virtual WindowHandle CreateDialogWindow(int templateId, WindowHandle owner,
                                          DialogMessageSink& sink) = 0;
  // Runs the dialog's message loop: user input, posted commands and the
  // worker's hand-overs are delivered to the sink until EndModalLoop is called
  // for this dialog or the window is gone. Returns at once if it already was ended.
  virtual void RunModalLoop(WindowHandle dialog) = 0;
  // Ends RunModalLoop after the message being handled (EndDialog's effect);
  // the window stays until DestroyWindow. Also valid from a nested loop (a box).
  virtual void EndModalLoop(WindowHandle dialog) = 0;
  // Hides the dialog (before it is destroyed at the end of the modal run).
  virtual void HideWindow(WindowHandle dialog) = 0;
  // Destroys the dialog window; the sink gets OnWindowDestroyed before this
  // returns. False when the window did not exist.
  virtual bool DestroyWindow(WindowHandle dialog) = 0;

  // --- Controls of the dialog, by control ID -------------------------------

  // The control's own handle (for DDX_Control-style binding); null if none.
  virtual WindowHandle GetDlgItem(WindowHandle dialog, int controlId) = 0;
  // The control's text as ANSI bytes: at most capacity - 1 of them (WM_GETTEXT).
  virtual std::string GetDlgItemText(WindowHandle dialog, int controlId, int capacity) = 0;
  // Replaces the control's text with ANSI bytes (WM_SETTEXT).
  virtual void SetDlgItemText(WindowHandle dialog, int controlId, const std::string& ansi) = 0;
  // Shows a hidden control (SW_SHOW).
  virtual void ShowDlgItem(WindowHandle dialog, int controlId) = 0;
  // Enables or disables a control (EnableWindow): a disabled one takes no input.
  virtual void EnableDlgItem(WindowHandle dialog, int controlId, bool enable) = 0;
  // Delivers the enable-state notification (WM_ENABLE with wParam enable) to
  // the control without changing whether it is enabled: an edit control then
  // paints itself greyed yet still takes input. A layer without such a
  // notification may show the greyed look by other means.
  virtual void NotifyEnableState(WindowHandle dialog, int controlId, bool enable) = 0;
  // A progress bar message as the worker sends it (PBM_SETRANGE, PBM_SETPOS,
  // PBM_SETSTEP with their Win32 wParam and lParam), to the control handle
  // that GetDlgItem gave.
  virtual void SendProgressMessage(WindowHandle progressControl, uint32_t message,
                                   uintptr_t wParam, intptr_t lParam) = 0;

  // --- Message boxes --------------------------------------------------------

  // Any thread. A modal box with the given MB_* type, owned by owner (null: no
  // owner, the dialog stays usable beside it). Returns the IDOK, IDCANCEL or
  // IDRETRY of the chosen button. While a box is open on the dialog's thread,
  // the dialog takes no input but that thread goes on serving hand-overs
  // (SendToDialogThread) and posted commands (the cancel command of a close
  // request), which may end the modal run from within the box.
  virtual int MessageBox(WindowHandle owner, std::string_view textUtf8,
                         std::string_view captionUtf8, uint32_t type) = 0;

  // --- The worker's way to the dialog --------------------------------------

  // Any thread. Runs task on the thread of window while the caller waits;
  // served by every loop of the dialog's thread, its boxes' loops included.
  // From the dialog's thread itself the task runs at once. False (and the task
  // not run) when the window does not exist or goes away first.
  virtual bool SendToDialogThread(WindowHandle window, const std::function<void()>& task) = 0;
  // Any thread. The dialog's close request (WM_CLOSE): delivered to the sink
  // on the dialog's thread while the caller waits; left unhandled, the layer
  // turns it into the IDCANCEL command, queued behind it exactly as a press of
  // the cancel button (or Esc) would be, and returns. False when the window
  // does not exist.
  virtual bool SendCloseRequest(WindowHandle dialog) = 0;

  // --- Icons and painting ----------------------------------------------------

  // The program's icon resource iconId; null if there is none. Shared: never destroyed.
  virtual IconHandle LoadProgramIcon(int iconId) = 0;
  // WM_SETICON with ICON_BIG (big true) or ICON_SMALL.
  virtual void SetDialogIcon(WindowHandle dialog, IconHandle icon, bool big) = 0;
  virtual bool IsIconic(WindowHandle dialog) = 0;
  // A paint context on the window (BeginPaint/EndPaint).
  virtual DeviceHandle BeginPaint(WindowHandle window) = 0;
  virtual void EndPaint(WindowHandle window, DeviceHandle device) = 0;
  // WM_ICONERASEBKGND to the window with the context's device (wParam), lParam 0.
  virtual void EraseIconBackground(WindowHandle window, DeviceHandle device) = 0;
  // The system's icon size (SM_CXICON, SM_CYICON).
  virtual IconSize SystemIconSize() = 0;
  virtual ClientRect GetClientRect(WindowHandle window) = 0;
  virtual void DrawIcon(DeviceHandle device, int x, int y, IconHandle icon) = 0;

  // --- Program resources, registry and shell --------------------------------

  // String table entry id in the ANSI code page; empty when there is none.
  virtual std::string LoadAnsiString(int id) = 0;
  // Reads valueName of keyPath below HKEY_LOCAL_MACHINE with KEY_READ, at most
  // byteLimit bytes. Never writes.
  virtual RegistryValue ReadMachineValue(std::string_view keyPath, std::string_view valueName,
                                         uint32_t byteLimit) = 0;
  // The shell's folder browser, modal, owned by owner, rooted at the desktop,
  // listing files as well as folders, titled titleUtf8, opening with
  // initialSelection (ANSI path) selected when it is not null.
  virtual BrowseResult BrowseForFolder(WindowHandle owner, std::string_view titleUtf8,
                                       const char* initialSelection) = 0;
  // True when byte is the first byte of a double-byte character in the ANSI
  // code page that paths use (IsDBCSLeadByte).
  virtual bool IsAnsiLeadByte(uint8_t byte) = 0;
};

// The window layer of the program; installed once at start-up (or by a test).
WindowLayer& Layer();
void SetLayer(WindowLayer* layer);

}  // namespace mirelune::ui
