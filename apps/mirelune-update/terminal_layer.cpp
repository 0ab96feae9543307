#include "apps/mirelune-update/terminal_layer.h"

#include "apps/mirelune-update/answers.h"
#include "apps/mirelune-update/terminal_strings.h"
#include "engine/messages.h"
#include "host/console.h"
#include "ui/resource.h"
#include "ui/window_messages.h"

namespace mirelune::cli {

namespace {

constexpr int kControlIds[] = {ui::msg::kIdOk, ui::msg::kIdCancel, IDC_FOLDER_EDIT,
                               IDC_BROWSE,     IDC_RUN,            IDC_PROGRESS};

// How long a prompt on the dialog's thread waits for input before it serves
// the worker's hand-overs again.
constexpr std::chrono::milliseconds kDialogThreadSlice{20};
constexpr std::chrono::milliseconds kOtherThreadSlice{200};

}  // namespace

TerminalLayer::TerminalLayer(ConsoleWriter& out, PromptBoard& prompts, EventLog* events, Settings settings)
    : out_(out), prompts_(prompts), events_(events), settings_(settings), progress_(settings.progressInPlace) {
  for (int id : kControlIds) controls_.push_back(std::make_unique<Control>(Control{id}));
}

TerminalLayer::~TerminalLayer() = default;

void TerminalLayer::SetUserActions(std::function<void(WindowHandle)> actions) { userActions_ = std::move(actions); }
void TerminalLayer::SetAutoAnswer(AutoAnswer answer) { autoAnswer_ = std::move(answer); }
void TerminalLayer::SetRowCount(std::function<int()> rows) { rows_ = std::move(rows); }

TerminalLayer::Dialog* TerminalLayer::DialogOf(WindowHandle handle) const {
  if (handle == nullptr) return nullptr;
  std::lock_guard lock(dialogsMutex_);
  for (const auto& dialog : dialogs_) {
    if (reinterpret_cast<WindowHandle>(dialog.get()) == handle) return dialog.get();
  }
  return nullptr;
}

bool TerminalLayer::OnDialogThread(const Dialog& dialog) const { return dialog.thread == std::this_thread::get_id(); }

void TerminalLayer::Click(WindowHandle handle, int controlId) {
  Dialog* dialog = DialogOf(handle);
  if (dialog == nullptr || !dialog->exists) return;
  intptr_t result = 0;
  dialog->sink->OnMessage(ui::msg::kWmCommand, ui::msg::MakeCommand(controlId, ui::msg::kBnClicked), 0, &result);
}

void TerminalLayer::Interrupt() {
  // In front of the dialog a box owned by it takes the key, as Esc would.
  if (prompts_.InterruptFrontModal()) return;
  Dialog* dialog = current_.load();
  if (dialog == nullptr || !dialog->exists || dialog->loopEnded) return;
  WindowHandle handle = reinterpret_cast<WindowHandle>(dialog);
  dialog->queue.Post([this, handle] { Click(handle, ui::msg::kIdCancel); });
}

WindowHandle TerminalLayer::ProgressControl() { return GetDlgItem(nullptr, IDC_PROGRESS); }

std::vector<ShownBox> TerminalLayer::Boxes() const {
  std::lock_guard lock(recordMutex_);
  return boxes_;
}

std::map<std::string, ui::RegistryValue> TerminalLayer::RegistryReads() const {
  std::lock_guard lock(recordMutex_);
  return registryReads_;
}

// --- The dialog window ---------------------------------------------------------

WindowHandle TerminalLayer::CreateDialogWindow(int templateId, WindowHandle owner, ui::DialogMessageSink& sink) {
  auto dialog = std::make_unique<Dialog>();
  dialog->sink = &sink;
  dialog->thread = std::this_thread::get_id();
  dialog->exists = true;
  Dialog* created = dialog.get();
  {
    std::lock_guard lock(dialogsMutex_);
    dialogs_.push_back(std::move(dialog));
  }
  current_ = created;
  WindowHandle handle = reinterpret_cast<WindowHandle>(created);
  sink.OnWindowCreated(handle);
  intptr_t result = 0;
  sink.OnMessage(ui::msg::kWmInitDialog, 0, 0, &result);
  return handle;
}

void TerminalLayer::RunModalLoop(WindowHandle handle) {
  Dialog* dialog = DialogOf(handle);
  if (dialog == nullptr || !dialog->exists || dialog->loopEnded) return;
  if (userActions_) userActions_(handle);
  while (dialog->exists && !dialog->loopEnded) dialog->queue.ServeOne(std::chrono::milliseconds(100));
}

void TerminalLayer::EndModalLoop(WindowHandle handle) {
  if (Dialog* dialog = DialogOf(handle)) dialog->loopEnded = true;
}

void TerminalLayer::HideWindow(WindowHandle) {}

bool TerminalLayer::DestroyWindow(WindowHandle handle) {
  Dialog* dialog = DialogOf(handle);
  if (dialog == nullptr || !dialog->exists.exchange(false)) return false;
  dialog->loopEnded = true;
  // Senders still waiting learn that the window has gone.
  dialog->queue.Close();
  dialog->sink->OnWindowDestroyed();
  return true;
}

// --- Controls ----------------------------------------------------------------------

WindowHandle TerminalLayer::GetDlgItem(WindowHandle, int controlId) {
  for (const auto& control : controls_) {
    if (control->id == controlId) return reinterpret_cast<WindowHandle>(control.get());
  }
  return nullptr;
}

std::string TerminalLayer::GetDlgItemText(WindowHandle handle, int controlId, int capacity) {
  Dialog* dialog = DialogOf(handle);
  if (dialog == nullptr || !dialog->exists || capacity <= 0) return {};
  auto found = dialog->texts.find(controlId);
  if (found == dialog->texts.end()) return {};
  return found->second.substr(0, static_cast<size_t>(capacity - 1));
}

void TerminalLayer::SetDlgItemText(WindowHandle handle, int controlId, const std::string& ansi) {
  Dialog* dialog = DialogOf(handle);
  if (dialog == nullptr || !dialog->exists) return;
  dialog->texts[controlId] = ansi;
}

// The terminal has no buttons to grey or fields to show: the running look is
// the progress line itself.
void TerminalLayer::ShowDlgItem(WindowHandle, int) {}
void TerminalLayer::EnableDlgItem(WindowHandle, int, bool) {}
void TerminalLayer::NotifyEnableState(WindowHandle, int, bool) {}

void TerminalLayer::SendProgressMessage(WindowHandle control, uint32_t message, uintptr_t wParam, intptr_t) {
  if (control != ProgressControl()) return;
  if (message == win32::kPbmSetRange) {
    const int rows = rows_ ? rows_() : 0;
    std::lock_guard lock(progressMutex_);
    progress_.Start(rows);
    return;
  }
  if (message != win32::kPbmSetPos) return;
  const int position = static_cast<int>(wParam);
  if (events_ != nullptr) events_->Progress(position);
  std::optional<std::string> text;
  {
    // Positions come from the worker's thread (TerminalWindowServices), the
    // range from the dialog's.
    std::lock_guard lock(progressMutex_);
    text = progress_.Position(position);
  }
  if (text) out_.Progress(*text);
}

// --- Message boxes -------------------------------------------------------------------

void TerminalLayer::ShowBoxText(std::string_view captionUtf8, std::string_view textUtf8) {
  std::string shown = "[";
  shown += captionUtf8;
  shown += "]";
  if (textUtf8.find('\n') == std::string_view::npos) {
    shown += " ";
    shown += textUtf8;
    out_.Line(shown);
    return;
  }
  // A text of several lines starts below its caption, indented; the system's
  // error texts bring line ends of their own, which are not doubled.
  std::string_view rest = textUtf8;
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\n', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view line = rest.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    shown += "\n";
    if (!line.empty()) {
      shown += "  ";
      shown += line;
    }
    start = end + 1;
  }
  out_.Line(shown);
}

void TerminalLayer::Record(std::string_view captionUtf8, std::string_view textUtf8, uint32_t type, int answer) {
  ShownBox box{std::string(captionUtf8), std::string(textUtf8), type, answer};
  if (events_ != nullptr) events_->Box(box.caption, box.text, type, answer);
  std::lock_guard lock(recordMutex_);
  boxes_.push_back(std::move(box));
}

int TerminalLayer::AskUntilAnswered(WindowHandle owner, std::string_view captionUtf8, uint32_t type) {
  Dialog* dialog = DialogOf(owner);
  if (dialog == nullptr) dialog = current_.load();
  const bool serveDialog = dialog != nullptr && OnDialogThread(*dialog);
  const std::string question = ChoicesText(type) + " ";

  const int prompt = prompts_.Open(owner != nullptr);
  out_.Prompt(question);
  int answer = 0;
  while (answer == 0) {
    std::string line;
    // On the dialog's thread the box keeps serving the worker's hand-overs
    // and the posted commands, as a modal box's own loop does.
    const auto wait = serveDialog ? std::chrono::milliseconds(0) : kOtherThreadSlice;
    PromptEvent event = prompts_.Wait(prompt, wait, &line);
    switch (event) {
      case PromptEvent::kNothing:
        if (serveDialog && !dialog->queue.Closed()) {
          dialog->queue.ServeOne(kDialogThreadSlice);
        } else if (serveDialog) {
          std::this_thread::sleep_for(kDialogThreadSlice);
        }
        break;
      case PromptEvent::kLine:
        answer = ParseAnswer(line, type);
        if (line.size() > kMaxAnswerLineBytes) {
          out_.Answered("(a line of more than " + std::to_string(kMaxAnswerLineBytes) + " bytes)");
        } else {
          out_.Answered(settings_.echoAnswers ? line : std::string());
        }
        if (answer == 0) out_.Prompt("Please answer with one of the letters. " + question);
        break;
      case PromptEvent::kEndOfInput:
        answer = win32::kIdCancel;
        out_.Answered("cancel (end of input)");
        break;
      case PromptEvent::kInterrupted:
        answer = win32::kIdCancel;
        out_.Answered("cancel (Ctrl-C)");
        break;
      case PromptEvent::kInFrontAgain: {
        std::string again = "[";
        again += captionUtf8;
        again += "] ";
        out_.Prompt(again + question);
        break;
      }
    }
  }
  prompts_.Close(prompt);
  return answer;
}

int TerminalLayer::MessageBox(WindowHandle owner, std::string_view textUtf8, std::string_view captionUtf8,
                              uint32_t type) {
  ShowBoxText(captionUtf8, textUtf8);
  int answer = win32::kIdOk;
  if (AsksForAnswer(type)) {
    std::optional<int> given = autoAnswer_ ? autoAnswer_(textUtf8, type) : std::nullopt;
    if (given) {
      answer = *given;
      out_.Line(ChoicesText(type) + " " + AnswerName(answer) + " (--yes)");
    } else {
      answer = AskUntilAnswered(owner, captionUtf8, type);
    }
  }
  Record(captionUtf8, textUtf8, type, answer);
  return answer;
}

// --- The worker's way to the dialog ------------------------------------------------

bool TerminalLayer::SendToDialogThread(WindowHandle window, const std::function<void()>& task) {
  Dialog* dialog = DialogOf(window);
  if (dialog == nullptr || !dialog->exists) return false;
  if (OnDialogThread(*dialog)) {
    task();
    return true;
  }
  return dialog->queue.Send(task);
}

bool TerminalLayer::SendCloseRequest(WindowHandle handle) {
  Dialog* dialog = DialogOf(handle);
  if (dialog == nullptr || !dialog->exists) return false;
  return SendToDialogThread(handle, [this, dialog, handle] {
    if (!dialog->exists) return;
    intptr_t result = 0;
    if (dialog->sink->OnMessage(ui::msg::kWmClose, 0, 0, &result)) return;
    // Unhandled, the close request becomes the cancel command, queued behind
    // whatever is already waiting, as the cancel button would.
    dialog->queue.Post([this, handle] { Click(handle, ui::msg::kIdCancel); });
  });
}

// --- Icons and painting: nothing to draw on a terminal ------------------------------------

ui::IconHandle TerminalLayer::LoadProgramIcon(int) { return nullptr; }
void TerminalLayer::SetDialogIcon(WindowHandle, ui::IconHandle, bool) {}
bool TerminalLayer::IsIconic(WindowHandle) { return false; }
ui::DeviceHandle TerminalLayer::BeginPaint(WindowHandle) { return nullptr; }
void TerminalLayer::EndPaint(WindowHandle, ui::DeviceHandle) {}
void TerminalLayer::EraseIconBackground(WindowHandle, ui::DeviceHandle) {}
ui::IconSize TerminalLayer::SystemIconSize() { return {32, 32}; }
ui::ClientRect TerminalLayer::GetClientRect(WindowHandle) { return {}; }
void TerminalLayer::DrawIcon(ui::DeviceHandle, int, int, ui::IconHandle) {}

// --- Resources, registry and shell ---------------------------------------------------

std::string TerminalLayer::LoadAnsiString(int id) { return TerminalString(id); }

ui::RegistryValue TerminalLayer::ReadMachineValue(std::string_view keyPath, std::string_view valueName,
                                                  uint32_t byteLimit) {
  console::MachineValue read = console::ReadMachineValue(keyPath, valueName, byteLimit);
  ui::RegistryValue value;
  value.keyOpened = read.keyOpened;
  value.valueRead = read.valueRead;
  value.type = read.type;
  value.data = std::move(read.data);
  std::lock_guard lock(recordMutex_);
  registryReads_[std::string(valueName)] = value;
  return value;
}

ui::BrowseResult TerminalLayer::BrowseForFolder(WindowHandle, std::string_view, const char*) {
  return {ui::BrowseOutcome::kUnavailable, {}};  // --folder stands for the browser
}

bool TerminalLayer::IsAnsiLeadByte(uint8_t byte) { return console::IsAnsiLeadByte(byte); }

}  // namespace mirelune::cli
