// The terminal on Windows: Ctrl-C through a console control handler (the
// system runs it on a thread of its own); texts as wide console output, or in
// the console's output code page when the stream is redirected; the command
// line and file names through the wide calls; the registry itself.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <mutex>

#include "platform/console.h"
#include "platform/win32/machine_registry.h"

namespace mirelune::console {

namespace {

std::mutex g_interruptMutex;
std::function<void()> g_onInterrupt;
bool g_interruptsOn = false;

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

std::wstring ToWide(std::string_view utf8, UINT codePage = CP_UTF8) {
  if (utf8.empty()) return {};
  int length = static_cast<int>(utf8.size());
  int wide = MultiByteToWideChar(codePage, 0, utf8.data(), length, nullptr, 0);
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(codePage, 0, utf8.data(), length, text.data(), wide);
  return text;
}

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
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

// Console input keeps what one read brought beyond the current line.
std::wstring g_consolePending;

bool ReadConsoleLine(HANDLE input, std::wstring* line) {
  for (;;) {
    size_t end = g_consolePending.find(L'\n');
    if (end != std::wstring::npos) {
      *line = g_consolePending.substr(0, end);
      g_consolePending.erase(0, end + 1);
      if (!line->empty() && line->back() == L'\r') line->pop_back();
      // Ctrl-Z at the start of a line is the console's end of input.
      return line->empty() || (*line)[0] != L'\x1a';
    }
    wchar_t buffer[256];
    DWORD got = 0;
    if (!ReadConsoleW(input, buffer, 256, &got, nullptr)) {
      // A Ctrl-C breaks the read off; the control handler has seen it.
      if (GetLastError() == ERROR_OPERATION_ABORTED) continue;
      return false;
    }
    if (got == 0) continue;  // the same, on systems that report no error
    g_consolePending.append(buffer, got);
  }
}

bool ReadRedirectedLine(HANDLE input, std::string* bytes) {
  bool any = false;
  for (;;) {
    char byte = 0;
    DWORD got = 0;
    if (!ReadFile(input, &byte, 1, &got, nullptr) || got == 0) return any;
    any = true;
    if (byte == '\n') return true;
    bytes->push_back(byte);
  }
}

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
  WriteBytes(handle, codePage == CP_UTF8 ? std::string(utf8) : FromWide(ToWide(utf8), codePage));
}

bool ReadInputLine(std::string* line) {
  line->clear();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  if (IsConsole(input)) {
    std::wstring wide;
    if (!ReadConsoleLine(input, &wide)) return false;
    *line = FromWide(wide);
    return true;
  }
  std::string bytes;
  if (!ReadRedirectedLine(input, &bytes)) return false;
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  UINT codePage = RedirectedCodePage(true);
  *line = codePage == CP_UTF8 ? bytes : FromWide(ToWide(bytes, codePage));
  return true;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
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
