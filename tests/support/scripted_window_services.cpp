/*
 * Stands in for the window calls: tests script answers and handlers beforehand, the code under
 * test makes its calls, and the tests then read what was recorded. One mutex guards the script and
 * the records, so both sides may be on different threads. The getters return copies, and handlers
 * are called with the mutex released.
 */
#include "tests/support/scripted_window_services.h"

#include "host/win32_constants.h"

namespace mirelune::testing {

void ScriptedWindowServices::QueueAnswers(std::initializer_list<int> answers) {
  std::lock_guard lock(mutex_);
  // Adds to answers still waiting; they are used in order, one for each box that the handler
  // leaves undecided.
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

void ScriptedWindowServices::OnBox(std::function<int(const RecordedBox&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void ScriptedWindowServices::OnProgress(std::function<void(const RecordedProgress&)> handler) {
  std::lock_guard lock(mutex_);
  progressHandler_ = std::move(handler);
}

void ScriptedWindowServices::SetFolderText(std::string ansi) {
  std::lock_guard lock(mutex_);
  folderText_ = std::move(ansi);
}

void ScriptedWindowServices::SetWindowGone(bool gone) {
  std::lock_guard lock(mutex_);
  windowGone_ = gone;
}

std::vector<RecordedBox> ScriptedWindowServices::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::vector<RecordedProgress> ScriptedWindowServices::ProgressMessages() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

std::vector<int> ScriptedWindowServices::ProgressPositions() const {
  std::lock_guard lock(mutex_);
  std::vector<int> positions;
  for (const RecordedProgress& message : progress_) {
    if (message.message == win32::kPbmSetPos) positions.push_back(static_cast<int>(message.wParam));
  }
  return positions;
}

int ScriptedWindowServices::CloseRequests() const {
  std::lock_guard lock(mutex_);
  return closeRequests_;
}

int ScriptedWindowServices::FolderReads() const {
  std::lock_guard lock(mutex_);
  return folderReads_;
}

// The answer comes from the handler, then the queue, then a default. 0 means undecided at each
// stage, so a queued 0 is used up and the default applies.
int ScriptedWindowServices::ShowMessageBox(WindowHandle owner, const std::string& text,
                                           const std::string& caption, uint32_t type) {
  RecordedBox box{owner, caption, text, type, 0};
  std::function<int(const RecordedBox&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  // The handler runs unlocked: it may inspect files or release a paused worker.
  int answer = handler ? handler(box) : 0;
  std::lock_guard lock(mutex_);
  if (answer == 0 && !answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  if (answer == 0) {
    // By default a plain OK box gets OK and any other button set gets Cancel, even if it has no
    // such button.
    uint32_t buttons = type & win32::kMbTypeMask;
    answer = (buttons == win32::kMbOk) ? win32::kIdOk : win32::kIdCancel;
  }
  box.answer = answer;
  // Stored only now, with its final answer, so a handler that calls Boxes() does not yet see its
  // own box.
  boxes_.push_back(box);
  return answer;
}

void ScriptedWindowServices::SendProgressMessage(CUpdateDlg* dialog, uint32_t message, uintptr_t wParam,
                                                 intptr_t lParam) {
  std::function<void(const RecordedProgress&)> handler;
  {
    std::lock_guard lock(mutex_);
    // Stored before the handler runs, so the handler finds this message in ProgressMessages().
    progress_.push_back({message, wParam, lParam});
    handler = progressHandler_;
  }
  if (handler) handler({message, wParam, lParam});
}

std::string ScriptedWindowServices::ReadDlgItemText(WindowHandle dialog, int controlId, int capacity) {
  std::lock_guard lock(mutex_);
  ++folderReads_;
  if (capacity <= 0) return {};
  // The capacity includes a terminating NUL, so 5 returns at most 4 bytes. Calls with no capacity
  // still count as reads.
  return folderText_.substr(0, static_cast<size_t>(capacity - 1));
}

bool ScriptedWindowServices::SendCloseRequest(WindowHandle dialog) {
  std::lock_guard lock(mutex_);
  ++closeRequests_;
  return !windowGone_;
}

}  // namespace mirelune::testing
