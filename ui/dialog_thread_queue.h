#pragma once
// The hand-over of work from other threads to the dialog's thread for a window
// layer without a system message queue (the terminal, the test double): other
// threads send (and wait) or post; the dialog's thread serves the queue in its
// loops, the loops of its own prompts included, in the order of arrival.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace mirelune::ui {

class DialogThreadQueue {
 public:
  // Runs task on the serving thread; returns once it has run (true) or once
  // the queue has been closed before it could run (false). Never call it
  // from the serving thread: that thread runs its own work directly.
  bool Send(const std::function<void()>& task);
  // Queues item to run on the serving thread; the caller does not wait.
  // Dropped when the queue is closed.
  void Post(std::function<void()> item);

  // Serving thread: runs the queued items present now; returns how many ran.
  int ServePending();
  // Serving thread: waits up to timeout for one item and runs it. False when
  // none came in time.
  bool ServeOne(std::chrono::milliseconds timeout);
  // Refuses further work and fails the senders still waiting.
  void Close();
  bool Closed() const;

 private:
  struct Item {
    std::function<void()> run;
    std::shared_ptr<int> state;  // senders only: 0 waiting, 1 ran, 2 refused
  };
  bool PopFront(Item* item);
  void Finish(const Item& item, int state);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  bool closed_ = false;
};

}  // namespace mirelune::ui
