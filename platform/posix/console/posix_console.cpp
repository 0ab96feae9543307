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
#include <memory>
#include <mutex>
#include <thread>

#include "host/win32_constants.h"
#include "host/console.h"
#include "host/shift_jis_bytes.h"
#include "platform/posix/last_error.h"
#include "platform/posix/path_resolver.h"
#include "platform/posix/prefix_search.h"
#include "platform/posix/shift_jis.h"
#include "platform/posix/windows_folder.h"
#include "platform/posix/wine_prefix.h"
#include "platform/posix/wine_registry.h"

namespace mirelune::console {

namespace w = win32;

namespace {

// Shared by the thread that starts the watching and the watcher thread, which holds a plain
// pointer to it. It must therefore outlive the thread: StopInterrupts joins before letting it go.
// onInterrupt is set before the thread starts and not changed afterwards, so only stop needs to be
// atomic.
struct InterruptWatcher {
  std::function<void()> onInterrupt;
  std::atomic<bool> stop{false};
  std::thread thread;
};

// Guards the pointer below, which is non-null from StartInterrupts until StopInterrupts takes it
// away.
std::mutex g_watcherMutex;
std::unique_ptr<InterruptWatcher> g_watcher;

// One set serves both the blocking and the waiting, which have to agree: sigtimedwait reliably
// receives only signals that are blocked.
sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  return signals;
}

// Runs onInterrupt as ordinary code on this thread, one call at a time. SIGINTs that arrive during
// a call stay pending and merge into one, so several quick presses may give a single further call.
void WatchInterrupts(InterruptWatcher* watcher) {
  const sigset_t signals = InterruptSignals();
  while (!watcher->stop.load()) {
    // StopInterrupts wakes the wait with a signal of its own; the time limit
    // is only a safety net.
    timespec wait{0, 100 * 1000 * 1000};
    // A timeout or an interrupted wait returns -1 and just leads back to the loop's test. stop is
    // read again after the wait, because the SIGINT may be the one StopInterrupts sends and must
    // not reach the handler.
    if (sigtimedwait(&signals, nullptr, &wait) == SIGINT && !watcher->stop.load()) watcher->onInterrupt();
  }
}

// Repeats after partial writes, as pipes and terminals may take only part of the text at once.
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

// Looks only at the first two characters: "C:\game", "c:game" and "\game" count as Windows paths,
// "/home/game" and "game" do not.
bool IsWindowsPath(std::string_view text) {
  bool driveLetter = text.size() >= 2 && text[1] == ':' &&
                     ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  return driveLetter || (!text.empty() && text[0] == '\\');
}

// The result tells three cases apart: key not found (keyOpened false), key found but no usable
// value (valueRead false), and value read. Key and value names go from Shift-JIS to UTF-8 for the
// lookup, and the text found goes back to Shift-JIS; text that has no such form counts as not
// read.
MachineValue ValueIn(const posix::RegistryFileRead& registry, const std::string& ansiKey, std::string_view ansiValue,
                     uint32_t byteLimit) {
  MachineValue result;
  std::optional<std::string> key = posix::ShiftJisToUtf8(ansiKey);
  std::optional<std::string> value = posix::ShiftJisToUtf8(ansiValue);
  if (!registry.read || !key || !value) return result;
  result.keyOpened = registry.file.HasKey(*key);
  if (!result.keyOpened) return result;
  std::optional<std::string> utf8 = registry.file.ReadString(*key, *value);
  std::optional<std::string> text = utf8 ? posix::Utf8ToShiftJis(*utf8) : std::nullopt;
  if (!text) return result;
  // The closing null is part of the data and counts against the limit: "abc" takes 4 bytes, so a
  // byteLimit of 3 refuses it.
  std::string data = *text + '\0';
  // RegQueryValueExA refuses data that does not fit (ERROR_MORE_DATA).
  if (data.size() > byteLimit) return result;
  result.valueRead = true;
  result.type = 1;  // REG_SZ
  result.data = std::move(data);
  return result;
}

}  // namespace

// While a watcher is running, a second call changes nothing and its handler is dropped. After
// StopInterrupts a new one can be started.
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

// Returns only once the watcher thread has ended, including a handler still in progress. It must
// not be called from within onInterrupt, where the thread would be joining itself.
void StopInterrupts() {
  std::unique_ptr<InterruptWatcher> watcher;
  {
    // Only the pointer is taken under the lock. Joining while holding it would deadlock with a
    // handler that calls StartInterrupts.
    std::lock_guard lock(g_watcherMutex);
    watcher = std::move(g_watcher);
  }
  if (!watcher) return;
  // Must be set before the signal below is sent; otherwise the watcher could take that signal for
  // a Ctrl-C and call the handler.
  watcher->stop = true;
  if (watcher->thread.joinable()) {
    // Sent to the watcher alone, which takes it as the word to end: every
    // program would otherwise wait out the watcher's time limit on its way out.
    pthread_kill(watcher->thread.native_handle(), SIGINT);
    watcher->thread.join();
  }
}

bool IsTerminal(Stream stream) { return ::isatty(stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1; }

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

void Write(Stream stream, std::string_view utf8) {
  WriteAll(stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO, utf8);
}

// End of input and a read error both come back as 0, so a caller cannot tell them apart.
size_t ReadInput(char* buffer, size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
}

// The terminal and the files given to the program are UTF-8 on POSIX.
std::string InputTextToUtf8(const std::string& bytes) { return bytes; }

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

// Returns 0 on success and otherwise a Windows error code. The two commonest path errors are
// chosen here, the rest is left to the general mapping.
uint32_t ChangeDirectory(const std::string& path) {
  if (::chdir(path.c_str()) == 0) return 0;
  switch (errno) {
    case ENOENT: return w::kErrorPathNotFound;
    case ENOTDIR: return w::kErrorDirectory;
    default: return posix::ErrorFromErrno(errno);
  }
}

std::string CurrentDirectory() {
  // Given a null buffer, getcwd allocates one of the needed size with malloc, hence free as the
  // deleter. A failure gives an empty string.
  std::unique_ptr<char, decltype(&free)> current(::getcwd(nullptr, 0), &free);
  return current ? std::string(current.get()) : std::string();
}

std::FILE* OpenForWriting(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

// A Windows path is kept as typed. Any other is made absolute and, if the Wine prefix has a drive
// that reaches it, replaced by its Windows form; if not, the native path stays and nativeKept says
// why. Either way the outcome is converted to Shift-JIS, and error is set when that fails.
FolderArgument FolderTextFromArgument(const std::string& utf8) {
  FolderArgument result;
  result.windowsStyle = IsWindowsPath(utf8);
  std::string path = utf8;
  if (!result.windowsStyle) {
    if (!path.empty() && path[0] != '/') {
      std::string current = CurrentDirectory();
      // Avoids a double slash at the root: "game" becomes "/game" in "/" and "/home/game" in
      // "/home". With no known current folder the path stays relative.
      path = current.empty() || current.back() == '/' ? current + path : current + "/" + path;
    }
    // Inside a Wine prefix the folder is named as the game knows it there.
    posix::WindowsFolder windows = posix::WindowsFormOfFolder(posix::WinePrefix(), path);
    if (windows.found) {
      result.windowsForm = "its Windows path through drive " + std::string(1, windows.drive) + ":" +
                           (windows.rootDrive ? " (the root of the file system)" : "") + " of the Wine prefix " +
                           posix::WinePrefix();
      path = windows.windowsUtf8;
      result.windowsStyle = true;
    } else {
      result.nativeKept = windows.why;
    }
  }
  // Converted after the mapping, so it is the Windows form that has to fit the code page, while
  // the message quotes what the user typed.
  std::optional<std::string> ansi = posix::Utf8ToShiftJis(path);
  if (!ansi) {
    result.error = "the path has characters that code page 932 (Shift-JIS) cannot represent: " + utf8;
    return result;
  }
  result.ansi = std::move(*ansi);
  return result;
}

// A path that cannot be resolved at all is reported as missing too, so kNotFolder means that
// something other than a folder is really there.
FolderState InspectFolder(const std::string& ansiFolder) {
  posix::ResolvedPath resolved;
  if (posix::ResolvePath(ansiFolder, posix::LastComponent::kName, &resolved) != 0) return FolderState::kMissing;
  if (!resolved.exists) return FolderState::kMissing;
  return resolved.isDirectory ? FolderState::kFolder : FolderState::kNotFolder;
}

bool IsAnsiLeadByte(uint8_t byte) { return shift_jis::IsLeadByte(byte); }

// Fills *where only when it returns true and *why only when it returns false; the other string is
// left untouched.
bool MachineRegistryAvailable(std::string* where, std::string* why) {
  std::string prefix = posix::WinePrefix();
  if (prefix.empty()) {
    *why = "no Wine prefix: neither WINEPREFIX nor a home folder is set";
    return false;
  }
  posix::RegistryFileRead registry = posix::WineRegistryFile::Probe(prefix + "/system.reg");
  if (registry.missing) {
    *why = "no Wine prefix at " + prefix + " (it has no system.reg)";
    return false;
  }
  if (!registry.read) {
    *why = "the registry of the Wine prefix " + prefix + " cannot be read: " + prefix + "/system.reg: " + registry.problem;
    return false;
  }
  *where = "the Wine prefix " + prefix;
  return true;
}

MachineValue ReadMachineValue(std::string_view ansiKey, std::string_view ansiValue, uint32_t byteLimit) {
  // As updater.exe reads it: the prefix's own view first, then, in a 64-bit
  // prefix, the 32-bit view, where a 32-bit installer of the game keeps its key.
  const std::string key(ansiKey);
  const std::string wow = posix::KeyInThirtyTwoBitView(key);
  // Both keys are requested in one call, so the fallback below looks at the same registry data as
  // the first lookup.
  posix::RegistryFileRead registry =
      posix::ReadMachineRegistry(wow.empty() ? std::vector<std::string>{key} : std::vector<std::string>{key, wow});
  MachineValue native = ValueIn(registry, key, ansiValue, byteLimit);
  // The 32-bit view is tried only if the first gave no value, the key has a form there and the
  // prefix is 64-bit. A key that exists without a usable value does not stop the fallback.
  if (native.valueRead || wow.empty() || !registry.file.Is64Bit()) return native;
  MachineValue legacy = ValueIn(registry, wow, ansiValue, byteLimit);
  if (legacy.valueRead) return legacy;
  // When neither view gives a value, the caller still learns that the key was present in at least
  // one of them.
  legacy.keyOpened = legacy.keyOpened || native.keyOpened;
  return legacy;
}

bool HasWinePrefixes() { return true; }

// Sets either folder or error. The path is made absolute and loses its trailing slashes first, so
// that names can be appended and the messages show the full place.
PrefixFolder CheckWinePrefix(const std::string& utf8Folder) {
  PrefixFolder result;
  std::string folder = utf8Folder;
  if (!folder.empty() && folder[0] != '/') {
    std::string current = CurrentDirectory();
    folder = current.empty() || current.back() == '/' ? current + folder : current + "/" + folder;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Either sign is enough. lstat accepts system.reg even as a link whose target is gone, while
  // dosdevices must lead to a folder.
  auto isPrefix = [](const std::string& candidate) {
    struct stat info {};
    return ::lstat((candidate + "/system.reg").c_str(), &info) == 0 ||
           (::stat((candidate + "/dosdevices").c_str(), &info) == 0 && S_ISDIR(info.st_mode));
  };
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    result.error = errno == ELOOP ? folder + " is a link that loops" : "there is no folder " + folder;
    return result;
  }
  if (!S_ISDIR(info.st_mode)) {
    result.error = folder + " is not a folder";
    return result;
  }
  if (isPrefix(folder)) {
    result.folder = folder;
    return result;
  }
  // Tried second, so a folder that is a prefix itself is used as it is even if it also contains a
  // pfx folder.
  if (isPrefix(folder + "/pfx")) {
    result.folder = folder + "/pfx";
    result.note = folder + " is a Proton prefix; its Wine prefix is " + result.folder;
    return result;
  }
  result.error = folder + " is not a Wine prefix (it has neither system.reg nor dosdevices)";
  return result;
}

void UseWinePrefix(const std::string& folder) { posix::SetWinePrefix(folder); }

// The search works on UTF-8 names, so both are converted first; if either cannot be, the result is
// empty, with no places or notes listed. The findings are moved over, as the search result is not
// used again.
WinePrefixSearch SearchWinePrefixes(std::string_view ansiKey, std::string_view ansiValue) {
  WinePrefixSearch result;
  std::optional<std::string> key = posix::ShiftJisToUtf8(ansiKey);
  std::optional<std::string> value = posix::ShiftJisToUtf8(ansiValue);
  if (!key || !value) return result;
  posix::PrefixSearch search = posix::SearchPrefixes(posix::SearchEnvironment::FromProcess(), *key, *value);
  for (posix::FoundPrefix& found : search.found) {
    result.found.push_back({std::move(found.folder), std::move(found.how), std::move(found.valueText)});
  }
  result.places = std::move(search.places);
  result.absent = std::move(search.absent);
  result.notes = std::move(search.notes);
  return result;
}

}  // namespace mirelune::console
