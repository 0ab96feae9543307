#pragma once
// One archive's index as the update reads it (see index_reader.h): the
// header it was read under, the file's length then, the whole records, a row
// per record with its name (the design's cached index), and a hash of the
// folded names for the lookups.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "archive/file_handle.h"
#include "archive/index_reader.h"
#include "archive/name_arena.h"
#include "archive/pack_format.h"
#include "archive/pack_name.h"

namespace mirelune::archive {

struct ParsedIndex {
  PackHeader header{};
  int64_t fileLength = 0;
  // Whole records only.
  std::unique_ptr<PackIndexEntry[]> records;
  std::unique_ptr<PackEntry[]> rows;
  uint32_t count = 0;
  uint32_t capacity = 0;  // of records and rows
  NameArena names;
  // Built on demand (see CPackFile::FindEntry), or at once by BuildLookup.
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

  // A row's name, nothing for a row whose name could not be read.
  std::optional<std::string_view> NameOf(int32_t row) const;
  // Builds the hash of the names; without memory for it, lookups scan.
  void BuildLookup();
  // The first row whose name matches (through the hash when it is built,
  // else by a scan in index order), -1 when there is none.
  int32_t Find(std::string_view name) const;
  // The row that a lookup of this row's own name finds: the row itself, or
  // an earlier one that shadows it; -1 for a row without a name.
  int32_t FirstOf(uint32_t row) const;
};

// Reads the index of an open archive whose header ReadHead has read: the
// records and every name. 0, or the code of what failed.
uint32_t ReadParsedIndex(CFileHandle& file, const PackHeader& header, int64_t fileLength,
                         std::shared_ptr<ParsedIndex>& index);

// Opens the archive at path (ANSI) and reads its header and index. 0, or the
// code of what failed: the open's, ERROR_BAD_FORMAT for a header that cannot
// be read, ERROR_FILE_CORRUPT for an index beyond the end of the file, ...
uint32_t ReadPackIndex(const char* path, std::shared_ptr<ParsedIndex>& index);
// The same through a handle open for reading on the archive.
uint32_t ReadPackIndex(CFileHandle& file, std::shared_ptr<ParsedIndex>& index);

}  // namespace mirelune::archive
