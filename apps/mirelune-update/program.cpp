/*
 * Runs the program from the command line to the exit code. RunProgram first settles everything
 * that can fail before a session starts: options, events file, prefix, folder, bundle and
 * registry, each failure ending with a message and a set-up code. It then builds the prompt board
 * and the terminal layer and hands them to RunCheck or RunUpdate. Ctrl-C takes a separate path
 * through the one InterruptRoute, whose target changes as the run moves on. The order of the
 * set-up steps matters, because later ones depend on the prefix and the current directory chosen
 * earlier.
 */
#include "apps/mirelune-update/program.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "apps/mirelune-update/answers.h"
#include "apps/mirelune-update/bundle_check.h"
#include "apps/mirelune-update/check_session.h"
#include "apps/mirelune-update/command_line.h"
#include "apps/mirelune-update/console_writer.h"
#include "apps/mirelune-update/event_log.h"
#include "apps/mirelune-update/exit_codes.h"
#include "apps/mirelune-update/folder_text.h"
#include "apps/mirelune-update/prefix_choice.h"
#include "apps/mirelune-update/prompt_board.h"
#include "apps/mirelune-update/terminal_layer.h"
#include "apps/mirelune-update/update_session.h"
#include "apps/shared/system_text.h"
#include "host/host_services.h"
#include "host/console.h"
#include "ui/install_folder.h"

namespace mirelune::cli {

namespace {

using program::SystemText;

// Where Ctrl-C goes; the sessions point it at themselves. It starts out, and
// ends up, ending the program: nothing has been written then.
class InterruptRoute {
 public:
  void Set(std::function<void()> target) {
    std::lock_guard lock(mutex_);
    target_ = std::move(target);
  }
  // Copies the target under the lock and calls it after releasing it. The target may therefore
  // take its time, or call Set itself, without a deadlock on this non-recursive mutex.
  void Fire() {
    std::function<void()> target;
    {
      std::lock_guard lock(mutex_);
      target = target_;
    }
    if (target) {
      target();
      return;
    }
    console::Write(console::Stream::kError, "\nmirelune-update: interrupted; nothing has been written\n");
    // Ends the process at once, without unwinding the main thread, which may be in the middle of a
    // blocking call.
    std::_Exit(kExitAborted);
  }

 private:
  std::mutex mutex_;
  std::function<void()> target_;
};

// One route for the whole process, created at first use, because the interrupt callback captures
// nothing and has to find it by itself.
InterruptRoute& Route() {
  static InterruptRoute route;
  return route;
}

// Stops the Ctrl-C watcher on every way out.
struct InterruptsOn {
  InterruptsOn() {
    console::StartInterrupts([] { Route().Fire(); });
  }
  ~InterruptsOn() {
    Route().Set(nullptr);
    console::StopInterrupts();
  }
};

}  // namespace

int RunProgram(int argc, char** argv) {
  // First of all, before any thread exists.
  InterruptsOn interrupts;

  // The flag chooses the stream, so messages and errors can be redirected separately; the last
  // argument tells the writer whether standard output is a terminal.
  ConsoleWriter out([](bool toError, std::string_view text) {
    console::Write(toError ? console::Stream::kError : console::Stream::kOutput, text);
  }, console::IsTerminal(console::Stream::kOutput));

  ParsedCommandLine parsed = ParseCommandLine(console::Arguments(argc, argv));
  // No options means there is nothing to run; the exit code then comes from EndWithoutRunning.
  if (!parsed.options) return program::EndWithoutRunning(parsed);
  const CommandLine& options = *parsed.options;
  const auto isLeadByte = [](uint8_t byte) { return console::IsAnsiLeadByte(byte); };

  // Paths of the command line are taken relative to where the program was
  // started, so they are settled before --bundle changes the directory.
  std::unique_ptr<EventLog> events;
  // Without --events the pointer stays null, and that null is what the layer and the sessions
  // receive.
  if (options.events) {
    std::FILE* file = console::OpenForWriting(*options.events);
    if (file == nullptr) {
      out.Error("mirelune-update: the events file " + *options.events + " cannot be written");
      return kExitSetup;
    }
    events = std::make_unique<EventLog>(file);
  }
  // Before --folder: a native folder is named through the prefix's drives.
  if (PrefixOutcome prefix = SettleWinePrefix(options.prefix, out); !prefix.ok) return prefix.exitCode;
  // Stays empty when --folder is not given; the code below takes that as the sign to use the
  // registry. An empty text would not mean the same.
  std::optional<std::string> folderText;
  FolderChoice folderChoice;
  if (options.folder) {
    folderChoice = FolderFromArgument(*options.folder, isLeadByte);
    if (!folderChoice.error.empty()) {
      out.Error("mirelune-update: --folder: " + folderChoice.error);
      return kExitSetup;
    }
    folderText = folderChoice.ansi;
  }

  if (options.bundle) {
    if (uint32_t error = console::ChangeDirectory(*options.bundle); error != 0) {
      out.Error("mirelune-update: the bundle folder " + *options.bundle + " cannot be used (" + SystemText(error) + ")");
      return kExitSetup;
    }
  }
  // Has to follow the change of directory, so that with --bundle the check runs from the bundle
  // folder.
  if (std::string problem = UpdateListProblem(); !problem.empty()) {
    out.Error("mirelune-update: " + problem);
    return kExitSetup;
  }
  std::string registryPlace;
  // The registry is required only when it must supply the folder; with --folder the run goes on
  // without it.
  if (!folderText) {
    std::string why;
    if (!console::MachineRegistryAvailable(&registryPlace, &why)) {
      out.Error("mirelune-update: the install folder cannot be read from the registry: " + why +
                ". Name the install folder with --folder DIR.");
      return kExitSetup;
    }
  }

  // The reader belongs to the prompt board's reader thread, which may still
  // wait in a read when the program ends.
  PromptBoard prompts([lines = std::make_shared<AnswerLineReader>(&console::ReadInput)](std::string* line) {
    if (!lines->Next(line)) return false;
    *line = console::InputTextToUtf8(*line);
    return true;
  });
  TerminalLayer::Settings settings;
  // A terminal shows what is typed by itself; answers from a pipe or file would otherwise be
  // missing from the output.
  settings.echoAnswers = !console::InputIsTerminal();
  settings.progressInPlace = console::IsTerminal(console::Stream::kOutput);
  // Declared after the writer, the prompts and the event log, and so destroyed before them.
  TerminalLayer layer(out, prompts, events.get(), settings);

  if (options.check) {
    // Must come before the source is described: this call makes the registry reads that
    // RegistryReads then reports.
    std::string folder = folderText ? *folderText : ui::InitialInstallFolder(layer);
    std::string source = folderText ? folderChoice.source : DescribeRegistrySource(layer.RegistryReads(), registryPlace);
    out.Line("Install folder: " + Host().AnsiToUtf8(folder) + "  (" + source + ")");
    if (folderText && !folderChoice.note.empty()) out.Line("  note: " + folderChoice.note);
    if (std::string problem = InstallFolderProblem(folder, isLeadByte); !problem.empty()) {
      out.Error("mirelune-update: " + problem + (folderText ? "" : "; name the folder with --folder"));
      return kExitSetup;
    }
    out.Line("Bundle folder:  " + console::CurrentDirectory());
    // The check ends on the spot at Ctrl-C, whereas the update below passes it to the layer.
    Route().Set([&out] {
      out.Error("mirelune-update: interrupted; nothing has been written");
      std::_Exit(kExitAborted);
    });
    return RunCheck(layer, out, events.get(), folder);
  }

  // An empty folderText leaves the folder to the session, and registryPlace is filled only in that
  // case.
  RunRequest request;
  request.folderText = folderText;
  request.folderSource = folderChoice.source;
  request.folderNote = folderChoice.note;
  request.registryPlace = registryPlace;
  request.assumeYes = options.yes;
  Route().Set([&layer] { layer.Interrupt(); });
  return RunUpdate(layer, out, events.get(), request);
}

}  // namespace mirelune::cli
