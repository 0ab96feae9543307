/*
 * Builds events and threads on one waitable object: a flag guarded by a mutex, with a condition
 * variable to sleep on. The handle functions look the object up and work on it through a shared
 * pointer. BeginThread starts a detached thread whose RunThread signals the thread's object after
 * the routine has returned, which is what a wait on the handle sees.
 */
#include "platform/posix/sync_objects.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "host/win32_constants.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/last_error.h"

namespace mirelune::posix {

namespace w = win32;

namespace {

class WaitableObject : public HostObjectBase {
 public:
  uint32_t Wait(uint32_t milliseconds) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return signalled_; };
    if (milliseconds == w::kInfinite) {
      changed_.wait(lock, ready);
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
      return w::kWaitTimeout;
    }
    // Still under the lock, so one signal of an auto-reset event lets exactly one waiter through.
    if (resetsOnWait_) signalled_ = false;
    return w::kWaitObject0;
  }

  void Signal() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    // Wakes all waiters. With auto-reset the first to get the lock clears the flag, and the others
    // find it false and sleep on.
    changed_.notify_all();
  }

  void Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }

 protected:
  WaitableObject(bool resetsOnWait, bool signalled) : resetsOnWait_(resetsOnWait), signalled_(signalled) {}

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool resetsOnWait_;
  bool signalled_;
};

class EventObject final : public WaitableObject {
 public:
  EventObject(bool manualReset, bool initialState) : WaitableObject(!manualReset, initialState) {}
};

class ThreadObject final : public WaitableObject {
 public:
  // Starts unsignalled and is not reset by a wait, so every wait after the thread's end returns at
  // once.
  ThreadObject() : WaitableObject(false, false) {}
};

struct ThreadStart {
  ThreadProc routine;
  void* argument;
  // The thread keeps its object alive, so it can signal it after the handle
  // has been closed.
  std::shared_ptr<ThreadObject> object;
};

void* RunThread(void* raw) {
  // Takes over the record that BeginThread released, and frees it when the thread ends.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  start->routine(start->argument);
  start->object->Signal();
  return nullptr;
}

}  // namespace

HostHandle CreateEvent(bool manualReset, bool initialState) {
  return AddHandle(std::make_shared<EventObject>(manualReset, initialState));
}

bool SetEvent(HostHandle handle) {
  std::shared_ptr<EventObject> event = FindHandleOf<EventObject>(handle);
  if (!event) return false;
  event->Signal();
  return true;
}

bool ResetEvent(HostHandle handle) {
  std::shared_ptr<EventObject> event = FindHandleOf<EventObject>(handle);
  if (!event) return false;
  event->Reset();
  return true;
}

uint32_t WaitForSingleObject(HostHandle handle, uint32_t milliseconds) {
  // This reference keeps the object alive during the wait, even if another thread closes the
  // handle meanwhile.
  std::shared_ptr<WaitableObject> object = FindHandleOf<WaitableObject>(handle);
  if (!object) return w::kWaitFailed;
  return object->Wait(milliseconds);
}

HostHandle BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) {
  if (routine == nullptr) {
    FailWith(w::kErrorInvalidParameter);
    return nullptr;
  }
  static std::atomic<uint32_t> nextThreadId{0x100};
  // Ids run 0x100, 0x104, 0x108; a start that fails in pthread_create still uses one up.
  uint32_t id = nextThreadId.fetch_add(4);
  auto object = std::make_shared<ThreadObject>();
  auto start = std::make_unique<ThreadStart>(ThreadStart{routine, argument, object});

  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes)) {
    FailWithErrno(error);
    return nullptr;
  }
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The id is stored before the thread runs, as _beginthreadex does, so the
  // routine may read it from its record.
  uint32_t previousId = threadId != nullptr ? *threadId : 0;
  if (threadId != nullptr) *threadId = id;
  HostHandle handle = AddHandle(object);
  pthread_t thread;
  // The record stays owned here until the call has succeeded, so a failure frees it on return.
  int error = pthread_create(&thread, &attributes, &RunThread, start.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    RemoveHandle(handle);
    if (threadId != nullptr) *threadId = previousId;
    FailWithErrno(error);
    return nullptr;
  }
  // Gives up ownership without touching the record, which the new thread may already have freed.
  start.release();
  return handle;
}

}  // namespace mirelune::posix
