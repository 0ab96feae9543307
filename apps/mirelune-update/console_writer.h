#pragma once
// Everything the program prints goes through one writer: the worker's boxes,
// the dialog thread's prompts and progress, and the errors of the start-up.
// On a terminal the progress is one line redrawn in place; any other text
// first ends that line, so nothing is written over.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace mirelune::cli {

class ConsoleWriter {
 public:
  // sink(toErrorStream, utf8) does the writing; progressInPlace when standard
  // output is a terminal.
  using Sink = std::function<void(bool toErrorStream, std::string_view utf8)>;
  ConsoleWriter(Sink sink, bool progressInPlace);

  // One line of output.
  void Line(std::string_view utf8);
  // A question waiting for its answer on the same line.
  void Prompt(std::string_view utf8);
  // The answer of an open prompt has been given; echo (may be empty) is shown
  // after the prompt, since input that is not a terminal echoes nothing. When
  // other text has come in between, the echo gets a line of its own.
  void Answered(std::string_view echo);
  // The progress line (ASCII): redrawn in place on a terminal, else a line.
  // Left out while a question waits, so the question stays the last line.
  void Progress(std::string_view ascii);
  // One line on the error stream.
  void Error(std::string_view utf8);

 private:
  // Ends an open progress line or prompt so that new text starts on a line of its own.
  void EndOpenLine();

  std::mutex mutex_;
  Sink sink_;
  bool progressInPlace_;
  size_t progressWidth_ = 0;  // 0: no progress line open
  bool promptOpen_ = false;     // the current line is an unanswered question
  bool promptPending_ = false;  // a question waits for its answer, on this line or above
};

}  // namespace mirelune::cli
