// Drives the real updater.exe as a user would, only through its windows: it
// builds a bundle and an install folder, starts the program in the bundle,
// finds the dialog by its caption, checks every control, fills the folder
// field, presses the buttons, answers each message box by its caption and
// text, reads the progress bar, and checks the files and the program's end.
//
//   gui_driver.exe UPDATER_EXE WORK_DIR RESULTS_DIR CASE [EXPECTED_FOLDER]
//
// Screenshots are asked of the script that runs this program: the driver
// writes RESULTS_DIR\NAME.request with the window's rectangle and waits for
// NAME.done (the script has no Windows side, and the driver no X side).

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// --- Texts of the program, as the user reads them ---------------------------

const wchar_t kDialogCaption[] = L"Mirelune アップデート";
// The captions and texts are compared whole, so a change of a single character in the program's
// wording fails the case that meets it.
const wchar_t kRunConfirmCaption[] = L"アップデート確認";
const wchar_t kRunConfirmText[] = L"ファイルを更新します。よろしいですか？";
const wchar_t kStopConfirmCaption[] = L"アップデート処理の中止";
const wchar_t kStopConfirmText[] =
    L"アップデートを中止してよろしいですか？\n（一部のみアップデートされた状態だと不具合が出る可能性があります）";
const wchar_t kFinishedCaption[] = L"アップデート終了";
// Both endings share one caption; only the text tells a run that wrote files from one that found
// nothing to do.
const wchar_t kFinishedWithChanges[] = L"ファイル更新処理が終了しました";
const wchar_t kFinishedUpToDate[] = L"全データが最新でしたので更新処理は行いませんでした";
const wchar_t kAbortCaption[] = L"アップデート中止";
const wchar_t kAbortDestination[] = L"更新先ファイルが見つかりませんでした。更新処理を中止します。";
const wchar_t kAbortUserStop[] = L"ユーザーにより更新処理を中止しました。";
const wchar_t kAbortWrite[] = L"ファイルの更新が出来ませんでした。更新処理を中止します。";
// Only the start of the error text is fixed. The file name and error code that follow are looked
// for separately in CheckWriteErrorBox.
const wchar_t kWriteErrorHeading[] = L"ファイルの更新中にエラーが発生しました";
const wchar_t kDefaultFolder[] = L"C:\\Program Files\\Tavenor\\Mirelune\\";

constexpr int kIdcFolderEdit = 1000;
constexpr int kIdcBrowse = 1001;
constexpr int kIdcRun = 1002;
constexpr int kIdcProgress = 1003;

// The default limit for each wait, in milliseconds. Waits return as soon as their condition holds,
// so only a failing case uses all thirty seconds.
constexpr DWORD kPatienceMs = 30000;

// --- Reporting ----------------------------------------------------------------

int g_failures = 0;

// The first call measures and the second converts. The length is passed explicitly, so no
// terminator is counted, and empty text returns early because the Windows call rejects a length of
// zero.
std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// Flushed line by line, so a reader of the output sees the progress even if the driver is stopped
// in the middle of a case.
void Log(const std::string& line) {
  std::printf("  %s\n", line.c_str());
  std::fflush(stdout);
}

// Counts a failure and carries on, so one run can report several. The result is returned for
// callers that cannot continue without the condition, and main turns the count into the exit code.
bool Check(bool ok, const std::string& what) {
  if (!ok) {
    ++g_failures;
    Log("FAILED: " + what);
  }
  return ok;
}

bool CheckText(const std::wstring& actual, const std::wstring& expected, const std::string& what) {
  return Check(actual == expected, what + ": got \"" + Utf8(actual) + "\", expected \"" + Utf8(expected) + "\"");
}

// --- Files of the bundle and the install folder -----------------------------------

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS empties an existing file first, so no bytes of a longer earlier version remain
  // behind the new ones.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // A write that stored fewer bytes than asked counts as a failure too.
  return ok && written == bytes.size();
}

// No value means the file could not be opened, which the cases use as "not there"; an empty file
// gives an empty string. A file held open without sharing also gives no value, so a FileLock must
// be released before reading.
std::optional<std::string> ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// Works from the inside out, because RemoveDirectoryW removes only empty folders. A path that does
// not exist passes through without an error, which lets a first run start like a repeated one.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      // These two entries name the folder itself and its parent; following them would recurse
      // without end or leave the tree.
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        // DeleteFileW refuses read-only files, so the attribute is cleared first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    // The search handle is closed before the folder is removed, since an open one can keep the
    // folder in place.
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// A tiny "HRV001" archive: header, then each entry's name and data, then the index.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string body;
  std::string index;
  // Copies the number's bytes as they lie in memory, which is little-endian on the processors
  // Windows runs on.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  for (const auto& [name, data] : entries) {
    // Offsets count from the start of the file, so the 24 header bytes are added. With the single
    // entry "other.bin" holding "other", the name is at 24, its 10 bytes with the terminator put
    // the data at 34, and the index starts at 39.
    uint32_t nameOffset = 24 + static_cast<uint32_t>(body.size());
    body += name + '\0';
    uint32_t dataOffset = 24 + static_cast<uint32_t>(body.size());
    body += data;
    // One index record is five 4-byte numbers, 20 bytes: name offset, name length with the
    // terminator, data offset, data size and a zero. ArchiveEntry steps through the index by the
    // same 20.
    index += u32(nameOffset) + u32(static_cast<uint32_t>(name.size() + 1)) + u32(dataOffset) +
             u32(static_cast<uint32_t>(data.size())) + u32(0);
  }
  uint32_t indexOffset = 24 + static_cast<uint32_t>(body.size());
  // 6 bytes of signature, 10 zero bytes and two 4-byte numbers make the 24 bytes that the offsets
  // above assume.
  return std::string("HRV001") + std::string(10, '\0') + u32(indexOffset) + u32(static_cast<uint32_t>(index.size())) +
         body + index;
}

// The data of entry name in archive bytes, by reading its header and index.
std::optional<std::string> ArchiveEntry(const std::string& bytes, const std::string& name) {
  if (bytes.size() < 24 || bytes.compare(0, 6, "HRV001") != 0) return std::nullopt;
  // A number that would reach past the end reads as 0 instead of touching memory outside the
  // string.
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  uint32_t indexOffset = u32(16);
  uint32_t indexSize = u32(20);
  std::optional<std::string> found;
  for (uint32_t at = indexOffset; at + 20 <= indexOffset + indexSize && at + 20 <= bytes.size(); at += 20) {
    uint32_t nameOffset = u32(at), nameLength = u32(at + 4), dataOffset = u32(at + 8), dataSize = u32(at + 12);
    if (nameOffset + nameLength > bytes.size() || dataOffset + dataSize > bytes.size() || nameLength == 0) continue;
    // The name is read up to its terminator. The search goes on after a match, so if a name occurs
    // twice the last record wins.
    if (std::string(bytes.data() + nameOffset) == name) found = bytes.substr(dataOffset, dataSize);
  }
  return found;
}

// --- The program's windows --------------------------------------------------------

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  // WM_GETTEXT crosses processes; GetWindowText would not for controls.
  wchar_t text[1024] = {};
  SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return text;
}

// Finds the visible dialogs of one process. Message boxes and the folder browser have the dialog
// class #32770 as well, so this one search serves them all.
std::vector<HWND> TopWindowsOf(DWORD processId) {
  struct Search {
    DWORD processId;
    std::vector<HWND> found;
  } search{processId, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        // The callback captures nothing, as EnumWindows needs a plain function pointer, so the
        // search state travels through the LPARAM.
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->processId && IsWindowVisible(window) && ClassOf(window) == L"#32770") s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Polls every 50 ms and tests the condition before looking at the clock, so it is tried at least
// once. Conditions may store what they found in the caller's variables, as FindDialog's does.
bool WaitFor(const std::function<bool()>& condition, DWORD limitMs = kPatienceMs) {
  DWORD start = GetTickCount();
  while (!condition()) {
    // The unsigned subtraction stays right even when the tick counter wraps round to zero during
    // the wait.
    if (GetTickCount() - start > limitMs) return false;
    Sleep(50);
  }
  return true;
}

struct MessageBoxSeen {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;
};

// The text of a message box: its one static control that holds text.
std::wstring BoxText(HWND box) {
  std::wstring text;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        auto* out = reinterpret_cast<std::wstring*>(data);
        if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0) {
          std::wstring t = TextOf(child);
          // A box's icon is a static control too, but it has no text. If several controls hold
          // text, the last one found is kept.
          if (!t.empty()) *out = t;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

class Updater {
 public:
  Updater(const std::wstring& exe, const std::wstring& directory) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Quoted because the path may contain spaces, and kept in a string of its own because
    // CreateProcessW may write into the command line it is given.
    std::wstring commandLine = L"\"" + exe + L"\"";
    started_ = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                              &startup, &process_) != FALSE;
    if (!started_) Log("CreateProcess failed: " + std::to_string(GetLastError()));
  }
  // Lets a case return early at any failed check: a program still running is ended here, so it
  // does not linger into the next case or keep its files open.
  ~Updater() {
    if (!started_) return;
    // A wait of zero milliseconds only asks for the state; a timeout means the process has not
    // ended.
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      Log("the updater is still running; ending it");
      TerminateProcess(process_.hProcess, 99);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  // A copy would close the same two process handles a second time.
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  bool Started() const { return started_; }

  // Remembers the dialog it finds, because NextBox has to leave the main window out of its search.
  // It therefore has to run before the first NextBox; StartAndRun sees to that. Null means that no
  // dialog appeared in time.
  HWND FindDialog() {
    HWND dialog = nullptr;
    WaitFor([&] {
      for (HWND window : TopWindowsOf(process_.dwProcessId)) {
        if (TextOf(window) == kDialogCaption) dialog = window;
      }
      return dialog != nullptr;
    });
    dialog_ = dialog;
    return dialog;
  }

  // The next message box of the program (any top-level dialog but the main
  // one and the boxes in exclude, which are known to be open already).
  std::optional<MessageBoxSeen> NextBox(const std::vector<HWND>& exclude = {}) {
    MessageBoxSeen seen;
    bool found = WaitFor([&] {
      for (HWND window : TopWindowsOf(process_.dwProcessId)) {
        if (window == dialog_ || window == lastBox_) continue;
        if (std::find(exclude.begin(), exclude.end(), window) != exclude.end()) continue;
        // A window that is disabled, as an owner is while its modal box is open, cannot be
        // answered and is passed over.
        if (!IsWindowEnabled(window)) continue;
        seen.window = window;
        return true;
      }
      // The previous box may have gone and a new one taken its handle.
      if (lastBox_ != nullptr && !IsWindow(lastBox_)) lastBox_ = nullptr;
      return false;
    });
    if (!found) return std::nullopt;
    // Let the box finish laying itself out before it is read.
    Sleep(150);
    seen.caption = TextOf(seen.window);
    seen.text = BoxText(seen.window);
    return seen;
  }

  // Clicks the button, then waits up to ten seconds for the box to go, so a following NextBox does
  // not find the same box again.
  void Answer(const MessageBoxSeen& box, int buttonId) {
    lastBox_ = box.window;
    // Posted, not sent: sending would block the driver until the program had finished handling the
    // click.
    PostMessageW(GetDlgItem(box.window, buttonId), BM_CLICK, 0, 0);
    WaitFor([&] { return !IsWindow(box.window) || !IsWindowVisible(box.window); }, 10000);
    // Cleared because Windows may give the next box the same handle, and NextBox would then skip
    // it.
    lastBox_ = nullptr;
  }

  // Waits for the program to end; its exit code, or -1 if it did not end.
  long WaitForEnd() {
    // The exit code can be read only after the process has ended; asked earlier, Windows reports a
    // "still active" value instead.
    if (WaitForSingleObject(process_.hProcess, kPatienceMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
  HWND dialog_ = nullptr;
  HWND lastBox_ = nullptr;
};

// --- Screenshots, taken by the script on request ----------------------------------

std::wstring g_results;

void Screenshot(const std::wstring& name, HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  char line[128];
  // Width, height, left, top. A window from (100, 50) to (500, 250) is written as "400 200 100
  // 50".
  std::snprintf(line, sizeof(line), "%ld %ld %ld %ld\n", rect.right - rect.left, rect.bottom - rect.top, rect.left,
                rect.top);
  std::wstring pending = g_results + L"\\" + name + L".pending";
  std::wstring request = g_results + L"\\" + name + L".request";
  std::wstring done = g_results + L"\\" + name + L".done";
  // An answer left from an earlier run would end the wait below at once, before the new picture
  // was taken.
  DeleteFileW(done.c_str());
  // The request is written under another name and then renamed, so the script cannot pick up a
  // half-written rectangle.
  if (!WriteBytes(pending, line) || !MoveFileExW(pending.c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    Log("could not ask for screenshot " + Utf8(name));
    return;
  }
  // The driver stands still until the script answers, so the window stays as it is for the
  // picture. After twenty seconds the case goes on with a failure counted.
  bool taken = WaitFor([&] { return GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000);
  Check(taken, "screenshot " + Utf8(name) + " taken");
  DeleteFileW(done.c_str());
}

// --- The steps a user takes ---------------------------------------------------

std::string Ansi(const std::wstring& wide) {
  if (wide.empty()) return {};
  int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// The folder field is ANSI on the program's side; the user types in the system's code page.
void TypeFolder(HWND dialog, const std::wstring& folder) {
  std::string bytes = Ansi(folder);
  // Sent, not posted, so the field holds the text when this returns and the run button can be
  // pressed straight away.
  SendMessageA(GetDlgItem(dialog, kIdcFolderEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(bytes.c_str()));
}

std::wstring FolderText(HWND dialog) { return TextOf(GetDlgItem(dialog, kIdcFolderEdit)); }

// Posted, because the run, browse and cancel buttons can open a box from their handler; a sent
// click would return only after that box was answered, and the driver is the one who answers it.
void Press(HWND dialog, int controlId) { PostMessageW(GetDlgItem(dialog, controlId), BM_CLICK, 0, 0); }

// Reads the control's own style bit. IsWindowVisible would also depend on the state of its parent
// windows.
bool Visible(HWND dialog, int id) { return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// Checks the dialog before anything has been typed or pressed, so it must come before Press: a run
// disables the buttons and shows the progress bar.
void CheckInitialDialog(HWND dialog) {
  LONG style = GetWindowLongW(dialog, GWL_STYLE);
  LONG exStyle = GetWindowLongW(dialog, GWL_EXSTYLE);
  Check((style & WS_SYSMENU) == 0, "no system menu, so no close or minimise box");
  Check((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0, "no minimise or maximise box");
  Check((exStyle & WS_EX_APPWINDOW) != 0, "a taskbar button of its own");
  Check(!Visible(dialog, IDOK) && !Enabled(dialog, IDOK), "OK hidden and disabled");
  Check(!Visible(dialog, kIdcProgress), "progress bar hidden");
  Check(Visible(dialog, IDCANCEL) && Enabled(dialog, IDCANCEL), "cancel visible");
  Check(Visible(dialog, kIdcBrowse) && Enabled(dialog, kIdcBrowse), "browse visible");
  Check(Visible(dialog, kIdcRun) && Enabled(dialog, kIdcRun), "run visible");
  Check(Visible(dialog, kIdcFolderEdit) && Enabled(dialog, kIdcFolderEdit), "folder field visible");
  CheckText(TextOf(GetDlgItem(dialog, IDCANCEL)), L"ｷｬﾝｾﾙ", "cancel button text");
  CheckText(TextOf(GetDlgItem(dialog, kIdcBrowse)), L"参照", "browse button text");
  CheckText(TextOf(GetDlgItem(dialog, kIdcRun)), L"実行", "run button text");
  // Window class names do not depend on case, so the comparison does not either.
  Check(_wcsicmp(ClassOf(GetDlgItem(dialog, kIdcProgress)).c_str(), L"msctls_progress32") == 0, "progress bar class");
  bool staticFound = false;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        if (TextOf(child) == L"「Mirelune」にアップデートを行います") *reinterpret_cast<bool*>(data) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&staticFound));
  Check(staticFound, "the dialog's line of text");
}

// This message carries no pointers, so it can be sent to a control in another process as it is.
int ProgressPosition(HWND dialog) {
  return static_cast<int>(SendMessageW(GetDlgItem(dialog, kIdcProgress), PBM_GETPOS, 0, 0));
}

// Expects the next box to be caption/text and answers it with button.
std::optional<MessageBoxSeen> ExpectBox(Updater& updater, const std::wstring& caption, const std::wstring& text,
                                        int button, const wchar_t* screenshot = nullptr) {
  std::optional<MessageBoxSeen> box = updater.NextBox();
  if (!Check(box.has_value(), "a message box \"" + Utf8(caption) + "\" appears")) return std::nullopt;
  // Wrong wording is counted but the box is still answered, so the program can go on and the later
  // checks still run.
  CheckText(box->caption, caption, "box caption");
  CheckText(box->text, text, "box text");
  // Taken before the answer, since the box is gone afterwards.
  if (screenshot != nullptr) Screenshot(screenshot, box->window);
  updater.Answer(*box, button);
  return box;
}

// --- The cases ---------------------------------------------------------------

struct Folders {
  std::wstring bundle;
  std::wstring install;
};

Folders Prepare(const std::wstring& work, const std::wstring& name, const std::wstring& installName,
                const std::wstring& updaterExe) {
  Folders f{work + L"\\" + name + L"\\bundle", work + L"\\" + name + L"\\" + installName};
  // Starts from an empty tree, so files left by an earlier run cannot make a check pass or fail.
  RemoveTree(work + L"\\" + name);
  // CreateDirectoryW makes one level at a time, so each parent comes before its child.
  CreateDirectoryW(work.c_str(), nullptr);
  CreateDirectoryW((work + L"\\" + name).c_str(), nullptr);
  CreateDirectoryW(f.bundle.c_str(), nullptr);
  CreateDirectoryW(f.install.c_str(), nullptr);
  // Every case built here runs a copy that lies beside its UpDate.lst, with the bundle as the
  // working folder.
  CopyFileW(updaterExe.c_str(), (f.bundle + L"\\updater.exe").c_str(), FALSE);
  return f;
}

void Put(const std::wstring& folder, const wchar_t* name, const std::string& bytes) {
  Check(WriteBytes(folder + L"\\" + name, bytes), "write " + Utf8(name));
}

std::optional<std::string> Get(const std::wstring& folder, const wchar_t* name) { return ReadBytes(folder + L"\\" + name); }

// Starts the program in the bundle, checks the first look, fills the folder and runs.
HWND StartAndRun(Updater& updater, const std::wstring& folderText, const wchar_t* firstShot) {
  HWND dialog = updater.FindDialog();
  if (!Check(dialog != nullptr, "the dialog appears")) return nullptr;
  CheckInitialDialog(dialog);
  if (firstShot != nullptr) Screenshot(firstShot, dialog);
  // Empty text leaves the field as the program filled it, which is what the two registry cases
  // want to test.
  if (!folderText.empty()) TypeFolder(dialog, folderText);
  Press(dialog, kIdcRun);
  // The confirmation belongs to every run, so it is answered here; callers wait only for the boxes
  // that come after it.
  ExpectBox(updater, kRunConfirmCaption, kRunConfirmText, IDOK, firstShot != nullptr ? L"message-box" : nullptr);
  return dialog;
}

void CheckEnded(Updater& updater) { Check(updater.WaitForEnd() == 0, "the program ends by itself with code 0"); }

void CaseCancelWhenIdle(const std::wstring& exe, const std::wstring& work) {
  Folders f = Prepare(work, L"cancel-idle", L"install", exe);
  Put(f.bundle, L"UpDate.lst", "C\ta.txt\n");
  Put(f.bundle, L"a.txt", "a");
  Updater updater(f.bundle + L"\\updater.exe", f.bundle);
  HWND dialog = updater.FindDialog();
  if (!Check(dialog != nullptr, "the dialog appears")) return;
  // Keys reach the dialog through its own loop. Enter would be the hidden,
  // disabled OK button: nothing happens. Esc is the cancel command: it closes.
  HWND field = GetDlgItem(dialog, kIdcFolderEdit);
  // Posted to the field, not to the dialog, so the keys pass through the dialog's message loop as
  // real ones do.
  PostMessageW(field, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(field, WM_KEYUP, VK_RETURN, 0);
  // There is no event to wait for when nothing should happen, so the dialog gets half a second in
  // which it could wrongly close.
  Sleep(500);
  Check(IsWindow(dialog) && IsWindowVisible(dialog), "Enter leaves the dialog open");
  PostMessageW(field, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(field, WM_KEYUP, VK_ESCAPE, 0);
  CheckEnded(updater);
  Check(!Get(f.install, L"a.txt"), "nothing written");
}

void CaseComplete(const std::wstring& exe, const std::wstring& work) {
  // A Japanese folder name: the field and every path stay in the ANSI code page.
  Folders f = Prepare(work, L"complete", L"インストール先", exe);
  // One row for each way a file can arrive: created, replaced, and, after the P row has named a
  // pack, created from the pack or inserted into an archive. from_pack.txt and entry.bin exist
  // only inside data.pak.
  Put(f.bundle, L"UpDate.lst",
      "; a complete run with changes\n"
      "C\tnew.txt\n"
      "R\treadme.txt\n"
      "P\tdata.pak\n"
      "C\tfrom_pack.txt\n"
      "I\tgame.dat\tentry.bin\n");
  Put(f.bundle, L"new.txt", "a new file");
  Put(f.bundle, L"readme.txt", "readme v2");
  Put(f.bundle, L"data.pak", Archive({{"from_pack.txt", "packed content"}, {"entry.bin", "entry data v2"}}));
  // An R row needs its target to be there already; CaseAbortInChecks shows the run stopping when
  // it is missing.
  Put(f.install, L"readme.txt", "readme v1");
  // The entry already present lets the last checks show that inserting a new one keeps the old.
  Put(f.install, L"game.dat", Archive({{"other.bin", "other"}}));
  Put(f.install, L"Setup.log", "");

  Updater updater(f.bundle + L"\\updater.exe", f.bundle);
  HWND dialog = updater.FindDialog();
  if (!Check(dialog != nullptr, "the dialog appears")) return;
  // Read before StartAndRun types the test folder over it.
  CheckText(FolderText(dialog), kDefaultFolder, "default folder without a registry value");
  dialog = StartAndRun(updater, f.install + L"\\", L"dialog");
  if (dialog == nullptr) return;
  std::optional<MessageBoxSeen> box = updater.NextBox();
  if (Check(box.has_value(), "the closing message appears")) {
    // Read while the closing message is still open, because the program ends and takes its dialog
    // along once that is answered.
    Check(ProgressPosition(dialog) == 4000, "progress bar at 4000, got " + std::to_string(ProgressPosition(dialog)));
    Check(Visible(dialog, kIdcProgress), "progress bar shown during the run");
    Check(!Enabled(dialog, kIdcRun) && !Enabled(dialog, kIdcBrowse), "run and browse disabled during the run");
    Screenshot(L"dialog-finished", dialog);
    CheckText(box->caption, kFinishedCaption, "closing caption");
    CheckText(box->text, kFinishedWithChanges, "closing text");
    updater.Answer(*box, IDOK);
  }
  CheckEnded(updater);
  Check(Get(f.install, L"new.txt") == "a new file", "new.txt created");
  Check(Get(f.install, L"readme.txt") == "readme v2", "readme.txt replaced");
  Check(Get(f.install, L"from_pack.txt") == "packed content", "from_pack.txt taken from the pack");
  std::optional<std::string> archive = Get(f.install, L"game.dat");
  // The first test guards the dereference: without a game.dat the check simply fails.
  Check(archive && ArchiveEntry(*archive, "entry.bin") == "entry data v2", "entry.bin inserted into game.dat");
  Check(archive && ArchiveEntry(*archive, "other.bin") == "other", "game.dat keeps its other entry");
  std::optional<std::string> log = Get(f.install, L"Setup.log");
  Check(log && log->find("new.txt") != std::string::npos && log->find("from_pack.txt") != std::string::npos,
        "created files recorded in Setup.log");
}

void CaseUpToDate(const std::wstring& exe, const std::wstring& work) {
  Folders f = Prepare(work, L"uptodate", L"install", exe);
  // Both files match the installed ones byte for byte, so the run must end with the "up to date"
  // text instead of the usual one.
  Put(f.bundle, L"UpDate.lst", "C\tsame.txt\nR\talso.txt\n");
  Put(f.bundle, L"same.txt", "same");
  Put(f.bundle, L"also.txt", "also");
  Put(f.install, L"same.txt", "same");
  Put(f.install, L"also.txt", "also");
  Updater updater(f.bundle + L"\\updater.exe", f.bundle);
  HWND dialog = StartAndRun(updater, f.install + L"\\", nullptr);
  if (dialog == nullptr) return;
  ExpectBox(updater, kFinishedCaption, kFinishedUpToDate, IDOK);
  CheckEnded(updater);
  Check(Get(f.install, L"same.txt") == "same", "same.txt unchanged");
}

void CaseAbortInChecks(const std::wstring& exe, const std::wstring& work) {
  Folders f = Prepare(work, L"abort", L"install", exe);
  // The good row stands before the bad one on purpose. If rows were written as they were checked,
  // a.txt would already exist when missing.txt stops the run.
  Put(f.bundle, L"UpDate.lst", "C\ta.txt\nR\tmissing.txt\n");
  Put(f.bundle, L"a.txt", "a");
  Put(f.bundle, L"missing.txt", "m");
  Updater updater(f.bundle + L"\\updater.exe", f.bundle);
  HWND dialog = StartAndRun(updater, f.install + L"\\", nullptr);
  if (dialog == nullptr) return;
  ExpectBox(updater, kAbortCaption, kAbortDestination, IDOK);
  CheckEnded(updater);
  Check(!Get(f.install, L"a.txt"), "nothing written before the checks failed");
}

// Holds a file open with no sharing, as another program might.
class FileLock {
 public:
  explicit FileLock(const std::wstring& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
    Check(handle_ != INVALID_HANDLE_VALUE, "lock " + Utf8(path));
  }
  ~FileLock() { Release(); }
  void Release() {
    // The handle is reset after closing, so an early Release followed by the destructor closes it
    // once.
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

void CheckWriteErrorBox(const MessageBoxSeen& box, const std::wstring& path) {
  // "File Access Error" has 17 characters. The caption must be longer than that, because a word
  // for the failed action comes first, as in "Copy File Access Error".
  Check(box.caption.size() > 17 && box.caption.substr(box.caption.size() - 17) == L"File Access Error",
        "error box caption, got \"" + Utf8(box.caption) + "\"");
  Check(box.text.rfind(kWriteErrorHeading, 0) == 0, "error box heading, got \"" + Utf8(box.text) + "\"");
  Check(box.text.find(L"filename:" + path) != std::wstring::npos, "error box names the file");
  // The code is shown in hexadecimal: a sharing violation is 32 in decimal, 20 in hex.
  Check(box.text.find(L"errorcode:20") != std::wstring::npos, "error box gives the sharing violation (0x20)");
}

void CaseWriteErrorRetryThenCancel(const std::wstring& exe, const std::wstring& work) {
  Folders f = Prepare(work, L"write-error", L"install", exe);
  Put(f.bundle, L"UpDate.lst", "R\tlocked.txt\n");
  Put(f.bundle, L"locked.txt", "new content");
  Put(f.install, L"locked.txt", "old content");
  // Locked before the program starts and held through both boxes. The retry must therefore fail
  // again and bring up a second box, which is then cancelled.
  FileLock lock(f.install + L"\\locked.txt");
  Updater updater(f.bundle + L"\\updater.exe", f.bundle);
  HWND dialog = StartAndRun(updater, f.install + L"\\", nullptr);
  if (dialog == nullptr) return;
  for (int button : {IDRETRY, IDCANCEL}) {
    std::optional<MessageBoxSeen> box = updater.NextBox();
    if (!Check(box.has_value(), "the write error box appears")) return;
    CheckWriteErrorBox(*box, f.install + L"\\locked.txt");
    if (button == IDRETRY) Screenshot(L"write-error", box->window);
    updater.Answer(*box, button);
  }
  ExpectBox(updater, kAbortCaption, kAbortWrite, IDOK);
  CheckEnded(updater);
  // The lock shares nothing, not even with this process, so ReadBytes could not open the file
  // while it is held.
  lock.Release();
  Check(Get(f.install, L"locked.txt") == "old content", "the locked file is unchanged");
}

void CaseUserStop(const std::wstring& exe, const std::wstring& work) {
  Folders f = Prepare(work, L"user-stop", L"install", exe);
  Put(f.bundle, L"UpDate.lst", "C\ta.txt\nR\tb.txt\nC\tc.txt\n");
  Put(f.bundle, L"a.txt", "a");
  Put(f.bundle, L"b.txt", "b new");
  Put(f.bundle, L"c.txt", "c");
  Put(f.install, L"b.txt", "b old");
  // The worker stops at b.txt with its error box open; the dialog stays usable beside it.
  FileLock lock(f.install + L"\\b.txt");
  Updater updater(f.bundle + L"\\updater.exe", f.bundle);
  HWND dialog = StartAndRun(updater, f.install + L"\\", nullptr);
  if (dialog == nullptr) return;
  std::optional<MessageBoxSeen> error = updater.NextBox();
  if (!Check(error.has_value(), "the write error box appears")) return;
  CheckWriteErrorBox(*error, f.install + L"\\b.txt");

  Press(dialog, IDCANCEL);
  // The error box is still open and enabled, so without the exclusion it would be returned again
  // in place of the confirmation.
  std::optional<MessageBoxSeen> confirm = updater.NextBox({error->window});
  if (Check(confirm.has_value(), "the stop confirmation appears")) {
    CheckText(confirm->caption, kStopConfirmCaption, "stop confirmation caption");
    CheckText(confirm->text, kStopConfirmText, "stop confirmation text");
    Screenshot(L"stop-confirmation", confirm->window);
    updater.Answer(*confirm, IDOK);
  }
  Check(IsWindow(dialog), "the dialog waits for the worker");
  // Released before Retry is pressed; otherwise the second attempt would meet the same error and
  // open another box.
  lock.Release();
  updater.Answer(*error, IDRETRY);  // b.txt now succeeds; the stop comes before c.txt
  ExpectBox(updater, kAbortCaption, kAbortUserStop, IDOK);
  CheckEnded(updater);
  // The three files show where the stop took effect: the row in progress is completed, and the one
  // after it is not begun.
  Check(Get(f.install, L"a.txt") == "a", "a.txt written before the stop");
  Check(Get(f.install, L"b.txt") == "b new", "b.txt written by the retry");
  Check(!Get(f.install, L"c.txt"), "c.txt not written after the stop");
}

// True when the window has a child whose text is text.
bool HasChildText(HWND window, const std::wstring& text) {
  struct Search {
    const std::wstring* text;
    bool found;
  } search{&text, false};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (TextOf(child) == *s->text) s->found = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Wine's folder browser finds the item to select by comparing shell item IDs
// that carry each folder's last-access time. A folder never listed since it
// was made gets a new access time (relatime) the first time the browser lists
// it, after the selection's IDs were taken, and the walk to it fails. List
// every folder on the path once first, so the times stay put.
void SettleAccessTimes(const std::wstring& folder) {
  // Starting at position 3 skips the backslash of the drive, as in "C:\". For "C:\w\data\" the
  // folders listed are "C:\w" and "C:\w\data"; the last one is reached only because the path ends
  // in a backslash.
  for (size_t end = folder.find(L'\\', 3); end != std::wstring::npos; end = folder.find(L'\\', end + 1)) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder.substr(0, end) + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) continue;
    while (FindNextFileW(search, &data)) {
    }
    FindClose(search);
  }
}

void CaseBrowse(const std::wstring& exe, const std::wstring& work) {
  Folders f = Prepare(work, L"browse", L"install", exe);
  CreateDirectoryW((f.install + L"\\data").c_str(), nullptr);
  // Has to run after the folders are made and before the browser opens.
  SettleAccessTimes(f.install + L"\\data\\");
  Updater updater(f.bundle + L"\\updater.exe", f.bundle);
  HWND dialog = updater.FindDialog();
  if (!Check(dialog != nullptr, "the dialog appears")) return;
  // The browser opens on the field's folder; OK takes it back with one backslash.
  std::wstring folder = f.install + L"\\data\\";
  TypeFolder(dialog, folder);
  Press(dialog, kIdcBrowse);
  std::optional<MessageBoxSeen> browser = updater.NextBox();
  if (!Check(browser.has_value(), "the folder browser opens")) return;
  Check(HasChildText(browser->window, L"インストールフォルダの選択"), "the browser's title line");
  // The browser walks to the folder it was given; wait until its tree has left
  // the desktop (the root) and settled on an item.
  HWND tree = FindWindowExW(browser->window, nullptr, L"SysTreeView32", nullptr);
  Check(tree != nullptr, "the browser's folder tree");
  LRESULT settled = 0;
  DWORD settledSince = GetTickCount();
  bool selected = WaitFor([&] {
    LRESULT caret = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    LRESULT root = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
    // Each change of the selected item restarts the clock, so the wait ends only after the
    // selection has rested for more than half a second on an item other than the root.
    if (caret != settled) {
      settled = caret;
      settledSince = GetTickCount();
    }
    return caret != 0 && caret != root && GetTickCount() - settledSince > 500;
  });
  Check(selected, "the browser selects the field's folder");
  Screenshot(L"folder-browser", browser->window);
  updater.Answer(*browser, IDOK);
  CheckText(FolderText(dialog), folder, "the chosen folder with one backslash");

  // A cancelled browse leaves text typed by hand alone.
  TypeFolder(dialog, L"typed by hand");
  Press(dialog, kIdcBrowse);
  browser = updater.NextBox();
  if (!Check(browser.has_value(), "the folder browser opens again")) return;
  updater.Answer(*browser, IDCANCEL);
  CheckText(FolderText(dialog), L"typed by hand", "field after a cancelled browse");
  Press(dialog, IDCANCEL);
  CheckEnded(updater);
}

void CaseRegistryDefault(const std::wstring& exe, const std::wstring& work, const std::wstring& expectedFolder) {
  // The script stored expectedFolder as "Directory"; the folder itself is made here.
  Folders f = Prepare(work, L"registry", L"unused", exe);
  std::wstring target = expectedFolder;
  // Put, Get and CreateDirectoryW work with the folder without its last backslash, while the field
  // is compared with the text as stored: "C:\Reg\" becomes "C:\Reg" here only.
  if (!target.empty() && target.back() == L'\\') target.pop_back();
  // Deletes whatever the expected folder holds, so the argument must name a folder kept for this
  // test.
  RemoveTree(target);
  CreateDirectoryW(target.c_str(), nullptr);
  Put(f.bundle, L"UpDate.lst", "C\treg.txt\n");
  Put(f.bundle, L"reg.txt", "from the registry folder");
  Updater updater(f.bundle + L"\\updater.exe", f.bundle);
  HWND dialog = updater.FindDialog();
  if (!Check(dialog != nullptr, "the dialog appears")) return;
  CheckText(FolderText(dialog), expectedFolder, "folder field from the registry");
  StartAndRun(updater, L"", nullptr);
  ExpectBox(updater, kFinishedCaption, kFinishedWithChanges, IDOK);
  CheckEnded(updater);
  Check(Get(target, L"reg.txt") == "from the registry folder", "file written into the registry's folder");
}

// The sample update (examples/), which the script has copied into
// WORK\setup-log\bundle and into the install folder, with the folder from the
// registry. The script then updates a fresh copy of the same folder with the
// Linux program, through the same prefix, and compares what both wrote.
void CaseSetupLog(const std::wstring& exe, const std::wstring& work, const std::wstring& expectedFolder) {
  const std::wstring bundle = work + L"\\setup-log\\bundle";
  // Prepare is not used here, because it would delete the bundle that the script has put in place.
  Check(CopyFileW(exe.c_str(), (bundle + L"\\updater.exe").c_str(), FALSE) != FALSE, "updater.exe beside the bundle");
  Updater updater(bundle + L"\\updater.exe", bundle);
  HWND dialog = updater.FindDialog();
  if (!Check(dialog != nullptr, "the dialog appears")) return;
  CheckText(FolderText(dialog), expectedFolder, "folder field from the registry");
  StartAndRun(updater, L"", nullptr);
  ExpectBox(updater, kFinishedCaption, kFinishedWithChanges, IDOK);
  CheckEnded(updater);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: gui_driver UPDATER_EXE WORK_DIR RESULTS_DIR CASE [EXPECTED_FOLDER]\n");
    return 2;
  }
  int wideCount = 0;
  // Taken from the wide command line, because argv has been converted to the ANSI code page and
  // can lose characters of a path.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  std::wstring exe = wide[1], work = wide[2], caseName = wide[4];
  g_results = wide[3];
  CreateDirectoryW(g_results.c_str(), nullptr);

  // The entries are lambdas, so building the table runs nothing; only the chosen case is called,
  // and the folder argument is read at that moment.
  std::map<std::wstring, std::function<void()>> cases = {
      {L"cancel-idle", [&] { CaseCancelWhenIdle(exe, work); }},
      {L"complete", [&] { CaseComplete(exe, work); }},
      {L"uptodate", [&] { CaseUpToDate(exe, work); }},
      {L"abort", [&] { CaseAbortInChecks(exe, work); }},
      {L"write-error", [&] { CaseWriteErrorRetryThenCancel(exe, work); }},
      {L"user-stop", [&] { CaseUserStop(exe, work); }},
      {L"browse", [&] { CaseBrowse(exe, work); }},
      {L"registry", [&] { CaseRegistryDefault(exe, work, wideCount > 5 ? wide[5] : L""); }},
      {L"setup-log", [&] { CaseSetupLog(exe, work, wideCount > 5 ? wide[5] : L""); }},
  };
  auto found = cases.find(caseName);
  if (found == cases.end()) {
    std::fprintf(stderr, "unknown case\n");
    return 2;
  }
  found->second();
  // Freed after the case has run, because the registry and setup-log cases still read their folder
  // from this array.
  LocalFree(wide);
  // 0 means that all checks passed and 1 that at least one failed; 2 is kept for a wrong command
  // line or an unknown case.
  return g_failures == 0 ? 0 : 1;
}
