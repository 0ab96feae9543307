// Benchmarks of the archive code on generated archives of 1,000 and 100,000
// entries, each beside a "floor": the same bytes read (or written)
// sequentially through the same host, which no archive operation can beat.
//
//   build/<dir>/benchmarks/archive_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/file_handle.h"
#include "engine/insert_pack_entry.h"
#include "archive/pack_file.h"
#include "host/host_services.h"
#include "engine/run_state.h"
#include "host/win32_constants.h"
#include "tests/support/pack_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace w = mirelune::win32;
using mirelune::testing::BuiltPack;
using mirelune::testing::PackBuilder;
using mirelune::testing::PackLayout;

// Builds archives in a scratch folder and times loading, lookup, reading, repointing and inserting
// on them, with plain file work timed alongside for comparison. Each benchmark gets its archive
// from GetArchive before its timed loop, so generation is not measured. The archives are shared by
// the whole process: a benchmark that changes one must leave it as generated, either by writing
// back the same values or by calling Restore. Rates compare only when an operation and its floor
// pass the same byte count to SetBytes.
constexpr size_t kDataSize = 64;

// One generated archive per size and layout, written once per process.
struct Archive {
  std::string path;
  std::vector<std::string> names;
  // Kept in memory after the file is written: Restore takes the original length and header from
  // it, and the SetEntryData benchmarks take their record from it.
  BuiltPack built;
  uint64_t indexAndNameBytes = 0;  // what a load must read
  uint64_t dataBytes = 0;
};

mirelune::testing::TempDir& Scratch() {
  // Made on first use and kept until the process ends, so the files outlive the benchmark that
  // happened to create them.
  static mirelune::testing::TempDir dir;
  return dir;
}

std::string EntryName(size_t i) {
  char name[64];
  // The full index stands in the file name, so names stay unique although the folders repeat: 1000
  // gives dir003 (1000 % 997) and File001000.bin.
  snprintf(name, sizeof name, "data\\dir%03zu\\File%06zu.bin", i % 997, i);
  return name;
}

const Archive& GetArchive(size_t entries, PackLayout layout = PackLayout::kIndexFirst) {
  static std::map<std::pair<size_t, PackLayout>, Archive> archives;
  auto key = std::make_pair(entries, layout);
  auto found = archives.find(key);
  if (found != archives.end()) return found->second;
  // Inserting into a std::map leaves references to its other elements valid, so a benchmark may
  // hold its Archive while later sizes are added.
  Archive& archive = archives[key];
  PackBuilder builder;
  builder.SetLayout(layout);
  std::string data(kDataSize, 'd');
  for (size_t i = 0; i < entries; ++i) {
    archive.names.push_back(EntryName(i));
    // Makes each entry's data distinct without changing its length: entry 12 holds "12", a zero
    // byte and 61 bytes of 'd', 64 in all.
    snprintf(data.data(), data.size(), "%zu", i);
    builder.Add(archive.names.back(), data);
  }
  archive.built = builder.Build();
  archive.path = Scratch().Path((layout == PackLayout::kIndexFirst ? "first-" : "last-") +
                                std::to_string(entries) + ".pak");
  mirelune::testing::WriteFileBytes(archive.path, archive.built.bytes);
  archive.dataBytes = entries * kDataSize;
  uint64_t names = 0;
  // The 1 is for the zero byte that ends each name. A generated name has 26 characters, so 1,000
  // entries count 27,000 bytes here.
  for (const std::string& name : archive.names) names += name.size() + 1;
  archive.indexAndNameBytes = sizeof(PackHeader) + archive.built.indexSize + names;
  return archive;
}

// Reads `bytes` bytes from the start in 64 KiB pieces: the floor of a load.
void ReadSequentially(const std::string& path, uint64_t bytes) {
  // Static, so that only the first call pays for the allocation; later calls time the reads alone.
  static std::vector<char> buffer(64 * 1024);
  CFileHandle file;
  file.OpenForRead(path.c_str());
  while (bytes > 0) {
    // The last piece is cut to what is left: 100,000 bytes are read as 65,536 and then 34,464.
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(bytes, buffer.size()));
    // A short read ends the loop; at the end of the file it would otherwise never finish.
    if (file.Read(buffer.data(), piece) != piece) break;
    bytes -= piece;
  }
}

// Puts the archive back as it was generated after a benchmark appended to it.
void Restore(const Archive& archive) {
  mirelune::HostServices& host = mirelune::NativeHost();
  // Opened with share mode 0, so no other handle may be open on the archive when this runs.
  mirelune::HostHandle file = host.CreateFileA(archive.path.c_str(), w::kGenericWrite, 0, w::kOpenExisting,
                                               w::kFileAttributeNormal);
  int32_t high = 0;
  // SetEndOfFile cuts at the current position, so the pointer has to be moved to the generated
  // length first. That drops whatever was appended.
  host.SetFilePointer(file, static_cast<int32_t>(archive.built.bytes.size()), &high, w::kFileBegin);
  host.SetEndOfFile(file);
  host.SetFilePointer(file, 0, &high, w::kFileBegin);
  uint32_t done = 0;
  // Only the header is written back. This restores the archive as long as the benchmark changed
  // nothing else below the generated length.
  host.WriteFile(file, archive.built.bytes.data(), sizeof(PackHeader), &done);
  host.CloseHandle(file);
}

void SetBytes(benchmark::State& state, uint64_t bytes) {
  // The library expects the total over all iterations and divides by the time itself.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// --- Loading the index ---------------------------------------------------------

void BM_LoadIndex(benchmark::State& state) {
  const Archive& archive = GetArchive(state.range(0));
  for (auto _ : state) {
    // A new object per iteration, so that every pass loads from nothing; its construction and
    // destruction are timed too.
    CPackFile pack(archive.path.c_str());
    pack.ReadIndex();
    benchmark::DoNotOptimize(pack.m_pEntries);
  }
  SetBytes(state, archive.indexAndNameBytes);
}

void BM_LoadIndex_NamesBesideData(benchmark::State& state) {
  const Archive& archive = GetArchive(state.range(0), PackLayout::kIndexLast);
  for (auto _ : state) {
    CPackFile pack(archive.path.c_str());
    pack.ReadIndex();
    benchmark::DoNotOptimize(pack.m_pEntries);
  }
  SetBytes(state, archive.indexAndNameBytes);
}

void BM_Floor_LoadIndex(benchmark::State& state) {
  const Archive& archive = GetArchive(state.range(0));
  for (auto _ : state) ReadSequentially(archive.path, archive.indexAndNameBytes);
  SetBytes(state, archive.indexAndNameBytes);
}

// --- Looking every entry up ------------------------------------------------------

void BM_LookUpEveryEntry(benchmark::State& state) {
  const Archive& archive = GetArchive(state.range(0));
  CPackFile pack(archive.path.c_str());
  pack.ReadIndex();
  // The index is read and marked as loaded before the loop, leaving only the lookups in the timed
  // part.
  pack.m_bLoaded = true;
  for (auto _ : state) {
    for (const std::string& name : archive.names) benchmark::DoNotOptimize(pack.FindEntry(name.c_str()));
  }
  // Counts names, not passes: 10 iterations over 1,000 names report 10,000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * archive.names.size()));
}

// --- ReadEntry of every entry ------------------------------------------------------

void BM_ReadEveryEntry(benchmark::State& state) {
  const Archive& archive = GetArchive(state.range(0));
  CPackFile pack(archive.path.c_str());
  pack.ReadIndex();
  pack.m_bLoaded = true;
  for (auto _ : state) {
    for (const std::string& name : archive.names) {
      // Declared inside the loop, so each entry's buffer is released before the next read and that
      // cost is part of the result.
      std::unique_ptr<uint8_t[]> data;
      uint32_t size = 0;
      pack.ReadEntry(name.c_str(), data, size);
      benchmark::DoNotOptimize(data);
    }
  }
  SetBytes(state, archive.dataBytes);
}

void BM_Floor_ReadEveryEntry(benchmark::State& state) {
  const Archive& archive = GetArchive(state.range(0));
  // Reads the header, index and names as well as the data, but reports the data bytes alone, the
  // same measure as BM_ReadEveryEntry.
  for (auto _ : state) ReadSequentially(archive.path, archive.indexAndNameBytes + archive.dataBytes);
  SetBytes(state, archive.dataBytes);
}

// The part of ReadEntry that stays: a fresh open and close per entry, as no
// handle is held between calls.
void BM_Floor_OpenCloseEveryEntry(benchmark::State& state) {
  const Archive& archive = GetArchive(state.range(0));
  for (auto _ : state) {
    for (size_t i = 0; i < archive.names.size(); ++i) {
      CFileHandle file;
      file.OpenForRead(archive.path.c_str());
    }
  }
}

// --- SetEntryData on one entry -------------------------------------------------------

void BM_SetEntryData(benchmark::State& state) {
  const Archive& archive = GetArchive(state.range(0));
  const size_t middle = archive.names.size() / 2;
  const PackIndexEntry& record = archive.built.records[middle];
  CPackFile pack(archive.path.c_str());
  pack.ReadIndex();
  pack.m_bLoaded = true;
  // Points the entry at its own data again: the file stays as generated.
  for (auto _ : state) {
    if (!pack.SetEntryData(archive.names[middle].c_str(), record.dwDataOffset, record.dwDataSize)) {
      state.SkipWithError("SetEntryData failed");
    }
  }
}

void BM_Floor_SetEntryData(benchmark::State& state) {
  const Archive& archive = GetArchive(state.range(0));
  const size_t middle = archive.names.size() / 2;
  const PackIndexEntry& record = archive.built.records[middle];
  for (auto _ : state) {
    CFileHandle file;
    file.OpenForWrite(archive.path.c_str());
    // Overwrites 8 bytes in place, starting 8 bytes into the middle record (number 500 of 1,000).
    // They are copied from dwDataOffset onwards in the built record, so the file keeps its
    // contents. A change to the layout of PackIndexEntry has to be followed in both eights.
    file.Seek(archive.built.RecordOffset(middle) + 8, w::kFileBegin);
    file.Write(&record.dwDataOffset, 8);
  }
}

// --- InsertPackEntry adding one entry -----------------------------------------------

void BM_InsertPackEntryAdd(benchmark::State& state) {
  const Archive& archive = GetArchive(state.range(0));
  const std::string source = Scratch().Path("source.bin");
  mirelune::testing::WriteFileBytes(source, std::string(kDataSize, 's'));
  // Drops any pack that is still current, so the run does not start with one left from before.
  g_pCurrentPack.reset();
  for (auto _ : state) {
    // No generated name lies in data\new, so this adds an entry instead of replacing one. That
    // holds for later iterations only because Restore removes it again each time.
    if (!InsertPackEntry(archive.path.c_str(), source.c_str(), "data\\new\\entry.bin")) {
      state.SkipWithError("InsertPackEntry failed");
    }
    // Keeps the repair of the file out of the measured time.
    state.PauseTiming();
    Restore(archive);
    state.ResumeTiming();
  }
}

// Reading what a load reads, then appending the name, the data and the new index.
void BM_Floor_InsertPackEntryAdd(benchmark::State& state) {
  const Archive& archive = GetArchive(state.range(0));
  // 18 characters of name, 1 for its zero byte, 64 of data and 20 more make 103 bytes on top of
  // the generated index size.
  const std::string tail(std::string("data\\new\\entry.bin").size() + 1 + kDataSize + archive.built.indexSize + 20, 't');
  for (auto _ : state) {
    ReadSequentially(archive.path, archive.indexAndNameBytes);
    {
      // The inner block closes this handle before Restore opens the archive without sharing.
      CFileHandle file;
      file.OpenForWrite(archive.path.c_str());
      file.Seek(0, w::kFileEnd);
      file.Write(tail.data(), static_cast<uint32_t>(tail.size()));
    }
    state.PauseTiming();
    Restore(archive);
    state.ResumeTiming();
  }
}

// Written to follow "->" after BENCHMARK(...). Each Arg reaches the benchmark as state.range(0),
// so every one runs once per size.
#define ARCHIVE_SIZES Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)

// Any of these can be run alone through the filter, since GetArchive generates what is needed on
// demand.
BENCHMARK(BM_LoadIndex)->ARCHIVE_SIZES;
BENCHMARK(BM_LoadIndex_NamesBesideData)->ARCHIVE_SIZES;
BENCHMARK(BM_Floor_LoadIndex)->ARCHIVE_SIZES;
BENCHMARK(BM_LookUpEveryEntry)->ARCHIVE_SIZES;
BENCHMARK(BM_ReadEveryEntry)->ARCHIVE_SIZES;
BENCHMARK(BM_Floor_ReadEveryEntry)->ARCHIVE_SIZES;
BENCHMARK(BM_Floor_OpenCloseEveryEntry)->ARCHIVE_SIZES;
BENCHMARK(BM_SetEntryData)->ARCHIVE_SIZES;
BENCHMARK(BM_Floor_SetEntryData)->ARCHIVE_SIZES;
BENCHMARK(BM_InsertPackEntryAdd)->ARCHIVE_SIZES;
BENCHMARK(BM_Floor_InsertPackEntryAdd)->ARCHIVE_SIZES;

}  // namespace

// Expands to main, so it has to stand outside the namespace.
BENCHMARK_MAIN();
