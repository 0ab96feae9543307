// Feeds arbitrary bytes as an archive to the index load, to every lookup and
// read, and (on copies) to SetEntryData, AddEntry and InsertPackEntry. Besides
// the sanitizers' findings it checks what every call promises:
//  - a read delivers exactly the bytes at the entry's offset, then a NUL;
//  - a successful write changes only what it may (one record's two words,
//    or appended bytes and the header's index fields) and leaves the entry
//    holding the new content;
//  - a failed write leaves every byte that was there before as it was;
//  - every call closes every file it opened;
//  - an insertion through a cache of parsed indexes leaves the same bytes as
//    one without, and the kept index is what a fresh load reads;
//  - hrvpack's verify and list (text and JSON) run on it and exit as the
//    survey's verdict says, and compact rewrites an intact archive
//    without a dead byte and with every lookup as before, and refuses any
//    other file leaving it as it was;
//  - recovery finds nothing to do in an archive that is not damaged, and in
//    a damaged one either nothing or an index with which it is intact; making
//    that index current changes the header's index fields and nothing else.
// The files live in a MemoryHost, so that a run costs microseconds.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"
#include "archive/insert_entry.h"
#include "archive/pack_compaction.h"
#include "archive/pack_recovery.h"
#include "archive/pack_survey.h"
#include "engine/insert_pack_entry.h"
#include "archive/pack_file.h"
#include "archive/pack_format.h"
#include "archive/pack_index_cache.h"
#include "host/host_services.h"
#include "engine/run_state.h"
#include "tests/support/memory_host.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr const char* kArchive = "archive.pak";
constexpr const char* kCopy = "copy.pak";
constexpr const char* kCached = "cached.pak";
constexpr const char* kSource = "source.bin";
constexpr const char* kMissing = "missing.bin";
constexpr const char* kCompacted = "compacted.pak";

mirelune::fuzzing::MemoryHost& Files() {
  static mirelune::fuzzing::MemoryHost* host = [] {
    auto* memory = new mirelune::fuzzing::MemoryHost;
    mirelune::SetHost(memory);
    return memory;
  }();
  return *host;
}

void WriteAll(const char* path, const std::string& bytes) { Files().File(path) = bytes; }
std::string ReadAll(const char* path) { return Files().File(path); }
void CheckAllClosed() { FUZZ_CHECK(Files().OpenHandles() == 0); }

uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  memcpy(&value, bytes.data() + at, 4);
  return value;
}

bool Fits(const std::string& bytes, uint64_t offset, uint64_t size) { return offset + size <= bytes.size(); }

PackIndexEntry RecordOf(const std::string& bytes, uint32_t row) {
  PackIndexEntry record;
  memcpy(&record, bytes.data() + U32(bytes, 16) + uint64_t{row} * 20, sizeof record);
  return record;
}

// Looks every readable name and a few fixed ones up, and reads each.
void CheckReads(CPackFile& pack, const std::string& bytes) {
  const char* fixed[] = {"", "a", "A", "bg\\title.bmp", "\x83\x61.txt", "same"};
  for (const char* name : fixed) {
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    pack.ReadEntry(name, data, size);
  }
  for (int32_t i = 0; i < pack.m_nEntryCount; ++i) {
    const char* name = pack.m_pEntries[i].pszName;
    if (name == nullptr) continue;
    const int32_t row = pack.FindEntry(name);
    FUZZ_CHECK(row >= 0 && row <= i);
    const PackEntry entry = pack.m_pEntries[row];
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0xFFFFFFFF;
    if (!pack.ReadEntry(name, data, size)) {
      FUZZ_CHECK(data == nullptr && size == 0xFFFFFFFF);
      FUZZ_CHECK(mirelune::Host().GetLastError() != 0);
      continue;
    }
    FUZZ_CHECK(data != nullptr && size == entry.dwDataSize);
    FUZZ_CHECK(data[size] == 0);
    if (size == 0) continue;  // an empty entry reads wherever it points
    FUZZ_CHECK(Fits(bytes, entry.dwDataOffset, size));
    FUZZ_CHECK(memcmp(data.get(), bytes.data() + entry.dwDataOffset, size) == 0);
  }
  CheckAllClosed();
}

// The first entry with a readable name, or -1.
int32_t FirstNamedRow(CPackFile& pack) {
  for (int32_t i = 0; i < pack.m_nEntryCount; ++i) {
    if (pack.m_pEntries[i].pszName != nullptr) return i;
  }
  return -1;
}

void CheckSetEntryData(const std::string& original, const std::string& name, int32_t row) {
  WriteAll(kCopy, original);
  CPackFile pack(kCopy);
  const int64_t offset = static_cast<int64_t>(original.size() / 2);
  const bool ok = pack.SetEntryData(name.c_str(), offset, 3);
  CheckAllClosed();
  const std::string after = ReadAll(kCopy);
  FUZZ_CHECK(after.size() == original.size());
  if (!ok) {
    FUZZ_CHECK(mirelune::Host().GetLastError() != 0);
    FUZZ_CHECK(after == original);
    return;
  }
  const uint64_t fields = U32(original, 16) + uint64_t(row) * 20 + 8;
  for (size_t i = 0; i < after.size(); ++i) {
    if (i >= fields && i < fields + 8) continue;
    FUZZ_CHECK(after[i] == original[i]);
  }
  FUZZ_CHECK(U32(after, fields) == offset && U32(after, fields + 4) == 3);
}

void CheckAddEntry(const std::string& original) {
  WriteAll(kCopy, original);
  CPackFile pack(kCopy);
  const bool ok = pack.AddEntry(24, 2, 24, 1);
  CheckAllClosed();
  const std::string after = ReadAll(kCopy);
  if (!ok) {
    FUZZ_CHECK(mirelune::Host().GetLastError() != 0);
    FUZZ_CHECK(after == original);
    return;
  }
  const uint32_t count = U32(original, 20) / 20;
  FUZZ_CHECK(after.size() == original.size() + (uint64_t{count} + 1) * 20);
  FUZZ_CHECK(after.compare(0, 16, original, 0, 16) == 0);
  FUZZ_CHECK(after.compare(24, original.size() - 24, original, 24) == 0);
  FUZZ_CHECK(U32(after, 16) == original.size() && U32(after, 20) == (count + 1) * 20);
  // The old records come along unchanged (an empty index may point anywhere).
  if (count > 0) {
    FUZZ_CHECK(
        after.compare(original.size(), uint64_t{count} * 20, original, U32(original, 16), uint64_t{count} * 20) == 0);
  }
  const PackIndexEntry added = RecordOf(after, count);
  FUZZ_CHECK(added.dwNameOffset == 24 && added.dwNameLength == 2 && added.dwDataOffset == 24 && added.dwDataSize == 1 &&
             added.dwReserved == 0);
}

// The same insertion into another copy through a cache that already keeps
// the archive's index: the same result and the same bytes, and the kept index
// then holds what a fresh load of the file reads.
void CheckCachedInsert(const std::string& original, const char* sourceName, const std::string& entryName, bool ok,
                       const std::string& after) {
  // A source that is one of the copies would read other bytes here.
  if (strcmp(sourceName, kCopy) == 0 || strcmp(sourceName, kCached) == 0) return;
  WriteAll(kCached, original);
  mirelune::archive::PackIndexCache cache;
  {
    CPackFile warm(kCached, &cache);
    warm.FindEntry(entryName.c_str());
  }
  mirelune::archive::InsertOutcome outcome = mirelune::archive::InsertOutcome::kUnchanged;
  const uint32_t error = mirelune::archive::InsertEntry(kCached, g_pCurrentPack.get(), sourceName, entryName.c_str(),
                                                        &outcome, &cache);
  CheckAllClosed();
  FUZZ_CHECK((error == 0) == ok);
  FUZZ_CHECK(ReadAll(kCached) == after);
  CPackFile kept(kCached, &cache);
  CPackFile fresh(kCached);
  FUZZ_CHECK(kept.FindEntry(entryName.c_str()) == fresh.FindEntry(entryName.c_str()));
  FUZZ_CHECK(kept.LoadError() == fresh.LoadError());
  FUZZ_CHECK(kept.m_nEntryCount == fresh.m_nEntryCount);
  for (int32_t i = 0; i < kept.m_nEntryCount; ++i) {
    const PackEntry& a = kept.m_pEntries[i];
    const PackEntry& b = fresh.m_pEntries[i];
    FUZZ_CHECK(a.dwDataOffset == b.dwDataOffset && a.dwDataSize == b.dwDataSize);
    FUZZ_CHECK((a.pszName == nullptr) == (b.pszName == nullptr));
    if (a.pszName != nullptr) FUZZ_CHECK(strcmp(a.pszName, b.pszName) == 0);
  }
  CheckAllClosed();
}

// Inserts content under entryName into a copy and checks the outcome in the
// file's own bytes.
void CheckInsert(const std::string& original, const char* sourceName, const std::string& content,
                 const std::string& entryName) {
  WriteAll(kCopy, original);
  int32_t row = -1;
  {
    CPackFile before(kCopy);
    row = before.FindEntry(entryName.c_str());
  }
  const int32_t changes = g_nChangeCount;
  mirelune::Host().SetLastError(0);
  const bool ok = InsertPackEntry(kCopy, sourceName, entryName.c_str());
  CheckAllClosed();
  const std::string after = ReadAll(kCopy);
  const uint32_t error = mirelune::Host().GetLastError();
  CheckCachedInsert(original, sourceName, entryName, ok, after);
  mirelune::Host().SetLastError(error);
  FUZZ_CHECK(after.size() >= original.size());
  if (!ok || g_nChangeCount == changes) {
    // Failed, or nothing to write: the file is as it was; a failed append has
    // been cut off again.
    FUZZ_CHECK(after == original);
    if (!ok) FUZZ_CHECK(mirelune::Host().GetLastError() != 0);
    FUZZ_CHECK(g_nChangeCount == changes);
    return;
  }
  FUZZ_CHECK(g_nChangeCount == changes + 1);
  const PackIndexEntry record = RecordOf(after, row >= 0 ? static_cast<uint32_t>(row) : U32(after, 20) / 20 - 1);
  FUZZ_CHECK(Fits(after, record.dwDataOffset, record.dwDataSize));
  FUZZ_CHECK(after.compare(record.dwDataOffset, record.dwDataSize, content) == 0);
  if (row < 0) {
    FUZZ_CHECK(record.dwNameLength == entryName.size() + 1);
    FUZZ_CHECK(after.compare(record.dwNameOffset, record.dwNameLength, entryName.c_str(), entryName.size() + 1) == 0);
  }
}

// hrvpack's verbs that read an archive, with their output thrown away: the
// exit code must say what the survey says.
void CheckToolVerbs(const mirelune::archive::PackSurvey& survey) {
  using mirelune::archive::ArchiveVerdict;
  namespace hrvpack = mirelune::hrvpack;
  const hrvpack::Output output{[](std::string_view) {}, [](std::string_view) {}};
  const int expected = survey.verdict == ArchiveVerdict::kIntact    ? hrvpack::kExitOk
                       : survey.verdict == ArchiveVerdict::kDamaged ? hrvpack::kExitRefused
                                                                    : hrvpack::kExitUsage;
  hrvpack::CommandLine options;
  options.archive = kArchive;
  options.archives = {kArchive};
  FUZZ_CHECK(hrvpack::RunVerify(options, output) == expected);
  FUZZ_CHECK(hrvpack::RunList(options, output) == expected);
  options.longForm = true;
  FUZZ_CHECK(hrvpack::RunList(options, output) == expected);
  options.json = true;
  FUZZ_CHECK(hrvpack::RunList(options, output) == expected);
  CheckAllClosed();
}

void CheckSurvey(const std::string& original, const mirelune::archive::PackSurvey& survey) {
  using namespace mirelune::archive;
  CheckAllClosed();
  if (survey.verdict != ArchiveVerdict::kIntact && survey.verdict != ArchiveVerdict::kDamaged) {
    FUZZ_CHECK(survey.records.empty());
    return;
  }
  FUZZ_CHECK(survey.fileLength == static_cast<int64_t>(original.size()));
  FUZZ_CHECK(survey.unreferencedBytes <= original.size());
  uint32_t damaged = 0;
  for (const SurveyedRecord& row : survey.records) {
    const PackIndexEntry& r = row.record;
    if (row.faults != 0) ++damaged;
    FUZZ_CHECK(((row.faults & kDataOutsideFile) == 0) ==
               (r.dwDataSize == 0 || Fits(original, r.dwDataOffset, r.dwDataSize)));
    FUZZ_CHECK(((row.faults & kNameOutsideFile) == 0) ==
               (r.dwNameLength == 0 || Fits(original, r.dwNameOffset, r.dwNameLength)));
    if ((row.faults & (kNameOutsideFile | kNameWithoutNul)) == 0) {
      FUZZ_CHECK(row.storedName.size() == r.dwNameLength);
      FUZZ_CHECK(original.compare(r.dwNameOffset, r.dwNameLength, row.storedName) == 0);
      FUZZ_CHECK(row.name.size() < r.dwNameLength && row.storedName[row.name.size()] == '\0');
    }
  }
  FUZZ_CHECK(damaged == survey.damagedRecords);
  FUZZ_CHECK((survey.verdict == ArchiveVerdict::kIntact) == (damaged == 0 && survey.headerFault == HeaderFault::kNone));
}

// Compaction into another file: an intact archive comes out with every lookup
// giving the bytes it gave and no unreferenced byte; anything else is refused
// and nothing is written.
void CheckCompaction(const std::string& original, const mirelune::archive::PackSurvey& survey) {
  using namespace mirelune::archive;
  WriteAll(kCopy, original);
  Files().DeleteFileA(kCompacted);
  CompactionReport report;
  const CompactionOutcome outcome = CompactPack(kCopy, kCompacted, &report);
  CheckAllClosed();
  FUZZ_CHECK(ReadAll(kCopy) == original);
  FUZZ_CHECK(!Files().Exists(std::string(kCompacted) + ".hrvpack-0.tmp"));
  if (survey.verdict != ArchiveVerdict::kIntact) {
    FUZZ_CHECK(outcome != CompactionOutcome::kCompacted);
    FUZZ_CHECK(!Files().Exists(kCompacted));
    return;
  }
  FUZZ_CHECK(outcome == CompactionOutcome::kCompacted);
  const std::string compacted = ReadAll(kCompacted);
  FUZZ_CHECK(compacted.size() == survey.CompactedLength());
  FUZZ_CHECK(compacted.size() + survey.unreferencedBytes >= original.size());
  FUZZ_CHECK(compacted.compare(0, 16, original, 0, 16) == 0);
  const PackSurvey after = SurveyPack(kCompacted);
  FUZZ_CHECK(after.verdict == ArchiveVerdict::kIntact && after.unreferencedBytes == 0);
  FUZZ_CHECK(after.records.size() == survey.records.size());
  CPackFile before(kCopy);
  CPackFile now(kCompacted);
  for (const SurveyedRecord& row : survey.records) {
    const std::string name(row.name);
    std::unique_ptr<uint8_t[]> a;
    std::unique_ptr<uint8_t[]> b;
    uint32_t sizeA = 0;
    uint32_t sizeB = 0;
    // A name that the index load could not keep (names overlapping beyond
    // the file's size) reads nothing in the original; every other must read
    // alike in both.
    if (!before.ReadEntry(name.c_str(), a, sizeA)) continue;
    FUZZ_CHECK(now.ReadEntry(name.c_str(), b, sizeB));
    FUZZ_CHECK(sizeA == sizeB && memcmp(a.get(), b.get(), sizeA) == 0);
  }
  CheckAllClosed();
}

void CheckRecovery(const std::string& original, const mirelune::archive::PackSurvey& survey) {
  using namespace mirelune::archive;
  WriteAll(kCopy, original);
  const RecoveryPlan plan = PlanRecovery(kCopy);
  FUZZ_CHECK(plan.search.current.verdict == survey.verdict);
  CheckAllClosed();
  if (!plan.search.found) return;
  FUZZ_CHECK(survey.verdict == ArchiveVerdict::kDamaged);
  FUZZ_CHECK(plan.search.recovered.verdict == ArchiveVerdict::kIntact && !plan.search.recovered.records.empty());
  uint32_t error = 0;
  FUZZ_CHECK(MakeIndexCurrent(kCopy, plan, &error) == RecoveryWrite::kDone);
  const std::string after = ReadAll(kCopy);
  FUZZ_CHECK(after.size() == original.size());
  FUZZ_CHECK(after.compare(0, 16, original, 0, 16) == 0 && after.compare(24, std::string::npos, original, 24) == 0);
  FUZZ_CHECK(SurveyPack(kCopy).verdict == ArchiveVerdict::kIntact);
  CheckAllClosed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);
  WriteAll(kArchive, original);

  {
    const mirelune::archive::PackSurvey survey = mirelune::archive::SurveyPack(kArchive);
    CheckSurvey(original, survey);
    CheckToolVerbs(survey);
    CheckCompaction(original, survey);
    CheckRecovery(original, survey);
  }

  CPackFile pack(kArchive);
  CheckReads(pack, original);
  CheckReads(pack, original);  // again, now through the hash lookup
  const int32_t named = FirstNamedRow(pack);
  const std::string name = named >= 0 ? pack.m_pEntries[named].pszName : "";
  if (named >= 0) CheckSetEntryData(original, name, pack.FindEntry(name.c_str()));
  CheckAddEntry(original);

  // Loose sources: some bytes of the input itself, and none at all.
  const std::string content = original.substr(0, std::min<size_t>(original.size(), 37));
  WriteAll(kSource, content);
  g_pCurrentPack.reset();
  if (named >= 0) CheckInsert(original, kSource, content, name);
  CheckInsert(original, kSource, content, "fuzz\\new entry.bin");
  CheckInsert(original, kMissing, "", "fuzz\\new entry.bin");

  // A source taken from the input as the current pack; when the pack cannot
  // deliver it, the loose file of that name, which does not exist.
  if (named >= 0) {
    std::unique_ptr<uint8_t[]> packed;
    uint32_t packedSize = 0;
    std::string expected;
    if (pack.ReadEntry(name.c_str(), packed, packedSize)) {
      expected.assign(reinterpret_cast<char*>(packed.get()), packedSize);
    } else if (Files().Exists(name)) {
      expected = name == kCopy ? original : ReadAll(name.c_str());  // the copy is read before it grows
    }
    g_pCurrentPack = std::make_unique<CPackFile>(kArchive);
    CheckInsert(original, name.c_str(), expected, "from\\pack");
    g_pCurrentPack.reset();
  }
  return 0;
}
