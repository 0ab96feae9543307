// The terminal on POSIX: Ctrl-C is SIGINT, blocked in every thread and taken
// by a watcher thread with sigtimedwait, so the handler may do anything;
// texts are UTF-8 bytes; the registry is the Wine prefix's system.reg.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/win32_constants.h"
#include "platform/console.h"
#include "platform/posix/last_error.h"
#include "platform/posix/path_resolver.h"
#include "platform/posix/shift_jis.h"
#include "platform/posix/wine_prefix.h"

namespace mirelune::console {

namespace w = win32;

namespace {

struct InterruptWatcher {
  std::function<void()> onInterrupt;
  std::atomic<bool> stop{false};
  std::thread thread;
};

std::mutex g_watcherMutex;
std::unique_ptr<InterruptWatcher> g_watcher;

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  return signals;
}

void WatchInterrupts(InterruptWatcher* watcher) {
  const sigset_t signals = InterruptSignals();
  while (!watcher->stop.load()) {
    // A short wait, so that StopInterrupts can end the thread.
    timespec wait{0, 100 * 1000 * 1000};
    if (sigtimedwait(&signals, nullptr, &wait) == SIGINT && !watcher->stop.load()) watcher->onInterrupt();
  }
}

void WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed pipe or a full disk: the text is lost, the run goes on
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

bool IsWindowsPath(std::string_view text) {
  bool driveLetter = text.size() >= 2 && text[1] == ':' &&
                     ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  return driveLetter || (!text.empty() && text[0] == '\\');
}

// Wine writes the prefix's architecture into the head of system.reg, before
// the first key.
bool PrefixIs64Bit() {
  std::string prefix = posix::WinePrefix();
  if (prefix.empty()) return false;
  std::ifstream registry(prefix + "/system.reg");
  std::string line;
  while (std::getline(registry, line)) {
    if (!line.empty() && line[0] == '[') break;
    if (line.rfind("#arch=", 0) == 0) return line.compare(6, 5, "win64") == 0;
  }
  return false;
}

// A 64-bit prefix keeps the 32-bit view of HKLM\SOFTWARE under
// SOFTWARE\Wow6432Node, where a 32-bit installer writes its keys. Empty when
// the key has no separate 32-bit view.
std::string KeyInThirtyTwoBitView(std::string_view key) {
  constexpr std::string_view kSoftware = "SOFTWARE\\";
  bool underSoftware = key.size() > kSoftware.size();
  for (size_t i = 0; underSoftware && i < kSoftware.size(); ++i) {
    char c = key[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    underSoftware = c == kSoftware[i];
  }
  if (!underSoftware || !PrefixIs64Bit()) return {};
  return "SOFTWARE\\Wow6432Node\\" + std::string(key.substr(kSoftware.size()));
}

MachineValue ReadMachineValueIn(const std::string& key, std::string_view ansiValue, uint32_t byteLimit) {
  MachineValue result;
  result.keyOpened = posix::MachineRegistryKeyExists(key);
  if (!result.keyOpened) return result;
  std::optional<std::string> text = posix::ReadMachineRegistryString(key, ansiValue);
  if (!text) return result;
  std::string data = *text + '\0';
  // RegQueryValueExA refuses data that does not fit (ERROR_MORE_DATA).
  if (data.size() > byteLimit) return result;
  result.valueRead = true;
  result.type = 1;  // REG_SZ
  result.data = std::move(data);
  return result;
}

}  // namespace

void StartInterrupts(std::function<void()> onInterrupt) {
  std::lock_guard lock(g_watcherMutex);
  if (g_watcher) return;
  // Blocked before any other thread exists, so every later thread inherits
  // the mask and the signal can only be taken by the watcher.
  const sigset_t signals = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  g_watcher = std::make_unique<InterruptWatcher>();
  g_watcher->onInterrupt = std::move(onInterrupt);
  g_watcher->thread = std::thread(WatchInterrupts, g_watcher.get());
}

void StopInterrupts() {
  std::unique_ptr<InterruptWatcher> watcher;
  {
    std::lock_guard lock(g_watcherMutex);
    watcher = std::move(g_watcher);
  }
  if (!watcher) return;
  watcher->stop = true;
  if (watcher->thread.joinable()) watcher->thread.join();
}

bool IsTerminal(Stream stream) { return ::isatty(stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1; }

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

void Write(Stream stream, std::string_view utf8) {
  WriteAll(stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO, utf8);
}

bool ReadInputLine(std::string* line) {
  line->clear();
  // Byte by byte: nothing beyond the line is taken from the input, so a
  // caller that stops asking leaves the rest for whoever reads next.
  bool any = false;
  for (;;) {
    char byte = 0;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (byte == '\n') break;
    line->push_back(byte);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

uint32_t ChangeDirectory(const std::string& path) {
  if (::chdir(path.c_str()) == 0) return 0;
  switch (errno) {
    case ENOENT: return w::kErrorPathNotFound;
    case ENOTDIR: return w::kErrorDirectory;
    default: return posix::ErrorFromErrno(errno);
  }
}

std::string CurrentDirectory() {
  std::unique_ptr<char, decltype(&free)> current(::getcwd(nullptr, 0), &free);
  return current ? std::string(current.get()) : std::string();
}

std::FILE* OpenForWriting(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

FolderArgument FolderTextFromArgument(const std::string& utf8) {
  FolderArgument result;
  result.windowsStyle = IsWindowsPath(utf8);
  std::string path = utf8;
  if (!result.windowsStyle && !path.empty() && path[0] != '/') {
    std::string current = CurrentDirectory();
    path = current.empty() || current.back() == '/' ? current + path : current + "/" + path;
  }
  std::optional<std::string> ansi = posix::Utf8ToShiftJis(path);
  if (!ansi) {
    result.error = "the path has characters that code page 932 (Shift-JIS) cannot represent: " + utf8;
    return result;
  }
  result.ansi = std::move(*ansi);
  return result;
}

FolderState InspectFolder(const std::string& ansiFolder) {
  posix::ResolvedPath resolved;
  if (posix::ResolvePath(ansiFolder, posix::LastComponent::kName, &resolved) != 0) return FolderState::kMissing;
  if (!resolved.exists) return FolderState::kMissing;
  return resolved.isDirectory ? FolderState::kFolder : FolderState::kNotFolder;
}

bool IsAnsiLeadByte(uint8_t byte) { return posix::IsShiftJisLeadByte(byte); }

bool MachineRegistryAvailable(std::string* where, std::string* why) {
  std::string prefix = posix::WinePrefix();
  if (prefix.empty()) {
    *why = "no Wine prefix: neither WINEPREFIX nor a home folder is set";
    return false;
  }
  std::string registry = prefix + "/system.reg";
  struct stat info {};
  if (::stat(registry.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *why = "no Wine prefix at " + prefix + " (it has no system.reg)";
    return false;
  }
  *where = "the Wine prefix " + prefix;
  return true;
}

MachineValue ReadMachineValue(std::string_view ansiKey, std::string_view ansiValue, uint32_t byteLimit) {
  // As updater.exe reads it: the prefix's own view first, then the 32-bit
  // view, where a 32-bit installer of the game keeps its key.
  MachineValue native = ReadMachineValueIn(std::string(ansiKey), ansiValue, byteLimit);
  if (native.valueRead) return native;
  const std::string wow = KeyInThirtyTwoBitView(ansiKey);
  if (wow.empty()) return native;
  MachineValue legacy = ReadMachineValueIn(wow, ansiValue, byteLimit);
  if (legacy.valueRead) return legacy;
  legacy.keyOpened = legacy.keyOpened || native.keyOpened;
  return legacy;
}

}  // namespace mirelune::console
