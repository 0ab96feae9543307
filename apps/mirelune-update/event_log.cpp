/*
 * Writes the run's events to a file as JSON, one object a line. Each public method builds its
 * object from its arguments, Dump turns it into a single line, and Write appends that line under
 * the mutex. The ordered JSON type keeps the keys in the order in which they are assigned, so that
 * order is also the order in the file.
 */
#include "apps/mirelune-update/event_log.h"

#include <nlohmann/json.hpp>

#include "apps/mirelune-update/answers.h"
#include "apps/mirelune-update/recovery_text.h"
#include "engine/journal_recovery.h"
#include "host/host_services.h"
#include "engine/update_plan.h"

namespace mirelune::cli {

namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& object) {
  // Paths shown for display may carry bytes that are not UTF-8; they are
  // replaced instead of ending the run.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

EventLog::EventLog(std::FILE* file) : file_(file) {}

EventLog::~EventLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void EventLog::Write(const std::string& line) {
  // Text, line end and flush share one lock, so events from different threads cannot mix within a
  // line.
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  std::fputs(line.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

void EventLog::Box(const std::string& caption, const std::string& text, uint32_t type, int answer) {
  Json event;
  event["event"] = "box";
  event["caption"] = caption;
  event["text"] = text;
  event["type"] = type;
  // AnswerName gives "cancel" for every value other than OK and Retry.
  event["answer"] = AnswerName(answer);
  Write(Dump(event));
}

void EventLog::Progress(int position) {
  Json event;
  event["event"] = "progress";
  event["position"] = position;
  Write(Dump(event));
}

void EventLog::Plan(const PlanStep& step, const std::string& target, const std::string& source,
                    const std::string& entry, const std::string& errorText) {
  Json event;
  event["event"] = "plan";
  event["row"] = step.row + 1;
  // Made a string because a bare char would be stored as a number: 'C' would appear as 67.
  event["letter"] = std::string(1, step.letter);
  event["action"] = PlannedActionName(step.action);
  event["target"] = target;
  if (step.letter == 'C' || step.letter == 'R' || step.letter == 'I') {
    event["source"] = source;
    event["from_pack"] = step.fromPack;
    event["size"] = step.size;
  }
  if (step.letter == 'I') event["entry"] = entry;
  if (step.action == PlannedAction::kWouldFail) {
    event["error"] = step.error;
    event["error_text"] = errorText;
  }
  Write(Dump(event));
}

void EventLog::Warning(const std::string& text, const std::string& file, const std::string& log, uint32_t error) {
  Json event;
  event["event"] = "warning";
  event["text"] = text;
  event["file"] = file;
  event["log"] = log;
  event["error"] = error;
  Write(Dump(event));
}

void EventLog::Journal(const RecoveryReport& report, int recovered) {
  HostServices& host = Host();
  Json event;
  event["event"] = "journal";
  event["path"] = host.AnsiToUtf8(report.journalPath);
  event["found"] = JournalFoundName(report.found);
  // 1 gives true and 0 gives false; a negative value leaves the key out.
  if (recovered >= 0) event["recovered"] = recovered == 1;
  // Created as an array, so that a report without archives gives [] and not null.
  Json archives = Json::array();
  for (const ArchiveRecovery& archive : report.archives) {
    Json item;
    item["path"] = host.AnsiToUtf8(archive.path);
    item["finding"] = ArchiveFindingName(archive.finding);
    item["stretches"] = archive.stretchesBack;
    item["length"] = archive.length;
    item["recorded_length"] = archive.recordedLength;
    archives.push_back(item);
  }
  event["archives"] = archives;
  // The "log" key is present only when the report has a log part.
  if (report.hasLog) {
    Json log;
    log["path"] = host.AnsiToUtf8(report.log.path);
    log["finding"] = LogFindingName(report.log.finding);
    log["cut"] = report.log.cutBytes;
    Json lines = Json::array();
    for (const std::string& line : report.log.lines) lines.push_back(host.AnsiToUtf8(line));
    log["lines"] = lines;
    event["log"] = log;
  }
  Write(Dump(event));
}

}  // namespace mirelune::cli
