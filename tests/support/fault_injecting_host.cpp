/*
 * Counts the calls of each kind it overrides and compares the number with plans the test has set,
 * then either answers with the planned fault or forwards to the inner host. Plans hold absolute
 * call numbers, worked out when they are added. One mutex guards plans and counters, and it is
 * released before the inner host is called, so a slow inner call does not hold up other threads.
 */
#include "tests/support/fault_injecting_host.h"

#include <algorithm>

#include "host/win32_constants.h"

namespace mirelune::testing {

FaultInjectingHost::FaultInjectingHost(HostServices& inner) : ForwardingHost(inner) {}

void FaultInjectingHost::FailWrite(int nth, WriteFault kind, uint32_t bytes, uint32_t error) {
  std::lock_guard lock(mutex_);
  // nth is relative to now and stored as an absolute number: after 3 writes, nth 2 becomes call 5.
  // It must be at least 1, or a single-call plan names a call already past.
  writePlans_.push_back({writeCalls_ + nth, false, kind, bytes, error});
}

void FaultInjectingHost::FailWritesFrom(int nth, WriteFault kind, uint32_t bytes, uint32_t error) {
  std::lock_guard lock(mutex_);
  writePlans_.push_back({writeCalls_ + nth, true, kind, bytes, error});
}

void FaultInjectingHost::FailOpen(int nth, uint32_t error) {
  std::lock_guard lock(mutex_);
  // nth must be at least 1 here as well, since a stored 0 marks a plan matched by name, and an
  // empty fragment is found in every path.
  openPlans_.push_back({openCalls_ + nth, {}, error});
}

void FaultInjectingHost::FailOpensOf(const std::string& fragment, uint32_t error) {
  std::lock_guard lock(mutex_);
  openPlans_.push_back({0, fragment, error});
}

void FaultInjectingHost::FailRead(int nth, uint32_t error) {
  std::lock_guard lock(mutex_);
  readPlans_.push_back({readCalls_ + nth, error});
}

void FaultInjectingHost::FailBeginThread(int nth, uint32_t error) {
  std::lock_guard lock(mutex_);
  threadPlans_.push_back({beginThreadCalls_ + nth, error});
}

void FaultInjectingHost::FailFlush(int nth, uint32_t error) {
  std::lock_guard lock(mutex_);
  flushPlans_.push_back({flushCalls_ + nth, error});
}

void FaultInjectingHost::FailMove(int nth, uint32_t error) {
  std::lock_guard lock(mutex_);
  movePlans_.push_back({moveCalls_ + nth, error});
}

// The counters keep running, which does no harm to later plans because they start from the current
// count.
void FaultInjectingHost::ClearFaults() {
  std::lock_guard lock(mutex_);
  writePlans_.clear();
  openPlans_.clear();
  readPlans_.clear();
  threadPlans_.clear();
  flushPlans_.clear();
  movePlans_.clear();
}

// Like the other counters, this includes the calls that were made to fail.
int FaultInjectingHost::MoveCalls() const {
  std::lock_guard lock(mutex_);
  return moveCalls_;
}

int FaultInjectingHost::WriteCalls() const {
  std::lock_guard lock(mutex_);
  return writeCalls_;
}

int FaultInjectingHost::OpenCalls() const {
  std::lock_guard lock(mutex_);
  return openCalls_;
}

int FaultInjectingHost::ReadCalls() const {
  std::lock_guard lock(mutex_);
  return readCalls_;
}

int FaultInjectingHost::BeginThreadCalls() const {
  std::lock_guard lock(mutex_);
  return beginThreadCalls_;
}

HostHandle FaultInjectingHost::CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                                           uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  uint32_t error = 0;
  {
    std::lock_guard lock(mutex_);
    int call = ++openCalls_;
    for (const OpenPlan& plan : openPlans_) {
      bool byCount = plan.nth != 0 && plan.nth == call;
      bool byName = plan.nth == 0 && std::string(path).find(plan.fragment) != std::string::npos;
      if (byCount || byName) {
        error = plan.error;
        // The first matching plan in the order added wins. An error of 0 is taken as no fault, so
        // such a plan lets the open through.
        break;
      }
    }
  }
  if (error != 0) {
    inner().SetLastError(error);
    return InvalidHandle();
  }
  return inner().CreateFileA(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

// Shared by reads, flushes, moves and thread starts. If several plans name the same call, the last
// one added wins, unlike opens and writes, where the first does.
uint32_t FaultInjectingHost::CountCall(int& calls, const std::vector<CallPlan>& plans) {
  std::lock_guard lock(mutex_);
  const int call = ++calls;
  uint32_t error = 0;
  for (const CallPlan& plan : plans) {
    if (plan.nth == call) error = plan.error;
  }
  return error;
}

bool FaultInjectingHost::ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) {
  const uint32_t error = CountCall(readCalls_, readPlans_);
  if (error == 0) return inner().ReadFile(file, buffer, count, bytesRead);
  if (bytesRead != nullptr) *bytesRead = 0;
  inner().SetLastError(error);
  return false;
}

bool FaultInjectingHost::WriteFile(HostHandle file, const void* buffer, uint32_t count,
                                   uint32_t* bytesWritten) {
  const WritePlan* fault = nullptr;
  WritePlan copy{};
  {
    std::lock_guard lock(mutex_);
    int call = ++writeCalls_;
    auto found = std::find_if(writePlans_.begin(), writePlans_.end(), [call](const WritePlan& plan) {
      return plan.repeat ? call >= plan.nth : call == plan.nth;
    });
    if (found != writePlans_.end()) {
      // Copied while locked, because another thread may add or clear plans once the lock is gone
      // and leave a pointer into the vector dangling.
      copy = *found;
      fault = &copy;
    }
  }
  if (fault == nullptr) return inner().WriteFile(file, buffer, count, bytesWritten);

  // A fault may allow more than the call asks for; the clamp keeps the inner write within the
  // caller's buffer.
  uint32_t allowed = std::min(fault->bytes, count);
  uint32_t done = 0;
  switch (fault->kind) {
    case WriteFault::kFail:
      if (bytesWritten != nullptr) *bytesWritten = 0;
      inner().SetLastError(fault->error != 0 ? fault->error : win32::kErrorIoDevice);
      return false;
    case WriteFault::kShort:
      // The allowed part really is written through the inner host. If that write fails, 0 bytes
      // are reported, still with success.
      if (allowed > 0 && !inner().WriteFile(file, buffer, allowed, &done)) done = 0;
      if (bytesWritten != nullptr) *bytesWritten = done;
      return true;
    case WriteFault::kDiskFull:
      if (allowed > 0 && !inner().WriteFile(file, buffer, allowed, &done)) done = 0;
      if (bytesWritten != nullptr) *bytesWritten = done;
      // Set after the partial write, which could otherwise replace the code the caller should see.
      inner().SetLastError(fault->error != 0 ? fault->error : win32::kErrorDiskFull);
      return false;
  }
  return false;
}

bool FaultInjectingHost::FlushFileBuffers(HostHandle file) {
  const uint32_t error = CountCall(flushCalls_, flushPlans_);
  if (error == 0) return inner().FlushFileBuffers(file);
  inner().SetLastError(error);
  return false;
}

bool FaultInjectingHost::MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) {
  const uint32_t error = CountCall(moveCalls_, movePlans_);
  if (error == 0) return inner().MoveFileExA(existingPath, newPath, flags);
  inner().SetLastError(error);
  return false;
}

HostHandle FaultInjectingHost::BeginThread(ThreadProc routine, void* argument, uint32_t* threadId) {
  const uint32_t error = CountCall(beginThreadCalls_, threadPlans_);
  if (error != 0) {
    inner().SetLastError(error);
    // A failed thread start is reported as null, not as InvalidHandle() as for a failed open.
    return nullptr;
  }
  return inner().BeginThread(routine, argument, threadId);
}

}  // namespace mirelune::testing
