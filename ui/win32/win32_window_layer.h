#pragma once
// The window layer on real Win32 windows: the dialog from the program's
// resources, its own modal loop, the worker's hand-overs as sent messages.
// Fixed texts go through the wide calls, so they read correctly under any
// code page; paths and the folder field stay in the ANSI code page.

#include <windows.h>

#include <unordered_map>

#include "ui/window_layer.h"

namespace mirelune::win32ui {

class Win32WindowLayer final : public ui::WindowLayer {
 public:
  // module: the program whose resources hold the dialog template, icon and strings.
  explicit Win32WindowLayer(HINSTANCE module);

  WindowHandle CreateDialogWindow(int templateId, WindowHandle owner, ui::DialogMessageSink& sink) override;
  void RunModalLoop(WindowHandle dialog) override;
  void EndModalLoop(WindowHandle dialog) override;
  void HideWindow(WindowHandle dialog) override;
  bool DestroyWindow(WindowHandle dialog) override;
  WindowHandle GetDlgItem(WindowHandle dialog, int controlId) override;
  std::string GetDlgItemText(WindowHandle dialog, int controlId, int capacity) override;
  void SetDlgItemText(WindowHandle dialog, int controlId, const std::string& ansi) override;
  void ShowDlgItem(WindowHandle dialog, int controlId) override;
  void EnableDlgItem(WindowHandle dialog, int controlId, bool enable) override;
  void NotifyEnableState(WindowHandle dialog, int controlId, bool enable) override;
  void SendProgressMessage(WindowHandle progressControl, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
  int MessageBox(WindowHandle owner, std::string_view textUtf8, std::string_view captionUtf8,
                 uint32_t type) override;
  bool SendToDialogThread(WindowHandle window, const std::function<void()>& task) override;
  bool SendCloseRequest(WindowHandle dialog) override;
  ui::IconHandle LoadProgramIcon(int iconId) override;
  void SetDialogIcon(WindowHandle dialog, ui::IconHandle icon, bool big) override;
  bool IsIconic(WindowHandle dialog) override;
  ui::DeviceHandle BeginPaint(WindowHandle window) override;
  void EndPaint(WindowHandle window, ui::DeviceHandle device) override;
  void EraseIconBackground(WindowHandle window, ui::DeviceHandle device) override;
  ui::IconSize SystemIconSize() override;
  ui::ClientRect GetClientRect(WindowHandle window) override;
  void DrawIcon(ui::DeviceHandle device, int x, int y, ui::IconHandle icon) override;
  std::string LoadAnsiString(int id) override;
  ui::RegistryValue ReadMachineValue(std::string_view keyPath, std::string_view valueName,
                                     uint32_t byteLimit) override;
  ui::BrowseResult BrowseForFolder(WindowHandle owner, std::string_view titleUtf8,
                                   const char* initialSelection) override;
  bool IsAnsiLeadByte(uint8_t byte) override;

 private:
  HINSTANCE module_;
  // Open paint contexts, by device (dialog's thread only).
  std::unordered_map<HDC, PAINTSTRUCT> paints_;
};

// UTF-8 to UTF-16 for the wide calls.
std::wstring Utf8ToWide(std::string_view utf8);

// The folder browser's callback: selects the caller's path when the browser opens.
int CALLBACK BrowseCallbackProc(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

}  // namespace mirelune::win32ui
