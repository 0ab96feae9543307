#pragma once
// The events file of --events: one JSON object a line, written as things
// happen and flushed at once, so a script may follow it while the run goes on.
//
//   {"event":"box","caption":"…","text":"…","type":48,"answer":"ok"}
//   {"event":"progress","position":1250}
//   {"event":"plan","row":3,"letter":"C","action":"create","target":"…",…}   (--check)
//   {"event":"warning","text":"…","file":"…","log":"…","error":112}
//   {"event":"journal","path":"…","found":"open","recovered":true,"archives":[{"path":"…",
//    "finding":"restore","stretches":1,"length":…,"recorded_length":…}],"log":{"path":"…",
//    "finding":"restore","cut":0,"lines":["…"]}}     (--check: "recovered" is absent)
//
// Texts are UTF-8; bytes that are not valid UTF-8 become U+FFFD.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace mirelune {
struct PlanStep;
struct RecoveryReport;
}

namespace mirelune::cli {

class EventLog {
 public:
  // Takes ownership of an open file (closed by the destructor).
  explicit EventLog(std::FILE* file);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Every message box, once it has its answer (IDOK, IDCANCEL or IDRETRY).
  void Box(const std::string& caption, const std::string& text, uint32_t type, int answer);
  // Every position the progress bar is set to.
  void Progress(int position);
  // One planned row of --check; the paths already in UTF-8 for display.
  void Plan(const PlanStep& step, const std::string& target, const std::string& source,
            const std::string& entry, const std::string& errorText);
  // Something went wrong that does not change the run's outcome: a created
  // file (UTF-8) that the install log (UTF-8) could not record, with the
  // system's code.
  void Warning(const std::string& text, const std::string& file, const std::string& log, uint32_t error);
  // The journal of an earlier run and what was done with it (recovered:
  // 1 done, 0 given up, -1 only looked at by --check).
  void Journal(const RecoveryReport& report, int recovered);

 private:
  void Write(const std::string& line);

  std::mutex mutex_;
  std::FILE* file_;
};

}  // namespace mirelune::cli
