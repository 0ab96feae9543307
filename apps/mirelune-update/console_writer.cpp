/*
 * Serialises all output through one sink and keeps track of what the current line holds. Each
 * public call takes the mutex, and calls that print whole lines or a question first end an open
 * progress line or prompt.
 */
#include "apps/mirelune-update/console_writer.h"

namespace mirelune::cli {

ConsoleWriter::ConsoleWriter(Sink sink, bool progressInPlace)
    : sink_(std::move(sink)), progressInPlace_(progressInPlace) {}

// Takes no lock itself: callers already hold mutex_, which cannot be locked twice by one thread.
// An ended prompt stays pending, because its answer is still to come.
void ConsoleWriter::EndOpenLine() {
  if (progressWidth_ != 0 || promptOpen_) sink_(false, "\n");
  progressWidth_ = 0;
  promptOpen_ = false;
}

void ConsoleWriter::Line(std::string_view utf8) {
  std::lock_guard lock(mutex_);
  EndOpenLine();
  std::string text(utf8);
  text += '\n';
  sink_(false, text);
}

void ConsoleWriter::Prompt(std::string_view utf8) {
  std::lock_guard lock(mutex_);
  EndOpenLine();
  sink_(false, utf8);
  promptOpen_ = true;
  promptPending_ = true;
}

void ConsoleWriter::Answered(std::string_view echo) {
  std::lock_guard lock(mutex_);
  if (!promptPending_) return;
  // A terminal has echoed the answer and its line end already.
  if (!echo.empty()) {
    // If other text has ended the prompt's line, the echo "o" is printed as "(answer: o)", so that
    // it still makes sense alone.
    std::string text = promptOpen_ ? std::string(echo) : "(answer: " + std::string(echo) + ")";
    text += '\n';
    sink_(false, text);
  }
  promptOpen_ = false;
  promptPending_ = false;
}

void ConsoleWriter::Progress(std::string_view ascii) {
  std::lock_guard lock(mutex_);
  if (promptPending_) return;
  if (!progressInPlace_) {
    EndOpenLine();
    std::string text(ascii);
    text += '\n';
    sink_(false, text);
    return;
  }
  std::string text = "\r";
  text += ascii;
  // Blanks over whatever a longer earlier line left.
  if (ascii.size() < progressWidth_) text.append(progressWidth_ - ascii.size(), ' ');
  sink_(false, text);
  progressWidth_ = ascii.size() > progressWidth_ ? ascii.size() : progressWidth_;
  // A width of 0 means that no line is open, so an empty progress text counts as 1.
  if (progressWidth_ == 0) progressWidth_ = 1;
}

void ConsoleWriter::Error(std::string_view utf8) {
  std::lock_guard lock(mutex_);
  EndOpenLine();
  std::string text(utf8);
  text += '\n';
  sink_(true, text);
}

}  // namespace mirelune::cli
