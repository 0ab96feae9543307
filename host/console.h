#pragma once
// The terminal as the command-line program uses it. The two platforms differ
// in how Ctrl-C arrives (a signal on POSIX, a console control handler on
// Windows), how a terminal is recognised, how text reaches it (UTF-8 bytes on
// POSIX; wide console output, or the console's code page when redirected, on
// Windows), how the command line and file names are encoded, and where the
// machine registry lives (the Wine prefix's system.reg on POSIX).
//
// Texts crossing this interface are UTF-8 unless they are called ANSI: those
// are bytes of the ANSI code page (Shift-JIS), as the engine keeps paths.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelune::console {

// --- Ctrl-C -------------------------------------------------------------------

// Takes Ctrl-C away from its default (ending the process): from now on every
// Ctrl-C calls onInterrupt, on a thread of the platform's (never inside a
// signal handler). Call it first thing in main, before any other thread
// exists. StopInterrupts ends the calls; Ctrl-C is then ignored.
void StartInterrupts(std::function<void()> onInterrupt);
void StopInterrupts();

// --- Terminal and text --------------------------------------------------------

enum class Stream { kOutput, kError };

bool IsTerminal(Stream stream);
bool InputIsTerminal();

// Writes UTF-8 text as the terminal or the file behind the stream expects it.
// Not synchronised: callers serialise their writes.
void Write(Stream stream, std::string_view utf8);

// Some bytes of standard input, as many as one read brings (at most
// capacity): blocks until there is at least one; 0 at the end of input. A
// Ctrl-C while it waits does not end the input. From a terminal the bytes are
// UTF-8; from a redirected input they are the input's own, which
// InputTextToUtf8 turns into UTF-8 once they are split into lines.
size_t ReadInput(char* buffer, size_t capacity);
std::string InputTextToUtf8(const std::string& bytes);

// --- Command line and files ---------------------------------------------------

// The program's arguments (the program name first) as UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

// Makes path the current directory. 0 or the Win32 error code.
uint32_t ChangeDirectory(const std::string& path);
std::string CurrentDirectory();

// Opens a file for writing (created or emptied), by UTF-8 name; null on failure.
std::FILE* OpenForWriting(const std::string& path);

// What a UTF-8 folder argument becomes as folder text. A Windows path (drive
// letter, or a leading backslash) is kept as given; a native relative path
// is made absolute against the current directory. The text is converted to
// the ANSI code page; error is set instead when that cannot represent it.
//
// On a POSIX host with a Wine prefix, a native folder that lies on one of the
// prefix's drives becomes its Windows form (C:\Games\Mirelune\), the path
// the game and its uninstaller know it by under Wine.
struct FolderArgument {
  std::string ansi;
  bool windowsStyle = false;  // separators are backslashes
  std::string error;          // UTF-8; empty on success
  std::string windowsForm;    // UTF-8: how a native path became a Windows one ("... through drive C: of ...")
  std::string nativeKept;     // UTF-8: why a native path stays a native one ("there is no Wine prefix at ...")
};
FolderArgument FolderTextFromArgument(const std::string& utf8);

enum class FolderState { kFolder, kMissing, kNotFolder };
// What the ANSI folder text names; the backend maps Windows paths.
FolderState InspectFolder(const std::string& ansiFolder);

// True when byte begins a double-byte character of the ANSI code page.
bool IsAnsiLeadByte(uint8_t byte);

// --- The machine registry ---------------------------------------------------

// Whether there is a registry to read the install folder from. False with
// *why set (UTF-8) on a POSIX host without a Wine prefix.
bool MachineRegistryAvailable(std::string* where, std::string* why);

// A value below HKEY_LOCAL_MACHINE, read with KEY_READ and a data limit of
// byteLimit bytes (the Win32 RegQueryValueExA contract: data with its
// terminator as stored; valueRead false when it does not fit).
struct MachineValue {
  bool keyOpened = false;
  bool valueRead = false;
  uint32_t type = 0;
  std::string data;
};
MachineValue ReadMachineValue(std::string_view ansiKey, std::string_view ansiValue, uint32_t byteLimit);

// --- The Wine prefix ------------------------------------------------------------
// On a POSIX host the machine registry and the drive letters are those of a
// Wine prefix: WINEPREFIX, else ~/.wine, unless one is chosen. On Windows
// they are the system's own, and there is no prefix to choose.

bool HasWinePrefixes();

// A folder given as the prefix. A Proton prefix folder (Steam's
// compatdata/<app>) holds the Wine prefix in pfx, which is then taken.
struct PrefixFolder {
  std::string folder;  // the prefix to use
  std::string note;    // UTF-8: said when pfx was taken
  std::string error;   // UTF-8: why the folder is no prefix
};
PrefixFolder CheckWinePrefix(const std::string& utf8Folder);

// Uses this prefix for the registry and the drive letters from now on.
void UseWinePrefix(const std::string& folder);

// The prefixes whose machine registry holds the value (either registry
// view), from the places where players' prefixes live.
struct FoundWinePrefix {
  std::string folder;
  std::string how;        // UTF-8: the launcher or place it belongs to
  std::string valueText;  // UTF-8: the value found
};
struct WinePrefixSearch {
  std::vector<FoundWinePrefix> found;
  std::vector<std::string> places;  // UTF-8: places looked through
  std::vector<std::string> absent;  // UTF-8: places looked for that are not there
  std::vector<std::string> notes;   // UTF-8: what was skipped, and why
};
WinePrefixSearch SearchWinePrefixes(std::string_view ansiKey, std::string_view ansiValue);

}  // namespace mirelune::console
