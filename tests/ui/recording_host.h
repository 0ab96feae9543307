#pragma once
// A host that passes every call to the native one, records what the dialog
// does to the pause event (with the stop flag as it stood at that moment),
// and can refuse to start threads.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/host_services.h"

namespace mirelune::testing {

// Calls at which the worker can be held until the test lets it go.
enum class GateKind { kPauseWait, kFindFirstFile };

struct EventCall {
  std::string what;  // "set" or "reset"
  HostHandle event;
  int stopFlag;      // g_updateThread.m_bStop when the call was made
};

class RecordingHost final : public HostServices {
 public:
  explicit RecordingHost(HostServices& inner) : inner_(inner) {}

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

  uint32_t GetLastError() override { return inner_.GetLastError(); }
  void SetLastError(uint32_t code) override { inner_.SetLastError(code); }
  std::string FormatSystemMessage(uint32_t code) override { return inner_.FormatSystemMessage(code); }
  HostHandle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                         uint32_t flags) override {
    return inner_.CreateFileA(path, access, share, disposition, flags);
  }
  bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) override {
    return inner_.ReadFile(file, buffer, count, bytesRead);
  }
  bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) override {
    return inner_.WriteFile(file, buffer, count, bytesWritten);
  }
  uint32_t SetFilePointer(HostHandle file, int32_t low, int32_t* high, uint32_t method) override {
    return inner_.SetFilePointer(file, low, high, method);
  }
  uint32_t GetFileSize(HostHandle file, uint32_t* sizeHigh) override { return inner_.GetFileSize(file, sizeHigh); }
  bool SetEndOfFile(HostHandle file) override { return inner_.SetEndOfFile(file); }
  bool CloseHandle(HostHandle handle) override { return inner_.CloseHandle(handle); }
  bool CopyFileA(const char* from, const char* to, bool failIfExists) override {
    return inner_.CopyFileA(from, to, failIfExists);
  }
  bool CreateDirectoryA(const char* path) override { return inner_.CreateDirectoryA(path); }
  bool DeleteFileA(const char* path) override { return inner_.DeleteFileA(path); }
  HostHandle FindFirstFileA(const char* pattern, FindData* data) override;
  bool FindNextFileA(HostHandle search, FindData* data) override { return inner_.FindNextFileA(search, data); }
  bool FindClose(HostHandle search) override { return inner_.FindClose(search); }
  HostHandle CreateEventA(bool manualReset, bool initialState, const char* name) override {
    return inner_.CreateEventA(manualReset, initialState, name);
  }
  bool SetEvent(HostHandle event) override;
  bool ResetEvent(HostHandle event) override;
  uint32_t WaitForSingleObject(HostHandle object, uint32_t milliseconds) override;
  HostHandle BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) override;
  std::string AnsiToUtf8(std::string_view ansi) override { return inner_.AnsiToUtf8(ansi); }

 private:
  HostServices& inner_;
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
