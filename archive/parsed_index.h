#pragma once
// One archive's index as read from its file: the header it was read under,
// the file's length then, the whole records, a row per record with its name
// (the design's cached index), and a hash of the folded names.

#include <cstdint>
#include <memory>

#include "archive/file_handle.h"
#include "archive/name_arena.h"
#include "archive/pack_format.h"
#include "archive/pack_name.h"

namespace mirelune::archive {

// Names are read in runs of neighbouring names, one read per run instead of
// one per name: packing tools put all names together, and appended entries
// put a name right before its data. A gap of up to kNameGap unused bytes is
// read through rather than paid for with another seek and read; a run stops
// growing at kNameRun bytes.
inline constexpr uint64_t kNameGap = 4096;
inline constexpr uint64_t kNameRun = 1 << 20;

struct ParsedIndex {
  PackHeader header{};
  int64_t fileLength = 0;
  // Whole records only: a trailing partial record is left out, as every
  // reader of the format leaves it.
  std::unique_ptr<PackIndexEntry[]> records;
  std::unique_ptr<PackEntry[]> rows;
  uint32_t count = 0;
  uint32_t capacity = 0;  // of records and rows
  NameArena names;
  // Built on demand; see CPackFile::FindEntry.
  PackNameIndex lookup;
  // Some stored name would read differently after this process wrote the
  // file: it runs past the end of the file (an append lengthens it), or lies
  // over the header's index fields or over the records (rewritten in place).
  // Only a damaged archive has one; its index is then read afresh after
  // every write instead of being brought up to date.
  bool namesMayChange = false;

  // Memory held, roughly, for a cache's budget.
  uint64_t Bytes() const;
  // Room for `wanted` rows; false when there is no memory.
  bool Reserve(uint32_t wanted);
};

// Reads the header of an open archive and checks that its index lies within
// the file: 0, or ERROR_BAD_FORMAT (no whole header), ERROR_FILE_CORRUPT (an
// index beyond the file or over the header), or the code of a failed call.
uint32_t ReadHead(CFileHandle& file, PackHeader& header, int64_t& fileLength);

// Reads the index of an open archive whose header ReadHead has read: the
// records and every name. 0, or the code of what failed.
uint32_t ReadParsedIndex(CFileHandle& file, const PackHeader& header, int64_t fileLength,
                         std::shared_ptr<ParsedIndex>& index);

// Sizes in a damaged archive are checked against the file before anything is
// allocated for them, so no archive can ask for more memory than its own size.
// A stretch of no bytes (an empty index or entry) needs none, wherever it
// points.
bool LiesInFile(uint64_t offset, uint64_t size, int64_t fileLength);

}  // namespace mirelune::archive
