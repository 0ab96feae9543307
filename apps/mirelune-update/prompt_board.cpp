/*
 * Shares one stream of input lines among prompts that may wait on different threads. Open starts a
 * detached reader, which queues lines under the mutex; Wait hands them to the newest prompt, and
 * Close uncovers the one below. One condition variable serves the reader and the waiters, so
 * changes wake them all and each checks its own condition again.
 */
#include "apps/mirelune-update/prompt_board.h"

#include <algorithm>
#include <thread>

namespace mirelune::cli {

namespace {

constexpr size_t kLinesReadAhead = 16;

}  // namespace

PromptBoard::PromptBoard(LineReader reader) : reader_(std::move(reader)), input_(std::make_shared<Input>()) {}

void PromptBoard::StartReaderLocked() {
  if (input_->readerStarted) return;
  input_->readerStarted = true;
  // Detached: a read blocked on a terminal cannot be called off, and the
  // process may end while it waits.
  std::thread([input = input_, reader = reader_] {
    std::string line;
    for (;;) {
      // Read without the lock, or a blocked read would hold up every prompt and Ctrl-C.
      bool got = reader(&line);
      std::unique_lock lock(input->mutex);
      if (!got) {
        input->ended = true;
        input->changed.notify_all();
        return;
      }
      input->lines.push_back(line);
      input->changed.notify_all();
      // Read ahead only so far: input that nobody asks for is left unread
      // instead of piling up in memory.
      input->changed.wait(lock, [&] { return input->lines.size() < kLinesReadAhead; });
    }
  }).detach();
}

PromptBoard::OpenPrompt* PromptBoard::Find(int prompt) {
  auto found = std::find_if(open_.begin(), open_.end(), [&](const OpenPrompt& p) { return p.id == prompt; });
  return found == open_.end() ? nullptr : &*found;
}

int PromptBoard::Open(bool modalToDialog) {
  std::lock_guard lock(input_->mutex);
  // Remembered until this prompt is in front again, when Wait reports it once so that the question
  // can be repeated.
  if (!open_.empty()) open_.back().covered = true;
  OpenPrompt prompt;
  prompt.id = nextId_++;
  prompt.modalToDialog = modalToDialog;
  open_.push_back(prompt);
  StartReaderLocked();
  input_->changed.notify_all();
  return prompt.id;
}

void PromptBoard::Close(int prompt) {
  std::lock_guard lock(input_->mutex);
  open_.erase(std::remove_if(open_.begin(), open_.end(), [&](const OpenPrompt& p) { return p.id == prompt; }),
              open_.end());
  input_->changed.notify_all();
}

PromptEvent PromptBoard::Wait(int prompt, std::chrono::milliseconds timeout, std::string* line) {
  std::unique_lock lock(input_->mutex);
  // A fixed end time, so wake-ups meant for others do not lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looked up afresh on each round: the lock is released while waiting, and Open or Close may
    // have moved the entries.
    OpenPrompt* self = Find(prompt);
    if (self == nullptr) return PromptEvent::kEndOfInput;
    // Checked before the queue, so Ctrl-C wins over a line already waiting, and reaches its prompt
    // even if another has opened over it since.
    if (self->interrupted) {
      self->interrupted = false;
      return PromptEvent::kInterrupted;
    }
    const bool inFront = open_.back().id == prompt;
    if (inFront) {
      if (self->covered) {
        self->covered = false;
        return PromptEvent::kInFrontAgain;
      }
      if (!input_->lines.empty()) {
        *line = std::move(input_->lines.front());
        input_->lines.pop_front();
        input_->changed.notify_all();  // the reader may read on
        return PromptEvent::kLine;
      }
      if (input_->ended) return PromptEvent::kEndOfInput;
    }
    // A line that arrives just at the timeout is not lost; it stays queued for the next Wait.
    if (input_->changed.wait_until(lock, deadline) == std::cv_status::timeout) return PromptEvent::kNothing;
  }
}

bool PromptBoard::InterruptFrontModal() {
  std::lock_guard lock(input_->mutex);
  if (open_.empty() || !open_.back().modalToDialog) return false;
  open_.back().interrupted = true;
  input_->changed.notify_all();
  return true;
}

}  // namespace mirelune::cli
