/*
 * Words what was found of an interrupted run, and what is or would be put back. DescribeRecovery
 * starts from the state of the journal: only an open one leads on to a line for each archive and,
 * if there is one, the install log. The flag done passes through to those lines and selects
 * between a report of work finished and a preview. The functions only describe a RecoveryReport
 * and change no files; the three name functions give short fixed words for the same findings.
 */
#include "apps/mirelune-update/recovery_text.h"

#include "host/host_services.h"

namespace mirelune::cli {

namespace {

std::string Utf8(const std::string& ansi) { return Host().AnsiToUtf8(ansi); }

// Only exactly 1 takes the singular, so 0 gives "0 bytes".
std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The findings fall into three groups: nothing to do, something to put back, and left alone. Each
// line names the reason, so the user can see why an archive was not restored.
std::string ArchiveLine(const ArchiveRecovery& archive, bool done) {
  const std::string head = "  " + Utf8(archive.path) + ": ";
  switch (archive.finding) {
    case ArchiveFinding::kAsRecorded:
      return head + "as it was before the interrupted run; nothing to put back";
    // Two stretches, a length of 1200 and a recorded length of 1000 give "2 stretches of 8 bytes
    // and the 200 bytes it appended to put back: back to its 1000 bytes as before the run".
    case ArchiveFinding::kRestore: {
      std::string what;
      if (archive.stretchesBack > 0) what = Count(archive.stretchesBack, "stretch", "stretches") + " of 8 bytes";
      // The subtraction is made only when the file is longer than recorded, so the number of
      // appended bytes is at least 1.
      if (archive.length > archive.recordedLength) {
        if (!what.empty()) what += " and ";
        what += "the " + Count(archive.length - archive.recordedLength, "byte", "bytes") + " it appended";
      }
      return head + what + (done ? " put back: " : " to put back: ") + "back to its " +
             Count(archive.recordedLength, "byte", "bytes") + " as before the run";
    }
    case ArchiveFinding::kReleased:
      return head + "left alone: the interrupted run rewrote it whole; the list's rows write it again";
    case ArchiveFinding::kMissing:
      return head + "left alone: the file is gone";
    case ArchiveFinding::kShorter:
      return head + "left alone: it is shorter than recorded (" + std::to_string(archive.length) + " of " +
             Count(archive.recordedLength, "byte", "bytes") + "): someone else has changed it since";
    case ArchiveFinding::kHeaderChanged:
      return head + "left alone: its header differs from the recorded one: someone else has changed it since";
    case ArchiveFinding::kIndexChanged:
      return head + "left alone: its index differs from the recorded one: someone else has changed it since";
  }
  // Reached only by a value outside the cases above; the path alone is then shown.
  return head;
}

std::string LogLine(const LogRecovery& log, bool done) {
  const std::string head = "  " + Utf8(log.path) + ": ";
  switch (log.finding) {
    case LogFinding::kAsRecorded:
      return head + "complete; nothing to add";
    case LogFinding::kRestore: {
      std::string line = head;
      // Bytes past the recorded end are mentioned only if there are some. With 12 of them and 3
      // lines the preview reads "12 bytes after its recorded end replaced; 3 lines to follow its
      // recorded bytes", and then the reason.
      if (log.cutBytes > 0) line += Count(log.cutBytes, "byte", "bytes") + " after its recorded end replaced; ";
      return line + Count(log.lines.size(), "line", "lines") + (done ? " now follow" : " to follow") +
             " its recorded bytes, one for each file the interrupted run created";
    }
    case LogFinding::kReleased:
      return head + "left alone: the interrupted run rewrote it whole";
    case LogFinding::kMissing:
      return head + "left alone: the install log is gone";
    case LogFinding::kChanged:
      return head + "left alone: its recorded bytes have changed since: someone else has written it";
  }
  return head;
}

}  // namespace

std::vector<std::string> DescribeRecovery(const RecoveryReport& report, bool done) {
  const std::string journal = Utf8(report.journalPath);
  std::vector<std::string> lines;
  switch (report.found) {
    case JournalFound::kNone:
      // An empty result means there is nothing to tell, so a caller can print the lines without a
      // special case.
      return lines;
    case JournalFound::kForeign:
      lines.push_back("The install folder holds " + journal +
                      ", which is not a journal of this program: it is left alone, and no update writes "
                      "anything while it stands there.");
      return lines;
    // This state and the finished one both have nothing to put back, but the journal itself still
    // goes; done decides whether its removal is told as past or as conditional.
    case JournalFound::kIncomplete:
      lines.push_back("An interrupted run left its journal " + journal +
                      " unfinished, before its first change: nothing to put back; the journal " +
                      (done ? "was removed." : "would be removed."));
      return lines;
    case JournalFound::kFinished:
      lines.push_back("A run that ended left its journal " + journal + " behind: nothing to put back; the journal " +
                      (done ? "was removed." : "would be removed."));
      return lines;
    // The one state that goes on below; the others have returned by now, so the archives and the
    // log are not looked at for them.
    case JournalFound::kOpen:
      break;
  }
  lines.push_back(std::string(done ? "An interrupted run left its journal " + journal +
                                         "; before anything else this run put back what it had changed:"
                                   : "An interrupted run left its journal " + journal +
                                         "; before anything else the run would put back what it had changed:"));
  for (const ArchiveRecovery& archive : report.archives) lines.push_back(ArchiveLine(archive, done));
  // The flag is tested first because a report without a log still has a log member, whose contents
  // would otherwise be described as a finding.
  if (report.hasLog) lines.push_back(LogLine(report.log, done));
  return lines;
}

// Returns string literals, so the caller may keep the pointer and must not free it. The same holds
// for the two functions below.
const char* JournalFoundName(JournalFound found) {
  switch (found) {
    case JournalFound::kNone: return "none";
    case JournalFound::kForeign: return "foreign";
    case JournalFound::kIncomplete: return "incomplete";
    case JournalFound::kFinished: return "finished";
    case JournalFound::kOpen: return "open";
  }
  // A value outside the list is named like a missing journal, while the two functions below return
  // an empty text for theirs.
  return "none";
}

// One distinct word for each finding, with hyphens for spaces; unlike the sentences above it does
// not depend on done or on any count.
const char* ArchiveFindingName(ArchiveFinding finding) {
  switch (finding) {
    case ArchiveFinding::kAsRecorded: return "as-recorded";
    case ArchiveFinding::kRestore: return "restore";
    case ArchiveFinding::kReleased: return "released";
    case ArchiveFinding::kMissing: return "missing";
    case ArchiveFinding::kShorter: return "shorter";
    case ArchiveFinding::kHeaderChanged: return "header-changed";
    case ArchiveFinding::kIndexChanged: return "index-changed";
  }
  return "";
}

// Shares "as-recorded", "restore", "released" and "missing" with the archive names, so the word
// alone does not tell whether an archive or the log is meant.
const char* LogFindingName(LogFinding finding) {
  switch (finding) {
    case LogFinding::kAsRecorded: return "as-recorded";
    case LogFinding::kRestore: return "restore";
    case LogFinding::kReleased: return "released";
    case LogFinding::kMissing: return "missing";
    case LogFinding::kChanged: return "changed";
  }
  return "";
}

}  // namespace mirelune::cli
