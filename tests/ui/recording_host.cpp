#include "tests/ui/recording_host.h"

#include "engine/run_state.h"

namespace mirelune::testing {

std::vector<EventCall> RecordingHost::EventCalls() const {
  std::lock_guard lock(mutex_);
  return eventCalls_;
}

int RecordingHost::ThreadStarts() const {
  std::lock_guard lock(mutex_);
  return threadStarts_;
}

bool RecordingHost::SetEvent(HostHandle event) {
  {
    std::lock_guard lock(mutex_);
    eventCalls_.push_back({"set", event, g_updateThread.m_bStop.load()});
  }
  return inner_.SetEvent(event);
}

bool RecordingHost::ResetEvent(HostHandle event) {
  {
    std::lock_guard lock(mutex_);
    eventCalls_.push_back({"reset", event, g_updateThread.m_bStop.load()});
  }
  return inner_.ResetEvent(event);
}

HostHandle RecordingHost::BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) {
  {
    std::lock_guard lock(mutex_);
    if (failThreadStarts_) return nullptr;
    ++threadStarts_;
  }
  return inner_.BeginThread(routine, argument, threadId);
}

}  // namespace mirelune::testing
