#pragma once
// The writing pass's journal (engine/journal_format.h has its bytes): the
// order of writes that lets the next run put back what a power cut or a crash
// left half done, at the cost of two flushes per run that writes.
//
// 1. Just before the pass's first write, the journal is written and sent to
//    the disk in one go: every destination archive of the list as it stands
//    (length, header, and the original bytes of each record that an I row may
//    redirect in place), and the install log's length with the files that
//    copy rows may create. A run that writes nothing writes no journal.
// 2. The rows write as they always have, without any flush of their own.
//    Rare writes that the first record cannot cover add a record to the
//    journal, on the disk before they begin: a copy row that rewrites a
//    recorded archive whole releases its record, and the first insertion
//    into an archive that was not recorded, or has changed since, records it
//    then (after sending the archive as it stands to the disk).
// 3. At the end of the run, however it ends, a file the run created whose
//    line the install log lacks (its append failed) gets it; everything the
//    run wrote goes to the disk in one batch; then the journal gets its end
//    record (on the disk) and is removed.
//
// The next run that finds a journal without its end record puts each
// recorded archive back to its recorded state and completes the install log
// (engine/journal_recovery.h) before it does anything else.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/journal_format.h"

namespace mirelune {

class RunJournal {
 public:
  // The run's install folder text; the journal is that text followed by
  // its name, as the install log is.
  explicit RunJournal(std::string folder);
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Just before a C or R row first writes `path` in an attempt: 0, or the code
  // of the failed journal write (the attempt then fails with it, nothing
  // written).
  uint32_t BeforeFileWrite(const char* path);
  // Just before an I row writes to the archive at `path`.
  uint32_t BeforeArchiveWrite(const char* path);

  // After the run's last write, whatever ended it: sends everything the run
  // wrote to the disk, ends the journal and removes it. 0, or the code of
  // what failed with *failedPath naming the file; called again after a
  // failure, it picks up where it stopped.
  uint32_t Finish(std::string* failedPath);

  const std::string& Path() const { return path_; }
  // Whether the journal has been written (and not yet finished).
  bool Open() const { return started_; }

 private:
  struct Archive {
    journal::ArchiveRecord record;
    bool released = false;
    bool written = false;  // the run has written it since it was recorded
  };

  uint32_t Start();
  uint32_t Append(const std::string& record);
  uint32_t RecordAfresh(const std::string& path);
  void CompleteInstallLog();
  Archive* Find(const std::string& path);
  std::vector<std::string> EntryNamesFor(const std::string& archivePath) const;
  void Wrote(const std::string& path);

  std::string folder_;
  std::string path_;
  bool started_ = false;
  bool flushed_ = false;
  std::map<std::string, Archive> archives_;  // by folded path
  std::optional<journal::LogRecord> log_;
  std::unordered_set<std::string> createdFolded_;  // log_->created, folded: a lookup per file written
  bool logReleased_ = false;
  std::vector<std::string> written_;
  std::map<std::string, bool> writtenFolded_;
};

// The journal of the writing pass in progress, or null.
RunJournal* InstalledRunJournal();

// Makes a journal the run's for the lifetime of the object.
class ScopedRunJournal {
 public:
  explicit ScopedRunJournal(RunJournal& journal);
  ~ScopedRunJournal();
  ScopedRunJournal(const ScopedRunJournal&) = delete;
  ScopedRunJournal& operator=(const ScopedRunJournal&) = delete;
};

// The write actions' hooks: what the installed journal says, 0 without one
// (the actions used outside a run).
uint32_t JournalBeforeFileWrite(const char* path);
uint32_t JournalBeforeArchiveWrite(const char* archivePath);

}  // namespace mirelune
