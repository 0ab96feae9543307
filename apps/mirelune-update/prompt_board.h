#pragma once
// The open prompts and the answer lines that standard input delivers.
//
// Boxes may be open on two threads at once: the worker's Retry/Cancel box
// has no owner, so the dialog's stop confirmation can open beside it. A
// terminal has one input, so prompts form a stack like windows in front of
// each other: the newest open prompt takes the next line, and the one below
// gets its turn again when it closes.
//
// Lines are read by a thread of their own, started by the first prompt, so
// a run that asks nothing never touches standard input. It reads a few lines
// ahead at most. The end of input reaches every prompt that asks afterwards.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mirelune::cli {

enum class PromptEvent {
  kNothing,      // nothing arrived in time
  kLine,         // a line for this prompt
  kEndOfInput,   // no more lines will come
  kInterrupted,  // Ctrl-C while this prompt was the front one and modal to the dialog
  kInFrontAgain, // a prompt opened over this one has closed: ask again
};

class PromptBoard {
 public:
  // reader(line) blocks for the next line; false at the end of input.
  using LineReader = std::function<bool(std::string* line)>;
  explicit PromptBoard(LineReader reader);

  // A new prompt in front of the open ones; modalToDialog for boxes owned by
  // the dialog window (Ctrl-C then answers them Cancel, like Esc).
  int Open(bool modalToDialog);
  void Close(int prompt);
  // Waits up to timeout for what concerns the prompt; *line is set for kLine.
  PromptEvent Wait(int prompt, std::chrono::milliseconds timeout, std::string* line);

  // Ctrl-C: true when it went to the front prompt because that one is modal
  // to the dialog; false when the dialog itself should have it.
  bool InterruptFrontModal();

 private:
  // Shared with the reader thread, which may still be blocked in a read when
  // the board is gone.
  struct Input {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> lines;
    bool ended = false;
    bool readerStarted = false;
  };
  struct OpenPrompt {
    int id = 0;
    bool modalToDialog = false;
    bool interrupted = false;
    bool covered = false;
  };

  void StartReaderLocked();
  OpenPrompt* Find(int prompt);

  LineReader reader_;
  std::shared_ptr<Input> input_;
  std::vector<OpenPrompt> open_;  // guarded by input_->mutex; the front is the back
  int nextId_ = 1;
};

}  // namespace mirelune::cli
