#pragma once
// The game's install log "Setup.log": one line appended for each file the
// update creates, when the log exists. The log itself is never created.

#include <string>

extern const std::string g_strSetupLogName;

// Appends "F", a tab, destinationPath and CR LF to installFolder + "Setup.log".
// True when the log exists (could be opened for reading), whether or not the
// line could be appended; false when it could not, and then nothing is written.
// A log that exists but takes no line (it cannot be opened for appending, or
// the write fails, which leaves the log as it was) is told to the run's
// notes, if any listen (engine/run_notes.h); the dialog shows nothing.
bool AppendSetupLog(const char* destinationPath, const char* installFolder);
