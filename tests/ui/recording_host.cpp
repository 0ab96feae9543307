/*
 * Forwards host calls to the wrapped host while logging event calls, counting thread starts and
 * offering one gate that holds a calling thread. The fields touched here are guarded by mutex_,
 * which is released before a call is forwarded, so a blocked wait never locks out other threads. A
 * test arms the gate with CloseGate, polls GateReached, then calls OpenGate.
 */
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
    // Logged before forwarding, so the entry holds the flag as it stood before the event could
    // release a waiting thread.
    eventCalls_.push_back({"set", event, g_updateThread.m_bStop.load()});
  }
  return inner().SetEvent(event);
}

bool RecordingHost::ResetEvent(HostHandle event) {
  {
    std::lock_guard lock(mutex_);
    eventCalls_.push_back({"reset", event, g_updateThread.m_bStop.load()});
  }
  return inner().ResetEvent(event);
}

HostHandle RecordingHost::BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) {
  {
    std::lock_guard lock(mutex_);
    if (failThreadStarts_) return nullptr;
    ++threadStarts_;
  }
  return inner().BeginThread(routine, argument, threadId);
}

void RecordingHost::CloseGate(GateKind kind, int nth) {
  std::lock_guard lock(mutex_);
  gateSet_ = true;
  gateKind_ = kind;
  gateCountdown_ = nth;
  gateReached_ = false;
  gateOpen_ = false;
}

bool RecordingHost::GateReached() const {
  std::lock_guard lock(mutex_);
  return gateReached_;
}

void RecordingHost::OpenGate() {
  std::lock_guard lock(mutex_);
  gateOpen_ = true;
  gateChanged_.notify_all();
}

bool RecordingHost::InPauseWait() const {
  std::lock_guard lock(mutex_);
  return inPauseWait_ > 0;
}

void RecordingHost::PassGate(GateKind kind) {
  std::unique_lock lock(mutex_);
  if (!gateSet_ || gateKind_ != kind || gateCountdown_ <= 0) return;
  // With nth 2, the first matching call leaves 1 and passes; the second reaches 0 and sleeps until
  // OpenGate. Later calls find 0 and pass.
  if (--gateCountdown_ != 0) return;
  gateReached_ = true;
  gateChanged_.notify_all();
  gateChanged_.wait(lock, [&] { return gateOpen_; });
}

uint32_t RecordingHost::WaitForSingleObject(HostHandle object, uint32_t milliseconds) {
  bool pauseWait = object != nullptr && object == g_hPauseEvent.load() && milliseconds != 0;
  if (!pauseWait) return inner().WaitForSingleObject(object, milliseconds);
  PassGate(GateKind::kPauseWait);
  {
    std::lock_guard lock(mutex_);
    // Counted only after the gate, so a thread held there does not yet show in InPauseWait.
    ++inPauseWait_;
  }
  uint32_t result = inner().WaitForSingleObject(object, milliseconds);
  {
    std::lock_guard lock(mutex_);
    --inPauseWait_;
  }
  return result;
}

HostHandle RecordingHost::FindFirstFileA(const char* pattern, FindData* data) {
  PassGate(GateKind::kFindFirstFile);
  return inner().FindFirstFileA(pattern, data);
}

}  // namespace mirelune::testing
