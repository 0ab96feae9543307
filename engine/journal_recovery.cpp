/*
 * Brings archives and the install log back to what a journal recorded, in two phases. Find decodes
 * the journal and has an Examine compare each file with its record; it writes nothing, and
 * InspectJournal ends there. RecoverJournal acts on the same findings: PutStretchesBack, a flush,
 * CutBack, Repair of the log, a second flush, then the end record and the removal of the journal.
 * A failure before the end record leaves the journal open, and the next call starts again from
 * Find.
 */
#include "engine/journal_recovery.h"

#include <cstring>

#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "engine/journal_format.h"
#include "engine/journal_records.h"
#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune {

namespace w = win32;
using archive::LastErrorOr;
using archive::ReadExactly;
using archive::SeekTo;
using archive::WriteExactly;

namespace {

constexpr uint32_t kRecordSize = 20;
constexpr uint64_t kIndexFields = 16;  // the header's index offset and size

uint32_t U32At(const std::array<uint8_t, 24>& header, size_t at) {
  // Little-endian: bytes 10 02 00 00 (hex) give 0x210, or 528. Each byte is widened to 32 unsigned
  // bits before its shift, so a high bit in the last byte cannot overflow a signed int.
  return uint32_t{header[at]} | uint32_t{header[at + 1]} << 8 | uint32_t{header[at + 2]} << 16 |
         uint32_t{header[at + 3]} << 24;
}

// The open of a file the recovery writes: existing only, shared with nobody.
bool OpenForRepair(CFileHandle& file, const std::string& path) {
  file.m_hFile = Host().CreateFileA(path.c_str(), w::kGenericRead | w::kGenericWrite, 0, w::kOpenExisting,
                                    file.m_dwFlagsAndAttributes);
  return file.IsOpen();
}

bool IsAbsence(uint32_t error) { return error == w::kErrorFileNotFound || error == w::kErrorPathNotFound; }

// An archive as the recovery finds it: what its record says, and its
// header and stretches as they are now.
struct ArchiveCase {
  const journal::ArchiveRecord* record = nullptr;
  ArchiveRecovery found;
  std::array<uint8_t, 24> header{};
  // Runs parallel to record->stretches, and is complete whenever the finding is kRestore: Examine
  // fills it before it can reach that finding.
  std::vector<bool> stretchDiffers;
  bool headerDiffers = false;
};

uint32_t ReadAt(CFileHandle& file, uint64_t at, void* buffer, uint32_t count) {
  if (uint32_t error = SeekTo(file, at)) return error;
  return ReadExactly(file, buffer, count, w::kErrorHandleEof);
}

// Returns a code only when a file could not be read; a mismatch is a finding, with success as the
// result. The length check comes first so that the header and index reads stay inside the file,
// and stretches are compared only once header and index have proved to be the recorded ones.
uint32_t Examine(ArchiveCase& archive) {
  const journal::ArchiveRecord& record = *archive.record;
  ArchiveRecovery& found = archive.found;
  found.path = record.path;
  found.recordedLength = record.length;
  CFileHandle file;
  if (!file.OpenForRead(record.path.c_str())) {
    const uint32_t error = LastErrorOr(w::kErrorFileNotFound);
    if (!IsAbsence(error)) return error;
    found.finding = ArchiveFinding::kMissing;
    return w::kErrorSuccess;
  }
  const int64_t length = file.GetLength();
  if (length < 0) return LastErrorOr(w::kErrorInvalidFunction);
  found.length = static_cast<uint64_t>(length);
  if (found.length < record.length || found.length < archive.header.size()) {
    found.finding = ArchiveFinding::kShorter;
    return w::kErrorSuccess;
  }
  if (uint32_t error = ReadAt(file, 0, archive.header.data(), archive.header.size())) return error;
  // Only the first 16 of the 24 bytes decide here. The index offset and size after them may differ
  // because of the interrupted run itself, and are compared below as something to put back.
  if (memcmp(archive.header.data(), record.header.data(), kIndexFields) != 0) {
    found.finding = ArchiveFinding::kHeaderChanged;
    return w::kErrorSuccess;
  }
  // The original index: never moved, and rewritten only in the stretches.
  const uint64_t indexOffset = U32At(record.header, 16);
  // A trailing part of a record is ignored: a recorded size of 50 gives 2 whole records, 40 bytes.
  const uint64_t indexBytes = uint64_t{U32At(record.header, 20) / kRecordSize} * kRecordSize;
  std::string records;
  if (indexOffset + indexBytes > record.length) {
    found.finding = ArchiveFinding::kIndexChanged;
    return w::kErrorSuccess;
  }
  records.resize(indexBytes);
  if (uint32_t error = ReadAt(file, indexOffset, records.data(), static_cast<uint32_t>(indexBytes))) return error;
  if (journal::IndexFingerprint(records, indexOffset, record.stretches) != record.fingerprint) {
    found.finding = ArchiveFinding::kIndexChanged;
    return w::kErrorSuccess;
  }
  archive.headerDiffers = memcmp(archive.header.data() + kIndexFields, record.header.data() + kIndexFields, 8) != 0;
  found.stretchesBack = archive.headerDiffers ? 1 : 0;
  for (const journal::SavedStretch& stretch : record.stretches) {
    uint8_t now[8] = {};
    if (uint32_t error = ReadAt(file, stretch.offset, now, sizeof now)) return error;
    const bool differs = memcmp(now, stretch.original.data(), sizeof now) != 0;
    archive.stretchDiffers.push_back(differs);
    if (differs) ++found.stretchesBack;
  }
  // Either reason is enough: a file of 1200 bytes recorded at 1000 is restored even when no
  // stretch differs, and then only needs the cut.
  found.finding = found.stretchesBack > 0 || found.length > record.length ? ArchiveFinding::kRestore
                                                                           : ArchiveFinding::kAsRecorded;
  return w::kErrorSuccess;
}

// Step 1: the bytes rewritten in place go back.
uint32_t PutStretchesBack(const ArchiveCase& archive) {
  const journal::ArchiveRecord& record = *archive.record;
  CFileHandle file;
  if (!OpenForRepair(file, record.path)) return LastErrorOr(w::kErrorAccessDenied);
  if (archive.headerDiffers) {
    if (uint32_t error = SeekTo(file, kIndexFields)) return error;
    if (uint32_t error = WriteExactly(file, record.header.data() + kIndexFields, 8)) return error;
  }
  for (size_t i = 0; i < record.stretches.size(); ++i) {
    if (!archive.stretchDiffers[i]) continue;
    if (uint32_t error = SeekTo(file, record.stretches[i].offset)) return error;
    if (uint32_t error = WriteExactly(file, record.stretches[i].original.data(), 8)) return error;
  }
  return w::kErrorSuccess;
}

// Step 2, once step 1 is on the disk: what the run appended goes.
uint32_t CutBack(const ArchiveCase& archive) {
  const journal::ArchiveRecord& record = *archive.record;
  CFileHandle file;
  if (!OpenForRepair(file, record.path)) return LastErrorOr(w::kErrorAccessDenied);
  // SetEndOfFile cuts at the file position, so the seek decides the new length.
  if (uint32_t error = SeekTo(file, record.length)) return error;
  if (!Host().SetEndOfFile(file.m_hFile)) return LastErrorOr(w::kErrorAccessDenied);
  return w::kErrorSuccess;
}

// The install log as the recovery finds it, and what follows its recorded
// bytes once recovered.
struct LogCase {
  const journal::LogRecord* record = nullptr;
  LogRecovery found;
  uint64_t keep = 0;   // bytes from the start that are already right
  std::string write;   // what goes after them
};

uint32_t Examine(LogCase& log, bool released) {
  const journal::LogRecord& record = *log.record;
  log.found.path = record.path;
  if (released) {
    log.found.finding = LogFinding::kReleased;
    return w::kErrorSuccess;
  }
  std::string bytes;
  if (uint32_t error = journal::ReadWholeFile(record.path, bytes)) {
    if (!IsAbsence(error)) return error;
    log.found.finding = LogFinding::kMissing;
    return w::kErrorSuccess;
  }
  const uint64_t from = record.AppendsFrom();
  // The size test guards what follows: the hash reads exactly the first from bytes, and substr
  // below would throw for a start beyond the end.
  if (bytes.size() < from || journal::Fnv1a(bytes.data(), from) != record.hash) {
    log.found.finding = LogFinding::kChanged;
    return w::kErrorSuccess;
  }
  // The lines of the files that exist now, in the order the run creates
  // them; without any, the recorded bytes themselves (a final Ctrl-Z stays).
  std::string tail;
  for (const std::string& path : record.created) {
    bool exists = false;
    if (uint32_t error = journal::FileExists(path, &exists)) return error;
    if (!exists) continue;
    log.found.lines.push_back(path);
    tail += "F\t" + path + "\r\n";
  }
  // The hash stops at from, so a recorded byte after it comes back from the record itself: with a
  // recorded length of 101 and from at 100, tail is that single byte.
  if (log.found.lines.empty() && record.length > from) tail.assign(1, static_cast<char>(record.lastByte));
  const std::string_view now = std::string_view(bytes).substr(from);
  // The longest common start of what is there and what should be there is kept. With from at 100,
  // a tail of F, tab, A, CR, LF and the same for B (10 bytes), and a file that breaks off after
  // the second F, same is 6: nothing is cut, keep is 106 and the last 4 bytes are written.
  size_t same = 0;
  while (same < now.size() && same < tail.size() && now[same] == tail[same]) ++same;
  log.found.cutBytes = now.size() - same;
  log.keep = from + same;
  log.write = tail.substr(same);
  log.found.finding =
      log.found.cutBytes > 0 || !log.write.empty() ? LogFinding::kRestore : LogFinding::kAsRecorded;
  return w::kErrorSuccess;
}

uint32_t Repair(const LogCase& log) {
  CFileHandle file;
  if (!OpenForRepair(file, log.record->path)) return LastErrorOr(w::kErrorAccessDenied);
  // The cut comes before the write, so that no old byte can remain behind a shorter new tail; the
  // file position stays at keep, where the write continues. A stop between the two leaves the kept
  // bytes intact, and the next Examine finds what is still to be written.
  if (uint32_t error = SeekTo(file, log.keep)) return error;
  if (!Host().SetEndOfFile(file.m_hFile)) return LastErrorOr(w::kErrorAccessDenied);
  return WriteExactly(file, log.write.data(), static_cast<uint32_t>(log.write.size()));
}

// Everything the recovery finds, before it writes anything.
struct Findings {
  // Owns the records that the cases below point to, so it must not be replaced or moved while they
  // are in use.
  journal::JournalContents contents;
  std::vector<ArchiveCase> archives;
  std::vector<ArchiveRecovery> released;
  bool hasLog = false;
  LogCase log;
};

uint32_t Find(const std::string& folder, RecoveryReport* report, Findings& findings, std::string* failedPath) {
  *report = RecoveryReport{};
  report->journalPath = folder + journal::kJournalName;
  std::string bytes;
  if (uint32_t error = journal::ReadWholeFile(report->journalPath, bytes)) {
    if (IsAbsence(error)) return w::kErrorSuccess;
    if (failedPath != nullptr) *failedPath = report->journalPath;
    return error;
  }
  findings.contents = journal::DecodeJournal(bytes);
  // Only an open journal leads on to the files; for the other shapes the report lists no archives
  // and no log, so ChangesFiles is false.
  switch (findings.contents.shape) {
    case journal::JournalShape::kForeign: report->found = JournalFound::kForeign; return w::kErrorSuccess;
    case journal::JournalShape::kIncomplete: report->found = JournalFound::kIncomplete; return w::kErrorSuccess;
    case journal::JournalShape::kFinished: report->found = JournalFound::kFinished; return w::kErrorSuccess;
    case journal::JournalShape::kOpen: report->found = JournalFound::kOpen; break;
  }
  for (const auto& [path, state] : findings.contents.archives) {
    // Reported but not added to findings.archives, which keeps the writing steps away from it. Its
    // lengths stay 0, as the file is not opened.
    if (state.released || !state.record) {
      ArchiveRecovery left;
      left.path = path;
      left.finding = ArchiveFinding::kReleased;
      report->archives.push_back(left);
      continue;
    }
    ArchiveCase archive;
    archive.record = &*state.record;
    if (uint32_t error = Examine(archive)) {
      if (failedPath != nullptr) *failedPath = path;
      return error;
    }
    report->archives.push_back(archive.found);
    findings.archives.push_back(std::move(archive));
  }
  if (findings.contents.log) {
    findings.hasLog = true;
    findings.log.record = &*findings.contents.log;
    if (uint32_t error = Examine(findings.log, findings.contents.logReleased)) {
      if (failedPath != nullptr) *failedPath = findings.contents.log->path;
      return error;
    }
    report->hasLog = true;
    report->log = findings.log.found;
  }
  return w::kErrorSuccess;
}

uint32_t Flush(const std::vector<std::string>& paths, std::string* failedPath) {
  size_t failed = 0;
  if (paths.empty() || Host().FlushToDisk(paths, &failed)) return w::kErrorSuccess;
  const uint32_t error = LastErrorOr(w::kErrorIoDevice);
  if (failedPath != nullptr && failed < paths.size()) *failedPath = paths[failed];
  return error;
}

uint32_t Fail(uint32_t error, const std::string& path, std::string* failedPath) {
  if (error != w::kErrorSuccess && failedPath != nullptr) *failedPath = path;
  return error;
}

}  // namespace

bool RecoveryReport::ChangesFiles() const {
  for (const ArchiveRecovery& archive : archives) {
    if (archive.finding == ArchiveFinding::kRestore) return true;
  }
  return hasLog && log.finding == LogFinding::kRestore;
}

uint32_t InspectJournal(const std::string& folder, RecoveryReport* report, std::string* failedPath) {
  Findings findings;
  return Find(folder, report, findings, failedPath);
}

uint32_t RecoverJournal(const std::string& folder, RecoveryReport* report, std::string* failedPath) {
  Findings findings;
  // A failed read of any one file ends the recovery here, before the first write to the others.
  if (uint32_t error = Find(folder, report, findings, failedPath)) return error;
  const std::string& journalPath = report->journalPath;
  switch (report->found) {
    case JournalFound::kNone:
      return w::kErrorSuccess;
    case JournalFound::kForeign:
      // Someone else's file under the journal's name: never touched, and no
      // run writes without its journal.
      return Fail(w::kErrorAlreadyExists, journalPath, failedPath);
    case JournalFound::kIncomplete:
    case JournalFound::kFinished:
      // Neither shape leaves file contents to restore, so removing the journal is the whole
      // recovery, and a failed removal is reported.
      if (!Host().DeleteFileA(journalPath.c_str())) return Fail(LastErrorOr(w::kErrorAccessDenied), journalPath, failedPath);
      return w::kErrorSuccess;
    case JournalFound::kOpen:
      break;
  }

  // Gathers the files for both flushes: the first covers the archives, the second the same
  // archives after their cuts, plus the log when it was repaired.
  std::vector<std::string> restored;
  for (const ArchiveCase& archive : findings.archives) {
    if (archive.found.finding != ArchiveFinding::kRestore) continue;
    restored.push_back(archive.record->path);
    if (archive.found.stretchesBack == 0) continue;
    if (uint32_t error = PutStretchesBack(archive)) return Fail(error, archive.record->path, failedPath);
  }
  // No archive is cut before the header and records that would name the cut
  // bytes are back on the disk.
  if (uint32_t error = Flush(restored, failedPath)) return error;
  for (const ArchiveCase& archive : findings.archives) {
    if (archive.found.finding != ArchiveFinding::kRestore || archive.found.length == archive.record->length) continue;
    if (uint32_t error = CutBack(archive)) return Fail(error, archive.record->path, failedPath);
  }
  if (findings.hasLog && findings.log.found.finding == LogFinding::kRestore) {
    if (uint32_t error = Repair(findings.log)) return Fail(error, findings.log.record->path, failedPath);
    restored.push_back(findings.log.record->path);
  }
  // Has to succeed before the end record is written: with that record in place the next run takes
  // the journal for finished and deletes it, and the original bytes it holds are gone.
  if (uint32_t error = Flush(restored, failedPath)) return error;
  const std::string end = journal::EncodeEnd();
  if (!Host().WriteDurably(journalPath.c_str(), w::kOpenExisting, end.data(), static_cast<uint32_t>(end.size()))) {
    return Fail(LastErrorOr(w::kErrorIoDevice), journalPath, failedPath);
  }
  // The result is not checked: a journal left behind now carries its end record, so the next run
  // finds it finished and removes it.
  Host().DeleteFileA(journalPath.c_str());
  return w::kErrorSuccess;
}

}  // namespace mirelune
