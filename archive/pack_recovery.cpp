#include "archive/pack_recovery.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace {

namespace w = win32;

constexpr uint64_t kRecordSize = sizeof(PackIndexEntry);
constexpr uint32_t kNameFaults = kNameOutsideFile | kNameWithoutNul | kNameNotShiftJis;

// The header's index cut to the whole records that lie in the file.
void SurveyDamagedIndex(const char* path, RecoveryPlan& plan) {
  const PackSurvey& current = plan.search.current;
  const PackHeader& header = current.header;
  plan.namedRecords = static_cast<uint32_t>(header.dwIndexSize / kRecordSize);
  const uint64_t length = static_cast<uint64_t>(current.fileLength);
  uint64_t inFile = 0;
  if (header.dwIndexOffset >= sizeof(PackHeader) && header.dwIndexOffset < length) {
    inFile = std::min<uint64_t>(plan.namedRecords, (length - header.dwIndexOffset) / kRecordSize);
  }
  if (inFile > 0) {
    plan.damaged = SurveyPackWithIndex(path, {header.dwIndexOffset, static_cast<uint32_t>(inFile * kRecordSize)});
  }
  const uint64_t read = plan.damaged.verdict == ArchiveVerdict::kUnreadable ? 0 : plan.damaged.records.size();
  plan.unreadableRecords = static_cast<uint32_t>(plan.namedRecords - read);
  for (uint64_t i = 0; i < read; ++i) {
    if (plan.damaged.records[i].faults & kNameFaults) ++plan.unreadableRecords;
  }
}

// Every name that the damaged index can still tell, looked up as the game
// looks it up in both indexes.
void CompareLookups(RecoveryPlan& plan) {
  const PackSurvey& damaged = plan.damaged;
  const PackSurvey& recovered = plan.search.recovered;
  for (size_t i = 0; i < damaged.records.size(); ++i) {
    const SurveyedRecord& row = damaged.records[i];
    // A name shadowed by an earlier record is looked up through that one.
    if ((row.faults & kNameFaults) != 0 || row.shadowedBy >= 0) continue;
    LookupChange change;
    change.name = row.name;
    change.damagedRecord = static_cast<int32_t>(i);
    change.damaged = row.record;
    change.recoveredRecord = recovered.Find(row.name);
    if (change.recoveredRecord < 0) {
      plan.disappear.push_back(change);
      continue;
    }
    change.recovered = recovered.records[change.recoveredRecord].record;
    if (change.recovered.dwDataOffset != change.damaged.dwDataOffset ||
        change.recovered.dwDataSize != change.damaged.dwDataSize) {
      plan.goBack.push_back(change);
    }
  }
}

uint32_t WriteIndexFields(CFileHandle& file, const RecoveryPlan& plan, bool* changed) {
  const PackSurvey& current = plan.search.current;
  PackHeader header{};
  const int64_t length = file.GetLength();
  if (length < 0) return LastErrorOr(w::kErrorInvalidFunction);
  if (uint32_t error = SeekTo(file, 0)) return error;
  if (uint32_t error = ReadExactly(file, &header, sizeof header, w::kErrorHandleEof)) return error;
  if (length != current.fileLength || memcmp(&header, &current.header, sizeof header) != 0) {
    *changed = true;
    return w::kErrorSuccess;
  }
  // The earlier index and all it names were written long ago, but nothing
  // says they have reached the disk: they go before the header names them.
  if (!Host().FlushFileBuffers(file.m_hFile)) return LastErrorOr(w::kErrorWriteProtect);
  constexpr uint32_t kIndexFieldsOffset = offsetof(PackHeader, dwIndexOffset);
  const uint32_t before[2] = {header.dwIndexOffset, header.dwIndexSize};
  const uint32_t after[2] = {plan.search.found->offset, plan.search.found->size};
  if (uint32_t error = SeekTo(file, kIndexFieldsOffset)) return error;
  if (uint32_t error = WriteExactly(file, after, sizeof after)) {
    if (SeekTo(file, kIndexFieldsOffset) == 0) file.Write(before, sizeof before);
    return error;
  }
  if (!Host().FlushFileBuffers(file.m_hFile)) return LastErrorOr(w::kErrorWriteProtect);
  return w::kErrorSuccess;
}

}  // namespace

RecoveryPlan PlanRecovery(const char* path) {
  RecoveryPlan plan;
  plan.search = FindEarlierIndex(path);
  if (plan.search.current.verdict != ArchiveVerdict::kDamaged) return plan;
  SurveyDamagedIndex(path, plan);
  if (plan.search.found) CompareLookups(plan);
  return plan;
}

RecoveryWrite MakeIndexCurrent(const char* path, const RecoveryPlan& plan, uint32_t* error) {
  *error = w::kErrorSuccess;
  if (!plan.search.found) {
    *error = w::kErrorInvalidParameter;
    return RecoveryWrite::kFailed;
  }
  CFileHandle file;
  Host().SetLastError(w::kErrorSuccess);
  // An existing file only, and no one else's handle on it while the header
  // is read, compared and written.
  file.m_hFile = Host().CreateFileA(path, w::kGenericRead | w::kGenericWrite, 0, w::kOpenExisting,
                                    file.m_dwFlagsAndAttributes);
  if (!file.IsOpen()) {
    *error = LastErrorOr(w::kErrorAccessDenied);
    return RecoveryWrite::kFailed;
  }
  bool changed = false;
  *error = WriteIndexFields(file, plan, &changed);
  if (*error != w::kErrorSuccess) return RecoveryWrite::kFailed;
  return changed ? RecoveryWrite::kChanged : RecoveryWrite::kDone;
}

}  // namespace mirelune::archive
