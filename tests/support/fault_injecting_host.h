#pragma once
// A host that passes every call to another one and makes chosen calls fail:
// the N-th write fails, comes up short, or reports a full disk; the N-th open
// or read fails with a chosen code. Tests use it to check that nothing is
// lost when the system lets the engine down.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "tests/support/forwarding_host.h"
#include "host/win32_constants.h"

namespace mirelune::testing {

enum class WriteFault {
  kFail,      // writes nothing, returns false with the fault's error code
  kShort,     // writes `bytes` bytes, reports them and success, code untouched
  kDiskFull,  // writes `bytes` bytes, reports them, returns false with ERROR_DISK_FULL
};

class FaultInjectingHost final : public ForwardingHost {
 public:
  explicit FaultInjectingHost(HostServices& inner);

  // The nth WriteFile call from now on (1 = the next one) misbehaves.
  void FailWrite(int nth, WriteFault kind, uint32_t bytes = 0, uint32_t error = 0);
  // Every WriteFile call from the nth on misbehaves.
  void FailWritesFrom(int nth, WriteFault kind, uint32_t bytes = 0, uint32_t error = 0);
  // The nth CreateFileA call from now on fails with error.
  void FailOpen(int nth, uint32_t error);
  // Every CreateFileA whose path contains `fragment` fails with error.
  void FailOpensOf(const std::string& fragment, uint32_t error);
  // The nth ReadFile call from now on reads nothing and fails with error.
  void FailRead(int nth, uint32_t error = win32::kErrorIoDevice);
  // The nth FlushFileBuffers call from now on fails with error.
  void FailFlush(int nth, uint32_t error = win32::kErrorIoDevice);
  // The nth MoveFileExA call from now on moves nothing and fails with error.
  void FailMove(int nth, uint32_t error = win32::kErrorAccessDenied);
  // The nth BeginThread call from now on starts no thread and returns null,
  // as _beginthreadex does when the system has no room for another thread.
  void FailBeginThread(int nth, uint32_t error = win32::kErrorNotEnoughMemory);
  void ClearFaults();

  int WriteCalls() const;
  int OpenCalls() const;
  int ReadCalls() const;
  int BeginThreadCalls() const;
  int MoveCalls() const;

  HostHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                         uint32_t creationDisposition, uint32_t flagsAndAttributes) override;
  bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) override;
  bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) override;
  bool FlushFileBuffers(HostHandle file) override;
  bool MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) override;
  HostHandle BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) override;

 private:
  struct WritePlan {
    int nth;
    bool repeat;
    WriteFault kind;
    uint32_t bytes;
    uint32_t error;
  };
  struct OpenPlan {
    int nth;  // 0 when matched by fragment
    std::string fragment;
    uint32_t error;
  };

  mutable std::mutex mutex_;
  int writeCalls_ = 0;
  int openCalls_ = 0;
  // The nth call of a kind fails with error.
  struct CallPlan {
    int nth;
    uint32_t error;
  };
  // Counts one call of a kind; the error its plans give it, 0 for none.
  uint32_t CountCall(int& calls, const std::vector<CallPlan>& plans);

  int readCalls_ = 0;
  std::vector<CallPlan> readPlans_;
  std::vector<WritePlan> writePlans_;
  std::vector<OpenPlan> openPlans_;
  int beginThreadCalls_ = 0;
  std::vector<CallPlan> threadPlans_;
  int flushCalls_ = 0;
  std::vector<CallPlan> flushPlans_;
  int moveCalls_ = 0;
  std::vector<CallPlan> movePlans_;
};

// Installs a host for the lifetime of the object and restores the native one.
class ScopedHost {
 public:
  explicit ScopedHost(HostServices& host) { SetHost(&host); }
  ~ScopedHost() { SetHost(nullptr); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;
};

}  // namespace mirelune::testing
