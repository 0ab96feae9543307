#pragma once
// One archive on disk with a cached copy of its index. Holds no open file
// between calls: every operation opens the archive and closes it again.

#include <cstdint>
#include <memory>

#include "archive/name_arena.h"
#include "archive/pack_format.h"
#include "archive/pack_name.h"

class CPackFile {
 public:
  explicit CPackFile(const char* path);
  ~CPackFile();  // FreeIndex()
  CPackFile(const CPackFile&) = delete;
  CPackFile& operator=(const CPackFile&) = delete;

  // Looks the entry up (first match in index order, ASCII letters folded) and
  // reads its data into a new buffer of size + 1 bytes ending in a NUL. On
  // false, data and size are not touched.
  bool ReadEntry(const char* name, std::unique_ptr<uint8_t[]>& data, uint32_t& size);
  // Points an existing entry at data that the caller has appended.
  bool SetEntryData(const char* name, int64_t dataOffset, uint64_t dataSize);
  // Appends a new index (old records and one new one) after a name and data
  // that the caller has appended, then rewrites the header.
  bool AddEntry(int64_t nameOffset, uint64_t nameLength, int64_t dataOffset, uint64_t dataSize);

  void ReadIndex();
  void FreeIndex();

  // The row of the first entry that matches name, -1 when there is none.
  // Loads the index first when it is not loaded.
  int32_t FindEntry(const char* name);
  // Why the last load of the index found no table: 0 when it read one (even
  // an empty one), otherwise the code that says why (the open's code,
  // ERROR_BAD_FORMAT for a header that cannot be read, ERROR_FILE_CORRUPT for
  // an index beyond the end of the file).
  uint32_t LoadError() const { return m_dwLoadError; }

  PackEntry* m_pEntries;
  char m_szPath[1000];
  bool m_bLoaded;
  int32_t m_nEntryCount;

 private:
  void EnsureLoaded();
  uint32_t ReadEntryData(const char* name, std::unique_ptr<uint8_t[]>& data, uint32_t& size);
  uint32_t RedirectEntry(const char* name, int64_t dataOffset, uint64_t dataSize);
  uint32_t AppendIndexRecord(const PackIndexEntry& record);
  uint32_t LoadIndex();

  // A path that does not fit m_szPath is kept as no path at all, so that no
  // operation ever opens a truncated path (which could name another file).
  bool m_bPathTooLong;
  uint32_t m_dwLoadError;
  // Built after a few lookups on the same load; until then a scan is cheaper.
  mirelune::archive::PackNameIndex m_nameIndex;
  // Owns the rows' names.
  mirelune::archive::NameArena m_names;
  int32_t m_nLookupsSinceLoad;
};
