#pragma once
// The window services of engine tests: answers message boxes from a script and
// records every box, every progress message and every close request.
// Thread-safe, since the worker may run on a thread of its own.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/window_services.h"

namespace mirelune::testing {

struct RecordedBox {
  WindowHandle owner = nullptr;
  std::string caption;
  std::string text;
  uint32_t type = 0;
  int answer = 0;
};

struct RecordedProgress {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

class ScriptedWindowServices final : public WindowServices {
 public:
  // Answers for the coming boxes, in order. When they run out, a box is
  // answered IDCANCEL if it has a Cancel button, else IDOK.
  void QueueAnswers(std::initializer_list<int> answers);
  // Called for every box before the script is consulted; a non-zero result is
  // the answer. Runs on the thread that shows the box.
  void OnBox(std::function<int(const RecordedBox&)> handler);
  // Called for every progress message, unlocked, on the sending thread.
  void OnProgress(std::function<void(const RecordedProgress&)> handler);
  void SetFolderText(std::string ansi);
  void SetWindowGone(bool gone);

  std::vector<RecordedBox> Boxes() const;
  std::vector<RecordedProgress> ProgressMessages() const;
  // The lParam of every PBM_SETPOS, in order.
  std::vector<int> ProgressPositions() const;
  int CloseRequests() const;
  int FolderReads() const;

  int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                     uint32_t type) override;
  void SendProgressMessage(CUpdateDlg* dialog, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
  std::string ReadDlgItemText(WindowHandle dialog, int controlId, int capacity) override;
  bool SendCloseRequest(WindowHandle dialog) override;

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::function<int(const RecordedBox&)> handler_;
  std::function<void(const RecordedProgress&)> progressHandler_;
  std::string folderText_;
  bool windowGone_ = false;
  std::vector<RecordedBox> boxes_;
  std::vector<RecordedProgress> progress_;
  int closeRequests_ = 0;
  int folderReads_ = 0;
};

// Installs window services for the lifetime of the object, then puts back
// whatever was installed before.
class ScopedWindows {
 public:
  explicit ScopedWindows(WindowServices& services) : previous_(InstalledWindows()) { SetWindows(&services); }
  ~ScopedWindows() { SetWindows(previous_); }
  ScopedWindows(const ScopedWindows&) = delete;
  ScopedWindows& operator=(const ScopedWindows&) = delete;

 private:
  WindowServices* previous_;
};

}  // namespace mirelune::testing
