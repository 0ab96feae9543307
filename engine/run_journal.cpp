#include "engine/run_journal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "archive/archive_errors.h"
#include "archive/pack_index_cache.h"
#include "archive/parsed_index.h"
#include "engine/archive_write_order.h"
#include "engine/install_log.h"
#include "engine/text_file.h"
#include "engine/journal_records.h"
#include "engine/list_walk.h"
#include "engine/run_pack_indexes.h"
#include "engine/update_list.h"
#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune {

namespace w = win32;
using archive::LastErrorOr;
using journal::FoldedPath;

namespace {

std::atomic<RunJournal*> g_installed{nullptr};

// The run's index cache; a journal used outside a run reads its own.
archive::PackIndexCache& Indexes() {
  if (archive::PackIndexCache* cache = RunPackIndexes()) return *cache;
  static archive::PackIndexCache own;
  return own;
}

}  // namespace

RunJournal::RunJournal(std::string folder)
    : folder_(std::move(folder)), path_(folder_ + journal::kJournalName) {}

RunJournal::Archive* RunJournal::Find(const std::string& path) {
  auto found = archives_.find(FoldedPath(path));
  return found == archives_.end() ? nullptr : &found->second;
}

std::vector<std::string> RunJournal::EntryNamesFor(const std::string& archivePath) const {
  const std::string folded = FoldedPath(archivePath);
  std::vector<std::string> names;
  for (const WalkedRow& walked : UpdateListWalk()) {
    const UpdateCommand& row = *walked.command;
    if (row.chLetter == 'I' && FoldedPath(folder_ + row.strField1) == folded) names.push_back(row.strField3);
  }
  return names;
}

void RunJournal::Wrote(const std::string& path) {
  if (writtenFolded_.emplace(FoldedPath(path), true).second) written_.push_back(path);
}

uint32_t RunJournal::Start() {
  if (started_) return w::kErrorSuccess;
  archives_.clear();
  log_.reset();
  createdFolded_.clear();
  std::string bytes = journal::EncodeSignature();
  std::string records;
  uint32_t count = 1;

  // Every destination archive of the list, as it stands before the first
  // write; one that cannot be read as an archive is never written by an I
  // row (the insertion refuses it first).
  std::vector<std::string> copyDestinations;
  for (const WalkedRow& walked : UpdateListWalk()) {
    const UpdateCommand& row = *walked.command;
    const std::string destination = folder_ + row.strField1;
    if (row.chLetter == 'C') copyDestinations.push_back(destination);
    if (row.chLetter != 'I' || Find(destination) != nullptr) continue;
    journal::ArchiveRecord record;
    if (journal::RecordArchive(destination, EntryNamesFor(destination), Indexes(), record) != w::kErrorSuccess) {
      continue;
    }
    records += journal::EncodeArchive(record);
    ++count;
    archives_[FoldedPath(destination)].record = std::move(record);
  }
  journal::LogRecord log;
  bool hasLog = false;
  if (uint32_t error = journal::RecordInstallLog(folder_ + g_strSetupLogName, copyDestinations, log, &hasLog)) {
    return error;
  }
  if (hasLog) {
    records += journal::EncodeLog(log);
    ++count;
    log_ = std::move(log);
    for (const std::string& created : log_->created) createdFolded_.insert(FoldedPath(created));
  }
  bytes += journal::EncodeBegin(count, folder_);
  bytes += records;
  if (!Host().WriteDurably(path_.c_str(), w::kCreateNew, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    return LastErrorOr(w::kErrorIoDevice);
  }
  started_ = true;
  flushed_ = false;
  return w::kErrorSuccess;
}

uint32_t RunJournal::Append(const std::string& record) {
  if (!Host().WriteDurably(path_.c_str(), w::kOpenExisting, record.data(), static_cast<uint32_t>(record.size()))) {
    return LastErrorOr(w::kErrorIoDevice);
  }
  return w::kErrorSuccess;
}

uint32_t RunJournal::BeforeFileWrite(const char* path) {
  // The journal is the run's own: no row writes over it.
  if (journal::SamePath(path, path_)) return w::kErrorSharingViolation;
  if (uint32_t error = Start()) return error;
  // A file written whole is no longer the archive its record describes:
  // putting stretches back into it would spoil it.
  if (Archive* archive = Find(path); archive != nullptr && !archive->released) {
    if (uint32_t error = Append(journal::EncodeReleased(path))) return error;
    archive->released = true;
  }
  if (log_ && !logReleased_ && journal::SamePath(path, log_->path)) {
    if (uint32_t error = Append(journal::EncodeReleased(path))) return error;
    logReleased_ = true;
  }
  Wrote(path);
  if (log_ && createdFolded_.count(FoldedPath(path)) != 0) Wrote(log_->path);
  return w::kErrorSuccess;
}

uint32_t RunJournal::BeforeArchiveWrite(const char* path) {
  if (uint32_t error = Start()) return error;
  Archive* archive = Find(path);
  if (archive != nullptr && !archive->released) {
    if (archive->written) {
      Wrote(path);
      return w::kErrorSuccess;
    }
    // Its first write: still as recorded, unless someone else has changed
    // it since the journal was written.
    std::shared_ptr<archive::ParsedIndex> index;
    if (Indexes().Acquire(path, index) == w::kErrorSuccess &&
        static_cast<uint64_t>(index->fileLength) == archive->record.length &&
        memcmp(&index->header, archive->record.header.data(), archive->record.header.size()) == 0) {
      archive->written = true;
      Wrote(path);
      return w::kErrorSuccess;
    }
  }
  if (uint32_t error = RecordAfresh(path)) return error;
  Wrote(path);
  return w::kErrorSuccess;
}

uint32_t RunJournal::RecordAfresh(const std::string& path) {
  // What it holds now may be this run's own unflushed writes (a copy row
  // that wrote it whole, or in-place writes still held): the recorded state
  // must be on the disk before anything is put back to it.
  if (uint32_t error = SettleArchiveWrites(nullptr)) return error;
  size_t failed = 0;
  if (!Host().FlushToDisk({path}, &failed)) return LastErrorOr(w::kErrorIoDevice);
  journal::ArchiveRecord record;
  if (uint32_t error = journal::RecordArchive(path, EntryNamesFor(path), Indexes(), record)) return error;
  if (uint32_t error = Append(journal::EncodeArchive(record))) return error;
  Archive& archive = archives_[FoldedPath(path)];
  archive.record = std::move(record);
  archive.released = false;
  archive.written = true;
  return w::kErrorSuccess;
}

void RunJournal::CompleteInstallLog() {
  // A line whose append failed (the design lets a created file go unlisted
  // then, and says nothing in the dialog) gets a second chance here: once the
  // journal is gone, no later run could tell that the file is the update's.
  if (!log_ || logReleased_ || log_->created.empty()) return;
  std::string bytes;
  if (journal::ReadWholeFile(log_->path, bytes) != w::kErrorSuccess) return;
  const std::string_view appended = std::string_view(bytes).substr(std::min<size_t>(bytes.size(), log_->AppendsFrom()));
  // Every path that follows an "F\t" up to a line end in what the run
  // appended: one pass over it, where searching it for each created file
  // made the end of a run quadratic in the files it created.
  std::unordered_set<std::string_view> listed;
  for (size_t mark = appended.find("F\t"); mark != std::string_view::npos; mark = appended.find("F\t", mark + 1)) {
    const size_t end = appended.find("\r\n", mark + 2);
    if (end == std::string_view::npos) break;
    listed.insert(appended.substr(mark + 2, end - mark - 2));
  }
  for (const std::string& path : log_->created) {
    if (listed.count(path) != 0) continue;
    bool exists = false;
    if (journal::FileExists(path, &exists) != w::kErrorSuccess || !exists) continue;
    // As the copy row appends it; a failure was told the first time.
    TextFileAppender log;
    if (!log.Open(log_->path.c_str())) return;
    const std::string line = "F\t" + path + "\n";
    log.Write(line.data(), static_cast<uint32_t>(line.size()));
  }
}

uint32_t RunJournal::Finish(std::string* failedPath) {
  if (!started_) return w::kErrorSuccess;
  if (!flushed_) {
    CompleteInstallLog();
    size_t failed = 0;
    if (!Host().FlushToDisk(written_, &failed)) {
      const uint32_t error = LastErrorOr(w::kErrorIoDevice);
      if (failedPath != nullptr) *failedPath = failed < written_.size() ? written_[failed] : path_;
      return error;
    }
    flushed_ = true;
  }
  const std::string end = journal::EncodeEnd();
  if (uint32_t error = Append(end)) {
    if (failedPath != nullptr) *failedPath = path_;
    return error;
  }
  started_ = false;
  // A finished journal that stays (the removal failed, or a power cut took
  // it back) is removed by the next run without further ado.
  Host().DeleteFileA(path_.c_str());
  return w::kErrorSuccess;
}

RunJournal* InstalledRunJournal() { return g_installed.load(); }

ScopedRunJournal::ScopedRunJournal(RunJournal& journal) { g_installed = &journal; }
ScopedRunJournal::~ScopedRunJournal() { g_installed = nullptr; }

uint32_t JournalBeforeFileWrite(const char* path) {
  RunJournal* journal = InstalledRunJournal();
  return journal == nullptr ? 0 : journal->BeforeFileWrite(path);
}

uint32_t JournalBeforeArchiveWrite(const char* archivePath) {
  RunJournal* journal = InstalledRunJournal();
  return journal == nullptr ? 0 : journal->BeforeArchiveWrite(archivePath);
}

}  // namespace mirelune
