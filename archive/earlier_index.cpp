#include "archive/earlier_index.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace {

namespace w = win32;

constexpr uint64_t kHeaderSize = sizeof(PackHeader);
constexpr uint64_t kRecordSize = sizeof(PackIndexEntry);
// The scan reads this much at a time, from the back.
constexpr uint64_t kPiece = 1 << 20;
// No name that the update or a packing tool writes comes near this; bytes
// that claim a longer one are no record (see LooksLikeRecord).
constexpr uint32_t kLongestPlausibleName = 64 * 1024;

PackIndexEntry RecordAt(const uint8_t* bytes) {
  PackIndexEntry record;
  memcpy(&record, bytes, sizeof record);
  return record;
}

// Whether 20 bytes could be a record of an index of this file: a name of
// sensible length and its data inside the file, past the header. Used only
// to tell where a run of records goes on; random bytes pass about once in
// two million.
bool LooksLikeRecord(const PackIndexEntry& record, uint64_t length) {
  return record.dwNameLength != 0 && record.dwNameLength <= kLongestPlausibleName &&
         record.dwNameOffset >= kHeaderSize && uint64_t{record.dwNameOffset} + record.dwNameLength <= length &&
         (record.dwDataSize == 0 || record.dwDataOffset >= kHeaderSize) &&
         uint64_t{record.dwDataOffset} + record.dwDataSize <= length;
}

// What every record of an index that surveys intact has: a name of at least its
// NUL and its data inside the file (data of no bytes may point anywhere).
bool InsideFile(const PackIndexEntry& record, uint64_t length) {
  return record.dwNameLength != 0 && uint64_t{record.dwNameOffset} + record.dwNameLength <= length &&
         (record.dwDataSize == 0 || uint64_t{record.dwDataOffset} + record.dwDataSize <= length);
}

// The index that ends at `end` if `record`, the 20 bytes before end, is the
// entry that was added with it: its name right before its data, the index
// right after its data, and a whole number of records between.
std::optional<IndexPosition> AddedWith(const PackIndexEntry& record, uint64_t end) {
  if (record.dwNameLength == 0 || record.dwNameOffset < kHeaderSize) return std::nullopt;
  if (uint64_t{record.dwNameOffset} + record.dwNameLength != record.dwDataOffset) return std::nullopt;
  const uint64_t start = uint64_t{record.dwDataOffset} + record.dwDataSize;
  if (start < kHeaderSize || start >= end || (end - start) % kRecordSize != 0) return std::nullopt;
  if (start > 0xFFFFFFFFu || end - start > 0xFFFFFFFFu) return std::nullopt;
  return IndexPosition{static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)};
}

class Searcher {
 public:
  Searcher(const char* path, EarlierIndexSearch& search) : path_(path), search_(search) {}

  void Run() {
    Host().SetLastError(w::kErrorSuccess);
    if (!file_.OpenForRead(path_)) {
      search_.error = LastErrorOr(w::kErrorFileNotFound);
      return;
    }
    const PackSurvey& current = search_.current;
    if (current.headerFault == HeaderFault::kTruncated) return;  // no header: nothing can be named
    length_ = static_cast<uint64_t>(current.fileLength);
    named_ = {current.header.dwIndexOffset, current.header.dwIndexSize};
    // Earlier indexes end where the header's index begins, when it lies in
    // the file; otherwise anywhere up to the end.
    limit_ = length_;
    if (named_.offset >= kHeaderSize && named_.offset < length_) limit_ = named_.offset;
    AddCountHints();
    if (Scan()) return;
    // Hints that end before any place the scan looked at.
    for (const IndexPosition& hint : hints_) {
      if (Try(hint)) return;
    }
  }

 private:
  // An addition cut off after an index of n - 1 records: that index right
  // after the header, or ending where the scan starts.
  void AddCountHints() {
    const uint64_t count = named_.size / kRecordSize;
    if (count < 2) return;
    const uint64_t size = (count - 1) * kRecordSize;
    // The header holds 32-bit offsets: an index starting further on cannot be named.
    if (limit_ >= kHeaderSize + size && limit_ - size <= 0xFFFFFFFFu) {
      hints_.push_back({static_cast<uint32_t>(limit_ - size), static_cast<uint32_t>(size)});
    }
    if (kHeaderSize + size <= limit_ && limit_ - size != kHeaderSize) {
      hints_.push_back({static_cast<uint32_t>(kHeaderSize), static_cast<uint32_t>(size)});
    }
  }

  // Tries every hint that ends at or after `end` and has not been tried.
  bool TryHintsEndingFrom(uint64_t end) {
    while (!hints_.empty() && uint64_t{hints_.front().offset} + hints_.front().size >= end) {
      const IndexPosition hint = hints_.front();
      hints_.erase(hints_.begin());
      if (Try(hint)) return true;
    }
    return false;
  }

  // Reads the candidate's records in pieces: false at the first one that no
  // index that surveys intact could hold. This keeps a candidate that random bytes
  // made up from costing a survey, which holds every record and name in
  // memory.
  bool AllInsideFile(IndexPosition at) {
    constexpr uint32_t kRecordsAtOnce = 4096;
    std::unique_ptr<PackIndexEntry[]> records(new (std::nothrow) PackIndexEntry[kRecordsAtOnce]);
    if (!records) return false;
    const uint64_t count = at.size / kRecordSize;
    for (uint64_t done = 0; done < count;) {
      const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(count - done, kRecordsAtOnce));
      if (SeekTo(file_, at.offset + done * kRecordSize) != 0 ||
          ReadExactly(file_, records.get(), static_cast<uint32_t>(piece * kRecordSize), w::kErrorHandleEof) != 0) {
        return false;
      }
      for (uint32_t i = 0; i < piece; ++i) {
        if (!InsideFile(records[i], length_)) return false;
      }
      done += piece;
    }
    return true;
  }

  bool Try(IndexPosition at) {
    if (at == named_) return false;
    if (std::find(tried_.begin(), tried_.end(), at) != tried_.end()) return false;
    tried_.push_back(at);
    if (!AllInsideFile(at)) return false;
    ++search_.candidatesSurveyed;
    PackSurvey survey = SurveyPackWithIndex(path_, at);
    if (survey.verdict != ArchiveVerdict::kIntact || survey.records.empty()) return false;
    search_.found = at;
    search_.recovered = std::move(survey);
    return true;
  }

  // Reads back from limit_ and tries each marked candidate as it comes.
  // True once one surveys intact.
  bool Scan() {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece + 2 * kRecordSize]);
    if (!buffer) {
      search_.error = w::kErrorNotEnoughMemory;
      return false;
    }
    // Ends from `high` down are still to be looked at; the bytes read for
    // them run from `low` to `high` + 20 (the 20 bytes after an end tell
    // whether the run of records goes on).
    uint64_t high = limit_;
    while (high >= kHeaderSize + kRecordSize) {
      const uint64_t low = high > kHeaderSize + kRecordSize + kPiece ? high - kRecordSize - kPiece : kHeaderSize;
      const uint64_t stop = std::min(high + kRecordSize, limit_);
      if (uint32_t error = SeekTo(file_, low)) return Failed(error);
      if (uint32_t error = ReadExactly(file_, buffer.get(), static_cast<uint32_t>(stop - low), w::kErrorHandleEof)) {
        return Failed(error);
      }
      for (uint64_t end = high; end >= low + kRecordSize; --end) {
        search_.bytesScanned = limit_ - end;
        if (TryHintsEndingFrom(end)) return true;
        const std::optional<IndexPosition> candidate = AddedWith(RecordAt(buffer.get() + (end - kRecordSize - low)), end);
        if (!candidate) continue;
        // An index ends where its records end: a record right after this
        // one means that it lies inside a longer index (a record copied
        // from an earlier one), not at its end.
        if (end + kRecordSize <= limit_ && LooksLikeRecord(RecordAt(buffer.get() + (end - low)), length_)) continue;
        if (Try(*candidate)) return true;
      }
      search_.bytesScanned = limit_ - low;
      if (low == kHeaderSize) break;
      high = low + kRecordSize - 1;
    }
    return false;
  }

  bool Failed(uint32_t error) {
    search_.error = error;
    return false;
  }

  const char* path_;
  EarlierIndexSearch& search_;
  CFileHandle file_;
  uint64_t length_ = 0;
  uint64_t limit_ = 0;
  IndexPosition named_;
  std::vector<IndexPosition> hints_;  // by their ends, furthest first
  std::vector<IndexPosition> tried_;
};

}  // namespace

EarlierIndexSearch FindEarlierIndex(const char* path) {
  EarlierIndexSearch search;
  search.current = SurveyPack(path);
  if (search.current.verdict != ArchiveVerdict::kDamaged) return search;
  Searcher(path, search).Run();
  return search;
}

}  // namespace mirelune::archive
