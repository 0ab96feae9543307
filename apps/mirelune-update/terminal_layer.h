#pragma once
// The window layer with the terminal as the update dialog: the real
// CUpdateDlg runs on it, so the run and cancel protocol is the dialog's own.
//
// - The dialog's thread is the thread that creates the dialog (the main
//   thread). Its modal loop serves the worker's hand-overs and the posted
//   commands; the "user" of the dialog is the start-up routine given to
//   SetUserActions, which fills in the folder and clicks the run button.
// - Ctrl-C is the cancel button (the IDCANCEL command), except while a box
//   owned by the dialog is open: there, as Esc would, it answers Cancel.
// - Message boxes become prompts (see PromptBoard); OK boxes are printed.
// - The progress bar becomes the progress line, and every position goes to
//   the events file. Positions may come from any thread.
// - The machine registry is the platform's (host/console.h); the string
//   table holds the two registry texts of the program.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/mirelune-update/console_writer.h"
#include "apps/mirelune-update/event_log.h"
#include "apps/mirelune-update/progress_view.h"
#include "apps/mirelune-update/prompt_board.h"
#include "ui/dialog_thread_queue.h"
#include "ui/window_layer.h"

namespace mirelune::cli {

// One box as it was shown and answered.
struct ShownBox {
  std::string caption;
  std::string text;
  uint32_t type = 0;
  int answer = 0;
};

class TerminalLayer final : public ui::WindowLayer {
 public:
  struct Settings {
    bool echoAnswers = false;     // input is not a terminal: show the lines read
    bool progressInPlace = false; // output is a terminal
  };
  TerminalLayer(ConsoleWriter& out, PromptBoard& prompts, EventLog* events, Settings settings);
  ~TerminalLayer() override;

  // What the user does once the dialog's modal loop runs (dialog's thread).
  void SetUserActions(std::function<void(WindowHandle dialog)> actions);
  // An answer given without asking (e.g. --yes), or nothing.
  using AutoAnswer = std::function<std::optional<int>(std::string_view textUtf8, uint32_t type)>;
  void SetAutoAnswer(AutoAnswer answer);
  // The row count that the progress view divides the reports by.
  void SetRowCount(std::function<int()> rows);

  // A button of the dialog clicked (dialog's thread): its WM_COMMAND.
  void Click(WindowHandle dialog, int controlId);
  // Ctrl-C, from any thread.
  void Interrupt();

  // The progress bar's control handle (also usable without a dialog).
  WindowHandle ProgressControl();
  // Every box so far, in order.
  std::vector<ShownBox> Boxes() const;
  // The registry reads so far: value name to what was read.
  std::map<std::string, ui::RegistryValue> RegistryReads() const;

  // --- ui::WindowLayer ---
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
  // The one dialog window. It stays allocated after its destruction, so a
  // stale handle still points at something that says it is gone.
  struct Dialog {
    ui::DialogMessageSink* sink = nullptr;
    std::thread::id thread;
    std::atomic<bool> exists{false};
    std::atomic<bool> loopEnded{false};
    ui::DialogThreadQueue queue;
    std::map<int, std::string> texts;  // control texts, dialog's thread
  };
  struct Control {
    int id;
  };

  Dialog* DialogOf(WindowHandle handle) const;
  bool OnDialogThread(const Dialog& dialog) const;
  void ShowBoxText(std::string_view captionUtf8, std::string_view textUtf8);
  int AskUntilAnswered(WindowHandle owner, std::string_view captionUtf8, uint32_t type);
  void Record(std::string_view captionUtf8, std::string_view textUtf8, uint32_t type, int answer);

  ConsoleWriter& out_;
  PromptBoard& prompts_;
  EventLog* events_;
  Settings settings_;
  std::function<void(WindowHandle)> userActions_;
  AutoAnswer autoAnswer_;
  std::function<int()> rows_;
  std::mutex progressMutex_;
  ProgressView progress_;

  mutable std::mutex dialogsMutex_;
  std::vector<std::unique_ptr<Dialog>> dialogs_;  // dialog's thread adds; never removed
  std::atomic<Dialog*> current_{nullptr};
  std::vector<std::unique_ptr<Control>> controls_;

  mutable std::mutex recordMutex_;
  std::vector<ShownBox> boxes_;
  std::map<std::string, ui::RegistryValue> registryReads_;
};

}  // namespace mirelune::cli
