#pragma once
// The window layer of the dialog tests: one dialog of template 102 with its
// controls as plain state, a scripted user, scripted message boxes, registry,
// string table and folder browser, and a hand-over queue served by the
// dialog's loops (its boxes' loops included) as a real message queue would be.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/dialog_thread_queue.h"
#include "ui/window_layer.h"

namespace mirelune::testing {

using ui::BrowseResult;
using ui::ClientRect;
using ui::DeviceHandle;
using ui::IconHandle;
using ui::IconSize;
using ui::RegistryValue;

struct FakeControl {
  std::string text;
  bool visible = true;
  bool enabled = true;
  std::vector<bool> enableNotifications;
  std::vector<std::pair<uint32_t, intptr_t>> progressMessages;  // message, lParam (or wParam for SETPOS)
};

struct FakeBox {
  WindowHandle owner = nullptr;
  std::string text;
  std::string caption;
  uint32_t type = 0;
  bool onDialogThread = false;
  int answer = 0;
};

struct FakeBrowseCall {
  WindowHandle owner = nullptr;
  std::string title;
  std::optional<std::string> initialSelection;
};

class FakeWindowLayer final : public ui::WindowLayer {
 public:
  FakeWindowLayer();
  ~FakeWindowLayer() override;

  // --- Script -----------------------------------------------------------
  // Actions of the user, run one by one by the modal loop when it is idle.
  void QueueUserAction(std::function<void()> action);
  // Decides the answer of every box (on the thread that shows it); may serve
  // the dialog's queue meanwhile through ServeUntil. Without one, boxes are
  // answered from QueueAnswers, then IDCANCEL (or IDOK for an OK-only box).
  void OnBox(std::function<int(const FakeBox&)> handler);
  void QueueAnswers(std::initializer_list<int> answers);
  void SetString(int id, std::string ansi);
  void SetRegistryValue(const std::string& key, const std::string& name, uint32_t type, std::string data);
  void SetRegistryKey(const std::string& key);  // a key that exists, with no values
  void SetBrowseResult(BrowseResult result);
  void SetIconic(bool iconic, ClientRect client, IconSize icon);
  void SetCreationFails(bool fails) { creationFails_ = fails; }

  // --- The user, on the dialog's thread -----------------------------------
  // A click on a visible, enabled button: BN_CLICKED to the dialog.
  void Click(int controlId);
  // The Esc key: the IDCANCEL command.
  void PressEscape();
  // The layer's paint message.
  bool DeliverPaint();
  intptr_t QueryDragIcon();
  // Serves the hand-over queue until done() holds; false (and a test failure)
  // after a generous safety limit, so a broken protocol fails instead of hanging.
  bool ServeUntil(const std::function<bool()>& done);

  // --- What happened ------------------------------------------------------
  WindowHandle Dialog() const { return dialog_; }
  bool DialogExists() const;
  bool LoopEnded() const;
  int DialogsCreated() const { return dialogsCreated_; }
  FakeControl Control(int controlId) const;
  std::vector<FakeBox> Boxes() const;
  std::vector<FakeBrowseCall> BrowseCalls() const { return browseCalls_; }
  std::vector<std::string> PaintLog() const { return paintLog_; }
  std::vector<std::string> IconLog() const { return iconLog_; }
  IconHandle ProgramIcon() const;
  std::vector<intptr_t> ProgressPositions() const;
  int CloseRequests() const;

  // --- WindowLayer ----------------------------------------------------------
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
  IconHandle LoadProgramIcon(int iconId) override;
  void SetDialogIcon(WindowHandle dialog, IconHandle icon, bool big) override;
  bool IsIconic(WindowHandle dialog) override;
  DeviceHandle BeginPaint(WindowHandle window) override;
  void EndPaint(WindowHandle window, DeviceHandle device) override;
  void EraseIconBackground(WindowHandle window, DeviceHandle device) override;
  IconSize SystemIconSize() override;
  ClientRect GetClientRect(WindowHandle window) override;
  void DrawIcon(DeviceHandle device, int x, int y, IconHandle icon) override;
  std::string LoadAnsiString(int id) override;
  RegistryValue ReadMachineValue(std::string_view keyPath, std::string_view valueName,
                                 uint32_t byteLimit) override;
  BrowseResult BrowseForFolder(WindowHandle owner, std::string_view titleUtf8,
                               const char* initialSelection) override;
  bool IsAnsiLeadByte(uint8_t byte) override;

 private:
  bool OnDialogThread() const { return std::this_thread::get_id() == dialogThread_; }
  void Deliver(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result = nullptr,
               bool* handled = nullptr);
  FakeControl* Find(WindowHandle dialog, int controlId);
  int NextAnswer(const FakeBox& box);

  mutable std::mutex mutex_;  // guards what the worker's thread touches: boxes and answers
  ui::DialogThreadQueue queue_;
  std::thread::id dialogThread_;
  ui::DialogMessageSink* sink_ = nullptr;
  WindowHandle dialog_ = nullptr;
  std::atomic<bool> exists_{false};
  std::atomic<bool> loopEnded_{false};
  int dialogsCreated_ = 0;
  bool creationFails_ = false;
  std::map<int, FakeControl> controls_;
  std::deque<std::function<void()>> userActions_;
  std::function<int(const FakeBox&)> boxHandler_;
  std::deque<int> answers_;
  std::vector<FakeBox> boxes_;
  std::map<int, std::string> strings_;
  std::map<std::string, std::map<std::string, std::pair<uint32_t, std::string>>> registry_;
  BrowseResult browseResult_;
  std::vector<FakeBrowseCall> browseCalls_;
  bool iconic_ = false;
  ClientRect client_{0, 0, 444, 166};
  IconSize iconSize_{32, 32};
  std::vector<std::string> paintLog_;
  std::vector<std::string> iconLog_;
  int closeRequests_ = 0;
  char dialogToken_ = 0;
  char iconToken_ = 0;
  char deviceToken_ = 0;
};

// Installs a window layer for the lifetime of the object.
class ScopedLayer {
 public:
  explicit ScopedLayer(ui::WindowLayer& layer) { ui::SetLayer(&layer); }
  ~ScopedLayer() { ui::SetLayer(nullptr); }
  ScopedLayer(const ScopedLayer&) = delete;
  ScopedLayer& operator=(const ScopedLayer&) = delete;
};

}  // namespace mirelune::testing
