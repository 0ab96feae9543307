#pragma once
// What an update run can tell besides its message boxes: which row a check
// refused and why, and a created file that the install log could not record.
// The Windows dialog listens to none of it, so its boxes stay exactly what
// the user sees; the terminal front end prints these notes and writes them
// to its events file.
//
// The notes are given on the worker's thread, before the box that follows
// them; a listener is installed before the run starts and stays until the
// run has ended.

#include <cstdint>
#include <string>

#include "engine/update_checks.h"

namespace mirelune {

struct RecoveryReport;

class RunNotes {
 public:
  virtual ~RunNotes() = default;

  // A checking pass refused a row; the run aborts next. folder is the
  // install folder text of the run (ANSI).
  virtual void CheckRefused(const CheckResult& result, const std::string& folder) = 0;
  // The line for destinationPath could not be appended to the existing
  // install log at logPath (both ANSI); error is the system's code. The file
  // stays created and counted.
  virtual void InstallLogNotWritten(const std::string& logPath, const std::string& destinationPath,
                                    uint32_t error) = 0;
  // The run found the journal of an earlier run in the install folder, and
  // did what the report says (engine/journal_recovery.h) before anything
  // else; recovered is false when it could not finish (the run then aborts).
  virtual void JournalFound(const RecoveryReport& /*report*/, bool /*recovered*/) {}
};

// The installed listener, or null when nobody listens (the Windows dialog).
RunNotes* InstalledRunNotes();
void SetRunNotes(RunNotes* notes);

// Installs a listener for the lifetime of the object, then puts back
// whatever was installed before.
class ScopedRunNotes {
 public:
  explicit ScopedRunNotes(RunNotes& notes) : previous_(InstalledRunNotes()) { SetRunNotes(&notes); }
  ~ScopedRunNotes() { SetRunNotes(previous_); }
  ScopedRunNotes(const ScopedRunNotes&) = delete;
  ScopedRunNotes& operator=(const ScopedRunNotes&) = delete;

 private:
  RunNotes* previous_;
};

}  // namespace mirelune
