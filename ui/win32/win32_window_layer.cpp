/*
 * Implements the dialog's window operations with Win32 calls. The dialog is created modeless and
 * made modal by a message loop of its own, which runs until a flag in the window's state is
 * cleared or the window is gone. That state hangs on the window from WM_INITDIALOG to WM_NCDESTROY
 * and leads the dialog procedure to the sink that receives the messages. Other threads reach the
 * dialog through sent messages, so they wait until its thread has answered. Paint contexts are
 * remembered between the begin and end calls.
 */
#include "ui/win32/win32_window_layer.h"

#include <commctrl.h>

#include <vector>

namespace mirelune::win32ui {

namespace {

HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }
WindowHandle FromHwnd(HWND window) { return reinterpret_cast<WindowHandle>(window); }
HDC ToHdc(ui::DeviceHandle device) { return reinterpret_cast<HDC>(device); }
HICON ToHicon(ui::IconHandle icon) { return reinterpret_cast<HICON>(icon); }

// Runs a hand-over on the dialog's thread: wParam points at the "ran" flag,
// lParam at the task. Our own dialog class, so a WM_APP number is ours to use.
constexpr UINT kRunTaskMessage = WM_APP + 0x4D4C;

// Allocated for each dialog and kept in its DWLP_USER slot. Clearing continueModal ends the modal
// loop without destroying the window.
struct DialogState {
  ui::DialogMessageSink* sink;
  bool continueModal;
};

// Lives on the stack of CreateDialogWindow and travels as the lParam of WM_INITDIALOG, so no
// pointer to it may be kept. The attached flag tells the creator whether the window has taken over
// the state.
struct CreationContext {
  DialogState* state;
  bool attached;
};

// Null when the window is gone, and also before WM_INITDIALOG has filled the slot or after
// WM_NCDESTROY has cleared it.
DialogState* StateOf(HWND dialog) {
  if (!IsWindow(dialog)) return nullptr;
  return reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Messages whose dialog-procedure result is the return value itself rather
// than DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      return true;
    default:
      return false;
  }
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogState* state;
  if (message == WM_INITDIALOG) {
    auto* context = reinterpret_cast<CreationContext*>(lParam);
    state = context->state;
    context->attached = true;
    // Stored before the sink is told, so that calls it makes back into the layer, such as
    // EndModalLoop, already find the state.
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    state->sink->OnWindowCreated(FromHwnd(dialog));
    // The creation context is private to the layer; the sink sees 0 instead of its address.
    lParam = 0;
  } else {
    state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  }
  if (state == nullptr) return FALSE;  // messages before WM_INITDIALOG (WM_SETFONT)

  // Handled ahead of the sink, so hand-overs never pass through the message map. The flag is set
  // only after the task has returned.
  if (message == kRunTaskMessage) {
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    *reinterpret_cast<bool*>(wParam) = true;
    return TRUE;
  }
  if (message == WM_NCDESTROY) {
    // The slot is cleared before the sink's last call and the delete, so a later StateOf finds
    // null rather than a freed object.
    SetWindowLongPtrW(dialog, DWLP_USER, 0);
    state->sink->OnWindowDestroyed();
    delete state;
    return FALSE;
  }

  intptr_t result = 0;
  // FALSE tells the dialog manager to apply its default handling, for example turning an unhandled
  // WM_CLOSE into IDCANCEL.
  if (!state->sink->OnMessage(message, wParam, lParam, &result)) return FALSE;
  if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
  // For other messages the procedure's return value only says "handled"; the sender gets its
  // result from this slot.
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
  return TRUE;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. The size is passed explicitly, so the view needs no terminator
  // and none is counted; a size of 0 would be an error, hence the early return above.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

Win32WindowLayer::Win32WindowLayer(HINSTANCE module) : module_(module) {
  // The dialog template holds a progress bar, a common control.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
}

WindowHandle Win32WindowLayer::CreateDialogWindow(int templateId, WindowHandle owner,
                                                  ui::DialogMessageSink& sink) {
  CreationContext context{new DialogState{&sink, true}, false};
  // The wide call: the template's caption and texts are Unicode and stay so.
  HWND dialog = CreateDialogParamW(module_, MAKEINTRESOURCEW(templateId), ToHwnd(owner), &DialogProc,
                                   reinterpret_cast<LPARAM>(&context));
  // Once attached, the state belongs to the window and goes with WM_NCDESTROY.
  if (!context.attached) delete context.state;
  return FromHwnd(dialog);
}

void Win32WindowLayer::RunModalLoop(WindowHandle dialogHandle) {
  HWND dialog = ToHwnd(dialogHandle);
  HWND owner = GetWindow(dialog, GW_OWNER);
  // EnableWindow returns zero when the window was enabled before. An owner that someone else had
  // already disabled therefore leaves ownerDisabled false and is not enabled at the end.
  bool ownerDisabled = owner != nullptr && EnableWindow(owner, FALSE) == FALSE;
  MSG message;
  for (;;) {
    // Looked up afresh on each pass, because the message just dispatched may have destroyed the
    // window and freed its state. Checking before waiting also lets a dialog that was ended during
    // WM_INITDIALOG return at once.
    DialogState* state = StateOf(dialog);
    if (state == nullptr || !state->continueModal) break;
    // Messages sent from other threads, hand-overs included, are delivered inside this call
    // without being returned by it.
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT belongs to an outer loop; hand it on.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (got == -1) break;
    // Handles dialog keys such as Tab, Enter and Esc. A message it has processed must not be
    // dispatched a second time.
    if (!IsDialogMessageW(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  if (ownerDisabled) EnableWindow(owner, TRUE);
}

void Win32WindowLayer::EndModalLoop(WindowHandle dialogHandle) {
  HWND dialog = ToHwnd(dialogHandle);
  if (DialogState* state = StateOf(dialog)) {
    state->continueModal = false;
    PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the loop if it is waiting
  }
}

void Win32WindowLayer::HideWindow(WindowHandle dialog) {
  SetWindowPos(ToHwnd(dialog), nullptr, 0, 0, 0, 0,
               SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
}

bool Win32WindowLayer::DestroyWindow(WindowHandle dialog) { return ::DestroyWindow(ToHwnd(dialog)) != FALSE; }

WindowHandle Win32WindowLayer::GetDlgItem(WindowHandle dialog, int controlId) {
  return FromHwnd(::GetDlgItem(ToHwnd(dialog), controlId));
}

std::string Win32WindowLayer::GetDlgItemText(WindowHandle dialog, int controlId, int capacity) {
  if (capacity <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(capacity), '\0');
  LRESULT length = SendDlgItemMessageA(ToHwnd(dialog), controlId, WM_GETTEXT, static_cast<WPARAM>(capacity),
                                       reinterpret_cast<LPARAM>(buffer.data()));
  // An error reply may be negative and a control may report more than it copied, so the length is
  // held to 0 through capacity - 1: at most 255 for a capacity of 256.
  if (length < 0) length = 0;
  if (length > capacity - 1) length = capacity - 1;
  return std::string(buffer.data(), static_cast<size_t>(length));
}

void Win32WindowLayer::SetDlgItemText(WindowHandle dialog, int controlId, const std::string& ansi) {
  SendDlgItemMessageA(ToHwnd(dialog), controlId, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(ansi.c_str()));
}

void Win32WindowLayer::ShowDlgItem(WindowHandle dialog, int controlId) {
  ShowWindow(::GetDlgItem(ToHwnd(dialog), controlId), SW_SHOW);
}

void Win32WindowLayer::EnableDlgItem(WindowHandle dialog, int controlId, bool enable) {
  EnableWindow(::GetDlgItem(ToHwnd(dialog), controlId), enable ? TRUE : FALSE);
}

void Win32WindowLayer::NotifyEnableState(WindowHandle dialog, int controlId, bool enable) {
  SendDlgItemMessageA(ToHwnd(dialog), controlId, WM_ENABLE, enable ? TRUE : FALSE, 0);
}

void Win32WindowLayer::SendProgressMessage(WindowHandle progressControl, uint32_t message, uintptr_t wParam,
                                           intptr_t lParam) {
  SendMessageA(ToHwnd(progressControl), message, wParam, lParam);
}

int Win32WindowLayer::MessageBox(WindowHandle owner, std::string_view textUtf8, std::string_view captionUtf8,
                                 uint32_t type) {
  std::wstring text = Utf8ToWide(textUtf8);
  std::wstring caption = Utf8ToWide(captionUtf8);
  return MessageBoxW(ToHwnd(owner), text.c_str(), caption.c_str(), type);
}

bool Win32WindowLayer::SendToDialogThread(WindowHandle window, const std::function<void()>& task) {
  HWND target = ToHwnd(window);
  if (!IsWindow(target)) return false;
  // On the dialog's own thread the task runs directly, with no message involved.
  if (GetWindowThreadProcessId(target, nullptr) == GetCurrentThreadId()) {
    task();
    return true;
  }
  // The sent message is served by every loop of the dialog's thread, the
  // loops of its message boxes and of the folder browser included.
  bool ran = false;
  // Sent rather than posted: the caller blocks here, which keeps the flag and the task on its side
  // alive while the other thread uses them. If the window goes away first, ran stays false.
  SendMessageW(target, kRunTaskMessage, reinterpret_cast<WPARAM>(&ran), reinterpret_cast<LPARAM>(&task));
  return ran;
}

bool Win32WindowLayer::SendCloseRequest(WindowHandle dialog) {
  HWND target = ToHwnd(dialog);
  if (!IsWindow(target)) return false;
  // The reply to WM_CLOSE cannot show whether the window still existed, so the last error decides.
  // Clearing it first keeps an older code from being taken for this call's.
  SetLastError(ERROR_SUCCESS);
  // Left to the default dialog procedure, which queues the IDCANCEL command.
  SendMessageA(target, WM_CLOSE, 0, 0);
  return GetLastError() != ERROR_INVALID_WINDOW_HANDLE;
}

ui::IconHandle Win32WindowLayer::LoadProgramIcon(int iconId) {
  return reinterpret_cast<ui::IconHandle>(LoadIconA(module_, MAKEINTRESOURCEA(iconId)));
}

void Win32WindowLayer::SetDialogIcon(WindowHandle dialog, ui::IconHandle icon, bool big) {
  SendMessageA(ToHwnd(dialog), WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(ToHicon(icon)));
}

bool Win32WindowLayer::IsIconic(WindowHandle dialog) { return ::IsIconic(ToHwnd(dialog)) != FALSE; }

ui::DeviceHandle Win32WindowLayer::BeginPaint(WindowHandle window) {
  PAINTSTRUCT paint{};
  HDC device = ::BeginPaint(ToHwnd(window), &paint);
  // EndPaint needs the same PAINTSTRUCT that BeginPaint filled, but callers hold only the device,
  // so the structure is kept under it.
  if (device != nullptr) paints_[device] = paint;
  return reinterpret_cast<ui::DeviceHandle>(device);
}

void Win32WindowLayer::EndPaint(WindowHandle window, ui::DeviceHandle device) {
  auto found = paints_.find(ToHdc(device));
  // A device that has no open paint, such as the null from a failed BeginPaint or one already
  // ended, is ignored.
  if (found == paints_.end()) return;
  ::EndPaint(ToHwnd(window), &found->second);
  paints_.erase(found);
}

void Win32WindowLayer::EraseIconBackground(WindowHandle window, ui::DeviceHandle device) {
  SendMessageA(ToHwnd(window), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(ToHdc(device)), 0);
}

ui::IconSize Win32WindowLayer::SystemIconSize() {
  return {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
}

ui::ClientRect Win32WindowLayer::GetClientRect(WindowHandle window) {
  RECT rect{};
  ::GetClientRect(ToHwnd(window), &rect);
  return {rect.left, rect.top, rect.right, rect.bottom};
}

void Win32WindowLayer::DrawIcon(ui::DeviceHandle device, int x, int y, ui::IconHandle icon) {
  ::DrawIcon(ToHdc(device), x, y, ToHicon(icon));
}

bool Win32WindowLayer::IsAnsiLeadByte(uint8_t byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace mirelune::win32ui
