/*
 * Passes work from other threads to a serving thread through one queue under one mutex. Send waits
 * until Finish sets its item's state, while Post attaches no state and returns at once. New items
 * and finished ones are announced on the same condition variable, so notify_all is needed to reach
 * the right waiter.
 */
#include "ui/dialog_thread_queue.h"

namespace mirelune::ui {

bool DialogThreadQueue::Send(const std::function<void()>& task) {
  auto state = std::make_shared<int>(0);
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  // The task is run by reference: the sender's frame outlives the wait.
  items_.push_back({[&task] { task(); }, state});
  changed_.notify_all();
  changed_.wait(lock, [&] { return *state != 0; });
  return *state == 1;
}

void DialogThreadQueue::Post(std::function<void()> item) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  items_.push_back({std::move(item), nullptr});
  changed_.notify_all();
}

// The caller must already hold mutex_; locking it here would deadlock ServeOne.
bool DialogThreadQueue::PopFront(Item* item) {
  if (items_.empty()) return false;
  *item = std::move(items_.front());
  items_.pop_front();
  return true;
}

void DialogThreadQueue::Finish(const Item& item, int state) {
  if (item.state == nullptr) return;
  std::lock_guard lock(mutex_);
  *item.state = state;
  changed_.notify_all();
}

int DialogThreadQueue::ServePending() {
  std::deque<Item> batch;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole batch lets the tasks run without the lock, so they may post more work,
    // which waits for a later call.
    batch.swap(items_);
  }
  int served = 0;
  for (Item& item : batch) {
    item.run();
    Finish(item, 1);
    ++served;
  }
  return served;
}

bool DialogThreadQueue::ServeOne(std::chrono::milliseconds timeout) {
  Item item;
  {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return false;
    PopFront(&item);
  }
  item.run();
  Finish(item, 1);
  return true;
}

void DialogThreadQueue::Close() {
  std::deque<Item> refused;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    refused.swap(items_);
  }
  for (Item& item : refused) Finish(item, 2);
}

bool DialogThreadQueue::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace mirelune::ui
