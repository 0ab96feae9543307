/*
 * Plays the window system for one dialog at a time. Creating the dialog resets its controls and
 * hands messages to its sink; the modal loop then serves the hand-over queue and runs the scripted
 * user's actions, which come back to the dialog through Deliver. Calls from the dialog change
 * control state or append to logs that tests read afterwards. The thread that creates the dialog
 * owns its controls, and other threads reach them through SendToDialogThread, while boxes, answers
 * and the close count are shared under the mutex.
 */
#include "tests/ui/fake_window_layer.h"

#include <gtest/gtest.h>

#include "host/shift_jis_bytes.h"
#include "ui/resource.h"
#include "ui/window_messages.h"

namespace mirelune::testing {

namespace {

namespace msg = ui::msg;

// Long enough for any worker of these tests; only a broken protocol gets there.
constexpr std::chrono::seconds kSafetyLimit{30};

// Turns the address of a char member into an opaque handle. It is non-null and distinct for each
// member, and it serves for comparison, so nothing may dereference it as a T.
template <class T>
T* Token(char& storage) {
  return reinterpret_cast<T*>(&storage);
}

}  // namespace

FakeWindowLayer::FakeWindowLayer() {
  strings_[IDS_PRODUCT_KEY] = "SOFTWARE\\Tavenor\\Mirelune";
  strings_[IDS_DEFAULT_SUBFOLDER] = "\\Tavenor\\Mirelune\\";
}

FakeWindowLayer::~FakeWindowLayer() { queue_.Close(); }

// Takes no lock, unlike QueueAnswers: the modal loop pops these actions on the dialog's thread, so
// they must be queued there or before that thread starts the loop.
void FakeWindowLayer::QueueUserAction(std::function<void()> action) {
  userActions_.push_back(std::move(action));
}

void FakeWindowLayer::OnBox(std::function<int(const FakeBox&)> handler) {
  std::lock_guard lock(mutex_);
  boxHandler_ = std::move(handler);
}

void FakeWindowLayer::QueueAnswers(std::initializer_list<int> answers) {
  std::lock_guard lock(mutex_);
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

void FakeWindowLayer::SetString(int id, std::string ansi) { strings_[id] = std::move(ansi); }

void FakeWindowLayer::SetRegistryValue(const std::string& key, const std::string& name, uint32_t type,
                                       std::string data) {
  registry_[key][name] = {type, std::move(data)};
}

// Indexing creates the key with no values and leaves an existing key's values alone.
// ReadMachineValue then reports such a key as opened but its value as not read.
void FakeWindowLayer::SetRegistryKey(const std::string& key) { registry_[key]; }

void FakeWindowLayer::SetBrowseResult(BrowseResult result) { browseResult_ = std::move(result); }

void FakeWindowLayer::SetIconic(bool iconic, ClientRect client, IconSize icon) {
  iconic_ = iconic;
  client_ = client;
  iconSize_ = icon;
}

void FakeWindowLayer::Click(int controlId) {
  FakeControl* control = Find(dialog_, controlId);
  // A hidden or disabled button sends no command, as with a real one, so a test can click too
  // early and see that nothing happens.
  if (control == nullptr || !control->visible || !control->enabled) return;
  Deliver(msg::kWmCommand, msg::MakeCommand(controlId, msg::kBnClicked), 0);
}

void FakeWindowLayer::PressEscape() {
  Deliver(msg::kWmCommand, msg::MakeCommand(msg::kIdCancel, msg::kBnClicked), 0);
}

bool FakeWindowLayer::DeliverPaint() {
  bool handled = false;
  Deliver(msg::kWmPaint, 0, 0, nullptr, &handled);
  return handled;
}

intptr_t FakeWindowLayer::QueryDragIcon() {
  intptr_t result = 0;
  Deliver(msg::kWmQueryDragIcon, 0, 0, &result);
  return result;
}

bool FakeWindowLayer::ServeUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + kSafetyLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the awaited event never came";
      return false;
    }
    // Waits in short slices, so that a condition changed by another thread without any queued task
    // is still noticed at the next check of done().
    queue_.ServeOne(std::chrono::milliseconds(20));
  }
  return true;
}

bool FakeWindowLayer::DialogExists() const { return exists_; }
bool FakeWindowLayer::LoopEnded() const { return loopEnded_; }

FakeControl FakeWindowLayer::Control(int controlId) const {
  auto found = controls_.find(controlId);
  // Returns a copy, so tests can't change the dialog's state through it. An unknown id gives a
  // default control, which reads as visible and enabled with no text.
  return found == controls_.end() ? FakeControl{} : found->second;
}

std::vector<FakeBox> FakeWindowLayer::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

IconHandle FakeWindowLayer::ProgramIcon() const {
  return reinterpret_cast<IconHandle>(const_cast<char*>(&iconToken_));
}

std::vector<intptr_t> FakeWindowLayer::ProgressPositions() const {
  std::vector<intptr_t> positions;
  for (const auto& [message, value] : Control(IDC_PROGRESS).progressMessages) {
    if (message == win32::kPbmSetPos) positions.push_back(value);
  }
  return positions;
}

int FakeWindowLayer::CloseRequests() const {
  std::lock_guard lock(mutex_);
  return closeRequests_;
}

WindowHandle FakeWindowLayer::CreateDialogWindow(int templateId, WindowHandle owner,
                                                 ui::DialogMessageSink& sink) {
  EXPECT_EQ(templateId, IDD_UPDATE_DIALOG);
  if (creationFails_) return nullptr;
  ++dialogsCreated_;
  // The creating thread becomes the dialog's thread, against which OnDialogThread() compares from
  // here on.
  dialogThread_ = std::this_thread::get_id();
  controls_.clear();
  // The two flags are visible and enabled. OK starts hidden and disabled, so Click ignores it
  // until the dialog has both shown and enabled it; the progress bar starts hidden.
  controls_[msg::kIdOk] = {"OK", false, false, {}, {}};
  controls_[msg::kIdCancel] = {"\xef\xbd\xb7\xef\xbd\xac\xef\xbe\x9d\xef\xbd\xbe\xef\xbe\x99", true, true, {}, {}};
  controls_[IDC_FOLDER_EDIT] = {"", true, true, {}, {}};
  controls_[IDC_BROWSE] = {"\xe5\x8f\x82\xe7\x85\xa7", true, true, {}, {}};
  controls_[IDC_RUN] = {"\xe5\xae\x9f\xe8\xa1\x8c", true, true, {}, {}};
  controls_[IDC_PROGRESS] = {"Progress1", false, true, {}, {}};
  dialog_ = Token<WindowObject>(dialogToken_);
  sink_ = &sink;
  // Must be set before the sink is called: Find and Deliver refuse to work while exists_ is false,
  // so the initialisation handler would find no controls.
  exists_ = true;
  loopEnded_ = false;
  sink.OnWindowCreated(dialog_);
  Deliver(msg::kWmInitDialog, 0, 0);
  // The initialisation handler may have destroyed the dialog already, in which case the caller
  // gets null.
  return exists_ ? dialog_ : nullptr;
}

void FakeWindowLayer::RunModalLoop(WindowHandle dialog) {
  EXPECT_TRUE(OnDialogThread());
  while (exists_ && !loopEnded_) {
    // Queued work goes first, and the loop condition is checked again after it, since a served
    // task may have ended the loop or destroyed the dialog. A user action runs when the queue is
    // empty, and the blocking wait comes last.
    if (queue_.ServePending() > 0) continue;
    if (!userActions_.empty()) {
      // Taken off the deque before it runs, so an action that queues further actions or enters a
      // nested loop doesn't meet itself again.
      std::function<void()> action = std::move(userActions_.front());
      userActions_.pop_front();
      action();
      continue;
    }
    if (!queue_.ServeOne(kSafetyLimit)) {
      ADD_FAILURE() << "the modal loop had nothing left to do";
      return;
    }
  }
}

void FakeWindowLayer::EndModalLoop(WindowHandle dialog) {
  if (dialog == dialog_) loopEnded_ = true;
}

void FakeWindowLayer::HideWindow(WindowHandle dialog) {}

bool FakeWindowLayer::DestroyWindow(WindowHandle dialog) {
  if (dialog != dialog_ || !exists_) return false;
  // Cleared first, so that a second DestroyWindow from within the callback returns false. The sink
  // is kept in a local and sink_ is reset before the call, so no message is delivered to a dialog
  // being destroyed.
  exists_ = false;
  queue_.Close();
  ui::DialogMessageSink* sink = sink_;
  sink_ = nullptr;
  sink->OnWindowDestroyed();
  return true;
}

FakeControl* FakeWindowLayer::Find(WindowHandle dialog, int controlId) {
  if (dialog != dialog_ || !exists_) return nullptr;
  auto found = controls_.find(controlId);
  return found == controls_.end() ? nullptr : &found->second;
}

WindowHandle FakeWindowLayer::GetDlgItem(WindowHandle dialog, int controlId) {
  // The handle is the address of the control in the map. Map nodes stay in place, so it holds
  // until the next CreateDialogWindow clears the controls.
  return reinterpret_cast<WindowHandle>(Find(dialog, controlId));
}

std::string FakeWindowLayer::GetDlgItemText(WindowHandle dialog, int controlId, int capacity) {
  EXPECT_TRUE(OnDialogThread());
  FakeControl* control = Find(dialog, controlId);
  if (control == nullptr || capacity <= 0) return {};
  // The capacity counts the terminator, as in the Windows call: 256 gives at most 255 bytes.
  return control->text.substr(0, static_cast<size_t>(capacity - 1));
}

void FakeWindowLayer::SetDlgItemText(WindowHandle dialog, int controlId, const std::string& ansi) {
  EXPECT_TRUE(OnDialogThread());
  if (FakeControl* control = Find(dialog, controlId)) control->text = ansi;
}

void FakeWindowLayer::ShowDlgItem(WindowHandle dialog, int controlId) {
  if (FakeControl* control = Find(dialog, controlId)) control->visible = true;
}

void FakeWindowLayer::EnableDlgItem(WindowHandle dialog, int controlId, bool enable) {
  if (FakeControl* control = Find(dialog, controlId)) control->enabled = enable;
}

void FakeWindowLayer::NotifyEnableState(WindowHandle dialog, int controlId, bool enable) {
  // Records the notification without touching the enabled flag, so tests can tell it from
  // EnableDlgItem.
  if (FakeControl* control = Find(dialog, controlId)) control->enableNotifications.push_back(enable);
}

void FakeWindowLayer::SendProgressMessage(WindowHandle progressControl, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam) {
  EXPECT_TRUE(OnDialogThread());
  if (!exists_) return;
  for (auto& [id, control] : controls_) {
    // Compares addresses without dereferencing the handle, so one that belongs to no control
    // matches nothing and the message is dropped.
    if (reinterpret_cast<WindowHandle>(&control) != progressControl) continue;
    // PBM_SETPOS carries the position in wParam; for other messages lParam is recorded.
    intptr_t value = message == win32::kPbmSetPos ? static_cast<intptr_t>(wParam) : lParam;
    control.progressMessages.push_back({message, value});
  }
}

int FakeWindowLayer::NextAnswer(const FakeBox& box) {
  std::lock_guard lock(mutex_);
  if (!answers_.empty()) {
    int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  // The mask keeps the button bits and drops the icon, so an OK box with an error icon still
  // answers IDOK. Other button sets answer IDCANCEL.
  return (box.type & win32::kMbTypeMask) == win32::kMbOk ? msg::kIdOk : msg::kIdCancel;
}

int FakeWindowLayer::MessageBox(WindowHandle owner, std::string_view textUtf8, std::string_view captionUtf8,
                                uint32_t type) {
  FakeBox box{owner, std::string(textUtf8), std::string(captionUtf8), type, OnDialogThread(), 0};
  std::function<int(const FakeBox&)> handler;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called without it: the mutex isn't recursive, and a handler that
    // calls Boxes() or QueueAnswers would otherwise deadlock.
    handler = boxHandler_;
  }
  // A box's own loop goes on serving the dialog's queue.
  if (box.onDialogThread) queue_.ServePending();
  int answer = handler ? handler(box) : 0;
  // Zero from the handler means no decision and leaves the box to the queued answers. NextAnswer
  // locks the mutex itself, so it must not be held here.
  if (answer == 0) answer = NextAnswer(box);
  box.answer = answer;
  std::lock_guard lock(mutex_);
  // Recorded once answered, so a handler that calls Boxes() doesn't yet see its own box.
  boxes_.push_back(box);
  return answer;
}

bool FakeWindowLayer::SendToDialogThread(WindowHandle window, const std::function<void()>& task) {
  if (window != dialog_ || !exists_) return false;
  // A task sent from the dialog's own thread runs at once, as SendMessage does within a thread; in
  // the queue it would wait for the very thread that is sending it.
  if (OnDialogThread()) {
    task();
    return true;
  }
  return queue_.Send(task);
}

bool FakeWindowLayer::SendCloseRequest(WindowHandle dialog) {
  {
    std::lock_guard lock(mutex_);
    // Counted even when the dialog is gone and the request then fails. The lock ends with this
    // block, before the close handler can run and ask for the mutex again.
    ++closeRequests_;
  }
  auto request = [this] {
    bool handled = false;
    Deliver(msg::kWmClose, 0, 0, nullptr, &handled);
    if (handled) return;
    // The dialog manager's default: the cancel command, queued behind the request.
    queue_.Post([this] { PressEscape(); });
  };
  return SendToDialogThread(dialog, request);
}

IconHandle FakeWindowLayer::LoadProgramIcon(int iconId) {
  return iconId == IDR_MAINFRAME ? ProgramIcon() : nullptr;
}

void FakeWindowLayer::SetDialogIcon(WindowHandle dialog, IconHandle icon, bool big) {
  iconLog_.push_back(std::string(big ? "big" : "small") + (icon == ProgramIcon() ? ":program" : ":other"));
}

bool FakeWindowLayer::IsIconic(WindowHandle dialog) { return iconic_; }

DeviceHandle FakeWindowLayer::BeginPaint(WindowHandle window) {
  paintLog_.push_back("begin");
  return Token<ui::DeviceObject>(deviceToken_);
}

void FakeWindowLayer::EndPaint(WindowHandle window, DeviceHandle device) {
  // A device other than the one BeginPaint gave out shows up as "end:other", so comparing the log
  // checks the handle along with the order of calls.
  paintLog_.push_back(device == Token<ui::DeviceObject>(deviceToken_) ? "end" : "end:other");
}

void FakeWindowLayer::EraseIconBackground(WindowHandle window, DeviceHandle device) {
  paintLog_.push_back(device == Token<ui::DeviceObject>(deviceToken_) ? "erase" : "erase:other");
}

IconSize FakeWindowLayer::SystemIconSize() { return iconSize_; }

ClientRect FakeWindowLayer::GetClientRect(WindowHandle window) { return client_; }

void FakeWindowLayer::DrawIcon(DeviceHandle device, int x, int y, IconHandle icon) {
  // For example, the program icon at 206, 67 is logged as "draw 206,67 program".
  paintLog_.push_back("draw " + std::to_string(x) + "," + std::to_string(y) +
                      (icon == ProgramIcon() ? " program" : " other"));
}

std::string FakeWindowLayer::LoadAnsiString(int id) {
  auto found = strings_.find(id);
  return found == strings_.end() ? std::string() : found->second;
}

RegistryValue FakeWindowLayer::ReadMachineValue(std::string_view keyPath, std::string_view valueName,
                                                uint32_t byteLimit) {
  RegistryValue result;
  auto key = registry_.find(std::string(keyPath));
  if (key == registry_.end()) return result;
  result.keyOpened = true;
  auto value = key->second.find(std::string(valueName));
  // Data over the limit counts as unread, though the key stays marked as opened. The size includes
  // any stored terminator: with a limit of 128, 127 characters and their terminator fit, and 128
  // characters don't.
  if (value == key->second.end() || value->second.second.size() > byteLimit) return result;
  result.valueRead = true;
  result.type = value->second.first;
  result.data = value->second.second;
  return result;
}

BrowseResult FakeWindowLayer::BrowseForFolder(WindowHandle owner, std::string_view titleUtf8,
                                              const char* initialSelection) {
  FakeBrowseCall call{owner, std::string(titleUtf8), std::nullopt};
  // Left as nullopt for a null pointer, which keeps "no selection" apart from an empty one.
  if (initialSelection != nullptr) call.initialSelection = initialSelection;
  browseCalls_.push_back(call);
  return browseResult_;
}

bool FakeWindowLayer::IsAnsiLeadByte(uint8_t byte) {
  // Shift-JIS (code page 932).
  return shift_jis::IsLeadByte(byte);
}

void FakeWindowLayer::Deliver(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result,
                              bool* handled) {
  EXPECT_TRUE(OnDialogThread());
  intptr_t value = 0;
  // Without a live dialog and sink the message is dropped, and the caller gets result 0 and
  // handled false.
  bool done = exists_ && sink_ != nullptr && sink_->OnMessage(message, wParam, lParam, &value);
  if (result != nullptr) *result = value;
  if (handled != nullptr) *handled = done;
}

}  // namespace mirelune::testing
