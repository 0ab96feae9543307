#pragma once
// Run notes that keep what they are told, for tests of the checks and the
// install log. Thread-safe: the worker may run on a thread of its own.

#include <mutex>
#include <string>
#include <vector>

#include "engine/run_notes.h"

namespace mirelune::testing {

struct UnrecordedFile {
  std::string logPath;
  std::string destinationPath;
  uint32_t error = 0;
};

class RecordingRunNotes final : public RunNotes {
 public:
  void CheckRefused(const CheckResult& result, const std::string& folder) override {
    std::lock_guard lock(mutex_);
    refusals_.push_back(result);
    folders_.push_back(folder);
  }
  void InstallLogNotWritten(const std::string& logPath, const std::string& destinationPath,
                            uint32_t error) override {
    std::lock_guard lock(mutex_);
    unrecorded_.push_back({logPath, destinationPath, error});
  }

  std::vector<CheckResult> Refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
  }
  std::vector<UnrecordedFile> Unrecorded() const {
    std::lock_guard lock(mutex_);
    return unrecorded_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CheckResult> refusals_;
  std::vector<std::string> folders_;
  std::vector<UnrecordedFile> unrecorded_;
};

}  // namespace mirelune::testing
