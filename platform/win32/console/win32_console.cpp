// The terminal on Windows: Ctrl-C through a console control handler (the
// system runs it on a thread of its own); texts as wide console output, or in
// the console's output code page when the stream is redirected; the command
// line and file names through the wide calls; the registry itself.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/console.h"
#include "host/machine_registry.h"

namespace mirelune::console {

namespace {

// Guards the two variables below: the system's control thread reads them while another thread may
// be starting or stopping interrupts.
std::mutex g_interruptMutex;
std::function<void()> g_onInterrupt;
bool g_interruptsOn = false;

// TRUE ends the search through the registered handlers, so the default one, which would end the
// process, is not reached. The callback is copied under the lock and run after its release, so it
// may call StopInterrupts itself without locking the same mutex twice. A copy taken just before
// StopInterrupts can still run after that returns, so what the callback uses must live longer.
BOOL WINAPI ControlHandler(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;  // closing, logoff: default
  std::function<void()> handler;
  {
    std::lock_guard lock(g_interruptMutex);
    if (!g_interruptsOn) return TRUE;  // after StopInterrupts Ctrl-C is ignored
    handler = g_onInterrupt;
  }
  if (handler) handler();
  return TRUE;
}

// The first call only measures, the second fills. The length is passed, so no terminator is needed
// and zeros inside the text survive. Empty text returns early because the system call rejects a
// length of 0.
std::wstring ToWide(std::string_view utf8, UINT codePage = CP_UTF8) {
  if (utf8.empty()) return {};
  int length = static_cast<int>(utf8.size());
  int wide = MultiByteToWideChar(codePage, 0, utf8.data(), length, nullptr, 0);
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(codePage, 0, utf8.data(), length, text.data(), wide);
  return text;
}

// The null default-character arguments mean that a character missing from the code page becomes a
// substitute without any sign to the caller. FolderTextFromArgument must notice this, so it makes
// the system call itself.
std::string FromWide(std::wstring_view text, UINT codePage = CP_UTF8) {
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  int bytes = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), length, result.data(), bytes, nullptr, nullptr);
  return result;
}

HANDLE StreamHandle(Stream stream) {
  return GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// GetConsoleMode succeeds only on a console handle, so its failure marks a file or a pipe.
bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The code page of redirected text: the console's, else the system's ANSI one.
UINT RedirectedCodePage(bool input) {
  UINT codePage = input ? GetConsoleCP() : GetConsoleOutputCP();
  return codePage != 0 ? codePage : GetACP();
}

void WriteBytes(HANDLE handle, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    // At most 1 MiB goes out per call, which also keeps the size within a DWORD: 2.5 MiB takes
    // 1048576, 1048576 and 524288 bytes if each call writes all it is given. A short write only
    // moves done forward.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

// Console input arrives as wide characters and is handed on as UTF-8; what
// one read brought beyond what the caller takes waits here for the next call.
struct ConsoleInput {
  std::string pending;     // UTF-8
  size_t taken = 0;
  wchar_t heldSurrogate = 0;  // a high surrogate whose partner the next read brings
  // Kept across reads, since a long line arrives in several pieces and Ctrl-Z counts only at the
  // start of one.
  bool atLineStart = true;
  bool ended = false;
};
ConsoleInput g_console;

// Waits until there is text to hand out; false means the end of input or a failed read. It
// overwrites pending, so ReadInput calls it only when everything there has been taken.
bool FillFromConsole(HANDLE input) {
  while (!g_console.ended) {
    wchar_t buffer[256];
    DWORD got = 0;
    if (!ReadConsoleW(input, buffer, 256, &got, nullptr)) {
      // A Ctrl-C breaks the read off; the control handler has seen it.
      if (GetLastError() == ERROR_OPERATION_ABORTED) continue;
      return false;
    }
    if (got == 0) continue;  // the same, on systems that report no error
    std::wstring text;
    if (g_console.heldSurrogate != 0) text.push_back(g_console.heldSurrogate);
    g_console.heldSurrogate = 0;
    text.append(buffer, got);
    for (size_t i = 0; i < text.size(); ++i) {
      // Ctrl-Z at the start of a line is the console's end of input.
      if (g_console.atLineStart && text[i] == L'\x1a') {
        text.resize(i);
        g_console.ended = true;
        break;
      }
      g_console.atLineStart = text[i] == L'\n';
    }
    // A character beyond 16 bits is two wchar_t, and a full buffer can end between them: 0xD83D is
    // held back, the next read brings 0xDE00, and together they become the bytes F0 9F 98 80.
    // Converted apart, both halves would be lost.
    if (!g_console.ended && !text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
      g_console.heldSurrogate = text.back();
      text.pop_back();
    }
    g_console.pending = FromWide(text);
    g_console.taken = 0;
    // Nothing is pending when the read brought only half a pair or a Ctrl-Z. The loop then reads
    // on or ends, because a return of 0 from ReadInput means the end.
    if (!g_console.pending.empty()) return true;
  }
  return false;
}

size_t ReadRedirected(HANDLE input, char* buffer, size_t capacity) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(capacity, 1 << 20));
  // A failed read counts as the end of input; a pipe whose writer has closed ends this way.
  if (!ReadFile(input, buffer, want, &got, nullptr)) return 0;
  return got;
}

// C:\x, \x and \\server\x count as absolute. C:x does not, as it depends on the current folder of
// that drive.
bool StartsAbsolute(std::wstring_view path) {
  bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  return drive || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

}  // namespace

void StartInterrupts(std::function<void()> onInterrupt) {
  {
    std::lock_guard lock(g_interruptMutex);
    g_onInterrupt = std::move(onInterrupt);
    g_interruptsOn = true;
  }
  // Registered after the callback is stored, so that the first event already finds it.
  SetConsoleCtrlHandler(&ControlHandler, TRUE);
}

void StopInterrupts() {
  std::lock_guard lock(g_interruptMutex);
  g_interruptsOn = false;
  g_onInterrupt = nullptr;
}

bool IsTerminal(Stream stream) { return IsConsole(StreamHandle(stream)); }

bool InputIsTerminal() { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

void Write(Stream stream, std::string_view utf8) {
  HANDLE handle = StreamHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || utf8.empty()) return;
  if (IsConsole(handle)) {
    std::wstring text = ToWide(utf8);
    DWORD written = 0;
    WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  UINT codePage = RedirectedCodePage(false);
  // UTF-8 goes out byte for byte; another code page is reached by way of wide text, since the
  // system converts only to and from that.
  WriteBytes(handle, codePage == CP_UTF8 ? std::string(utf8) : FromWide(ToWide(utf8), codePage));
}

size_t ReadInput(char* buffer, size_t capacity) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE || capacity == 0) return 0;
  if (!IsConsole(input)) return ReadRedirected(input, buffer, capacity);
  if (g_console.taken == g_console.pending.size() && !FillFromConsole(input)) return 0;
  // A small buffer is served in steps: 10 pending bytes with a capacity of 4 go out as 4, 4 and 2
  // before the console is read again. A UTF-8 character may be cut between two calls.
  const size_t count = std::min(capacity, g_console.pending.size() - g_console.taken);
  std::memcpy(buffer, g_console.pending.data() + g_console.taken, count);
  g_console.taken += count;
  return count;
}

// Needs the whole text, not pieces of it: a double-byte character cut in two would not convert.
std::string InputTextToUtf8(const std::string& bytes) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (IsConsole(input)) return bytes;  // already UTF-8
  UINT codePage = RedirectedCodePage(true);
  return codePage == CP_UTF8 ? bytes : FromWide(ToWide(bytes, codePage));
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  // The narrow argv cannot hold characters outside its code page, while the wide command line has
  // them all. argv serves only when the splitting fails.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

uint32_t ChangeDirectory(const std::string& path) {
  if (SetCurrentDirectoryW(ToWide(path).c_str())) return 0;
  return GetLastError();
}

std::string CurrentDirectory() {
  // Without a buffer the call counts the terminator, with one it does not: for C:\a it gives 5,
  // then 4.
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring buffer(length, L'\0');
  length = GetCurrentDirectoryW(length, buffer.data());
  buffer.resize(length);
  return FromWide(buffer);
}

std::FILE* OpenForWriting(const std::string& path) { return _wfopen(ToWide(path).c_str(), L"wb"); }

FolderArgument FolderTextFromArgument(const std::string& utf8) {
  FolderArgument result;
  result.windowsStyle = true;
  std::wstring path = ToWide(utf8);
  // Made absolute so that a later change of the current directory does not alter its meaning. If
  // the system gives no full path, the text stays as typed.
  if (!StartsAbsolute(path)) {
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length != 0) {
      std::wstring full(length, L'\0');
      length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
      full.resize(length);
      path = full;
    }
  }
  if (path.empty()) {
    result.error = "the folder is empty";
    return result;
  }
  BOOL usedDefault = FALSE;
  int length = static_cast<int>(path.size());
  // Without WC_NO_BEST_FIT_CHARS a character could turn into a similar one with usedDefault still
  // FALSE, and the result would name another folder.
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), length, nullptr, 0, nullptr,
                                  &usedDefault);
  std::string ansi(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), length, ansi.data(), bytes, nullptr,
                      &usedDefault);
  if (usedDefault || bytes == 0) {
    result.error = "the path has characters that the ANSI code page (" + std::to_string(GetACP()) +
                   ") cannot represent: " + utf8;
    return result;
  }
  result.ansi = std::move(ansi);
  return result;
}

FolderState InspectFolder(const std::string& ansiFolder) {
  DWORD attributes = GetFileAttributesA(ansiFolder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FolderState::kMissing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FolderState::kFolder : FolderState::kNotFolder;
}

bool IsAnsiLeadByte(uint8_t byte) { return IsDBCSLeadByte(byte) != FALSE; }

bool MachineRegistryAvailable(std::string* where, std::string* why) {
  *where = "the registry";
  return true;
}

MachineValue ReadMachineValue(std::string_view ansiKey, std::string_view ansiValue, uint32_t byteLimit) {
  // As updater.exe reads it.
  win32reg::MachineRegistryValue read = win32reg::ReadMachineRegistryValue(ansiKey, ansiValue, byteLimit);
  return {read.keyOpened, read.valueRead, read.type, std::move(read.data)};
}

// Windows has no Wine prefix to choose: under Wine the program runs inside
// one, and its registry and drives are the system's own.
bool HasWinePrefixes() { return false; }

PrefixFolder CheckWinePrefix(const std::string&) {
  PrefixFolder result;
  result.error = "there are no Wine prefixes to choose on Windows";
  return result;
}

void UseWinePrefix(const std::string&) {}

WinePrefixSearch SearchWinePrefixes(std::string_view, std::string_view) { return {}; }

}  // namespace mirelune::console
