#include "archive/pack_compaction.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "archive/archive_errors.h"
#include "archive/entry_source.h"
#include "archive/file_handle.h"
#include "archive/file_window.h"
#include "archive/pack_writer.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace {

namespace w = win32;

// One entry's data in the archive being compacted, read through the window
// that all entries share (they are written in index order, which is mostly
// the order of their data).
class WindowSource final : public EntrySource {
 public:
  WindowSource(FileWindow& window, uint64_t offset, uint32_t size) : window_(window), offset_(offset), size_(size) {}
  uint32_t Open(uint64_t* size) override {
    done_ = 0;
    *size = size_;
    return w::kErrorSuccess;
  }
  uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override {
    *got = std::min(count, size_ - done_);
    if (*got == 0) return w::kErrorSuccess;
    if (uint32_t error = window_.ReadAt(offset_ + done_, buffer, *got)) {
      *got = 0;
      return error;
    }
    done_ += *got;
    return w::kErrorSuccess;
  }
  void Close() override {}

 private:
  FileWindow& window_;
  uint64_t offset_;
  uint32_t size_;
  uint32_t done_ = 0;
};

// Whether size bytes at two offsets of two files are equal, read in pieces.
uint32_t SameBytes(FileWindow& left, uint64_t leftOffset, FileWindow& right, uint64_t rightOffset, uint32_t size,
                   bool* same) {
  *same = true;
  for (uint32_t done = 0; done < size;) {
    const uint8_t* a = nullptr;
    const uint8_t* b = nullptr;
    uint32_t gotA = 0;
    uint32_t gotB = 0;
    if (uint32_t error = left.Fetch(leftOffset + done, size - done, &a, &gotA)) return error;
    if (uint32_t error = right.Fetch(rightOffset + done, gotA, &b, &gotB)) return error;
    if (memcmp(a, b, gotB) != 0) {
      *same = false;
      return w::kErrorSuccess;
    }
    done += gotB;
  }
  return w::kErrorSuccess;
}

// The check of the written file, before it may replace anything.
struct NewFileCheck {
  const std::string& archivePath;
  CompactionReport& report;

  uint32_t operator()(const std::string& temporaryPath) {
    const PackSurvey after = SurveyPack(temporaryPath.c_str());
    const PackSurvey& before = report.before;
    bool kept = after.verdict == ArchiveVerdict::kIntact && after.records.size() == before.records.size() &&
                memcmp(after.header.reserved, before.header.reserved, sizeof before.header.reserved) == 0;
    for (size_t i = 0; kept && i < after.records.size(); ++i) {
      kept = after.records[i].storedName == before.records[i].storedName &&
             after.records[i].record.dwReserved == before.records[i].record.dwReserved;
    }
    if (!kept) {
      report.check = CompactionCheck::kNotIntact;
      return w::kErrorFileCorrupt;
    }
    report.newLength = static_cast<uint64_t>(after.fileLength);

    // Every name looked up in the written file as the game looks it up
    // (the survey of the written file found, for each record, the first
    // one whose name matches), its bytes read back from the disk and
    // compared with the original's. A later record of a matching name gives
    // what the first gives, so the first ones stand for all.
    CFileHandle oldFile;
    CFileHandle newFile;
    Host().SetLastError(w::kErrorSuccess);
    if (!oldFile.OpenForRead(archivePath.c_str()) || !newFile.OpenForRead(temporaryPath.c_str())) {
      report.check = CompactionCheck::kLookupUnreadable;
      return report.error = LastErrorOr(w::kErrorFileNotFound);
    }
    FileWindow oldWindow(oldFile);
    FileWindow newWindow(newFile);
    for (size_t i = 0; i < before.records.size(); ++i) {
      const PackIndexEntry& was = before.records[i].record;
      const PackIndexEntry& now = after.records[i].record;
      report.record = static_cast<int64_t>(i);
      if (after.records[i].shadowedBy != before.records[i].shadowedBy || now.dwDataSize != was.dwDataSize) {
        report.check = CompactionCheck::kLookupDiffers;
        return w::kErrorFileCorrupt;
      }
      if (before.records[i].shadowedBy >= 0) continue;
      bool same = false;
      if (uint32_t error = SameBytes(oldWindow, was.dwDataOffset, newWindow, now.dwDataOffset, was.dwDataSize, &same)) {
        report.check = CompactionCheck::kLookupUnreadable;
        return report.error = error;
      }
      if (!same) {
        report.check = CompactionCheck::kLookupDiffers;
        return w::kErrorFileCorrupt;
      }
    }
    report.record = -1;
    return w::kErrorSuccess;
  }
};

}  // namespace

CompactionOutcome CompactPack(const std::string& archivePath, const std::string& outputPath,
                              CompactionReport* report,
                              const std::function<uint32_t(const std::string& temporaryPath)>& beforeCommit) {
  *report = CompactionReport{};
  report->before = SurveyPack(archivePath.c_str());
  const PackSurvey& before = report->before;
  switch (before.verdict) {
    case ArchiveVerdict::kIntact: break;
    case ArchiveVerdict::kDamaged: return CompactionOutcome::kDamaged;
    case ArchiveVerdict::kNotArchive: return CompactionOutcome::kNotArchive;
    case ArchiveVerdict::kUnreadable: report->error = before.error; return CompactionOutcome::kUnreadable;
  }

  CFileHandle source;
  Host().SetLastError(w::kErrorSuccess);
  if (!source.OpenForRead(archivePath.c_str())) {
    report->error = LastErrorOr(w::kErrorFileNotFound);
    return CompactionOutcome::kUnreadable;
  }
  FileWindow window(source);
  std::vector<WindowSource> sources;
  std::vector<EntryToWrite> entries;
  try {
    sources.reserve(before.records.size());
    entries.reserve(before.records.size());
    for (const SurveyedRecord& row : before.records) {
      sources.emplace_back(window, row.record.dwDataOffset, row.record.dwDataSize);
      entries.push_back({std::string(row.storedName), &sources.back(), true, row.record.dwReserved});
    }
  } catch (const std::bad_alloc&) {
    report->error = w::kErrorNotEnoughMemory;
    return CompactionOutcome::kFailed;
  }

  PackWriteOptions options;
  options.replaceExisting = outputPath.empty();
  memcpy(options.reserved.data(), before.header.reserved, options.reserved.size());
  NewFileCheck check{archivePath, *report};
  options.checkBeforeCommit = [&](const std::string& temporaryPath) {
    // Everything is read; a handle left open on the archive would keep the
    // rename from replacing it.
    source.Close();
    if (uint32_t refused = check(temporaryPath)) return refused;
    return beforeCommit ? beforeCommit(temporaryPath) : w::kErrorSuccess;
  };
  const uint32_t error = WritePack(outputPath.empty() ? archivePath : outputPath, entries, options, nullptr);
  if (error == w::kErrorSuccess) return CompactionOutcome::kCompacted;
  if (report->check == CompactionCheck::kNotIntact || report->check == CompactionCheck::kLookupDiffers) {
    return CompactionOutcome::kCheckFailed;
  }
  report->error = error;
  return report->check == CompactionCheck::kLookupUnreadable ? CompactionOutcome::kCheckFailed
                                                             : CompactionOutcome::kFailed;
}

}  // namespace mirelune::archive
