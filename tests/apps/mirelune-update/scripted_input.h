#pragma once
// Standard input for tests: lines fed by the test, read by the prompt board's
// reader thread. The state is shared with that thread, which may still wait
// for a line when the test ends; End() lets it go.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "apps/mirelune-update/prompt_board.h"

namespace mirelune::cli {

class ScriptedInput {
 public:
  ScriptedInput() : state_(std::make_shared<State>()) {}
  ~ScriptedInput() { End(); }

  void Feed(const std::string& line) {
    std::lock_guard lock(state_->mutex);
    state_->lines.push_back(line);
    state_->changed.notify_all();
  }
  void End() {
    std::lock_guard lock(state_->mutex);
    state_->ended = true;
    state_->changed.notify_all();
  }
  PromptBoard::LineReader Reader() {
    return [state = state_](std::string* line) {
      std::unique_lock lock(state->mutex);
      state->changed.wait(lock, [&] { return !state->lines.empty() || state->ended; });
      if (state->lines.empty()) return false;
      *line = state->lines.front();
      state->lines.pop_front();
      return true;
    };
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> lines;
    bool ended = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace mirelune::cli
