#pragma once
// A host that passes every call to the native one, records what the dialog
// does to the pause event (with the stop flag as it stood at that moment),
// and can refuse to start threads.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "tests/support/forwarding_host.h"

namespace mirelune::testing {

// Calls at which the worker can be held until the test lets it go.
enum class GateKind { kPauseWait, kFindFirstFile };

struct EventCall {
  std::string what;  // "set" or "reset"
  HostHandle event;
  int stopFlag;      // g_updateThread.m_bStop when the call was made
};

class RecordingHost final : public ForwardingHost {
 public:
  explicit RecordingHost(HostServices& inner) : ForwardingHost(inner) {}

  void FailThreadStarts(bool fail) { failThreadStarts_ = fail; }
  // The nth call of kind (1 = the first from now on) waits for OpenGate
  // before it goes to the native host.
  void CloseGate(GateKind kind, int nth);
  bool GateReached() const;
  void OpenGate();
  // True while a thread is inside a wait on the pause event.
  bool InPauseWait() const;
  std::vector<EventCall> EventCalls() const;
  int ThreadStarts() const;

  HostHandle FindFirstFileA(const char* pattern, FindData* data) override;
  bool SetEvent(HostHandle event) override;
  bool ResetEvent(HostHandle event) override;
  uint32_t WaitForSingleObject(HostHandle object, uint32_t milliseconds) override;
  HostHandle BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) override;

 private:
  void PassGate(GateKind kind);

  mutable std::mutex mutex_;
  std::condition_variable gateChanged_;
  bool gateSet_ = false;
  GateKind gateKind_ = GateKind::kPauseWait;
  int gateCountdown_ = 0;
  bool gateReached_ = false;
  bool gateOpen_ = false;
  int inPauseWait_ = 0;
  bool failThreadStarts_ = false;
  int threadStarts_ = 0;
  std::vector<EventCall> eventCalls_;
};

}  // namespace mirelune::testing
