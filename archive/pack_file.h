#pragma once
// One archive on disk with a cached copy of its index. Holds no open file
// between calls: every operation opens the archive and closes it again.
//
// The index is read at the first lookup and kept by the object. Given a
// PackIndexCache, the object takes its index from there instead (the cache
// reads it only when the file has changed since), and its writes keep the
// cache's index up to date.

#include <cstdint>
#include <memory>

#include "archive/pack_format.h"

class CFileHandle;

namespace mirelune::archive {
struct ParsedIndex;
class PackIndexCache;
}  // namespace mirelune::archive

class CPackFile {
 public:
  explicit CPackFile(const char* path, mirelune::archive::PackIndexCache* cache = nullptr);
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
  // The two above through the caller's handle on this archive, open for
  // writing (the one that appended the data), where they open it anew.
  bool SetEntryDataThrough(CFileHandle& file, const char* name, int64_t dataOffset, uint64_t dataSize);
  bool AddEntryThrough(CFileHandle& file, int64_t nameOffset, uint64_t nameLength, int64_t dataOffset,
                       uint64_t dataSize);

  void ReadIndex();
  // ReadIndex through the caller's handle on this archive, open for reading,
  // where ReadIndex opens it anew.
  void ReadIndexFrom(CFileHandle& file);
  void FreeIndex();

  // The row of the first entry that matches name, -1 when there is none.
  // Loads the index first when it is not loaded.
  int32_t FindEntry(const char* name);
  // Finds the entry and opens the archive at its data, for a caller that
  // reads it in pieces: on 0, `file` is open and placed at the entry's data,
  // which starts at `offset`, is `size` bytes long and lies in the file.
  // Otherwise the code ReadEntry fails with. A `file` that is already open
  // (the caller's handle on this archive, open for reading) is read through
  // as it is, where a closed one is opened.
  uint32_t OpenEntryData(const char* name, CFileHandle& file, uint64_t& offset, uint32_t& size);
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
  // `opened`: the caller's handle open for writing, or null to open one.
  uint32_t RedirectEntry(CFileHandle* opened, const char* name, int64_t dataOffset, uint64_t dataSize);
  uint32_t AddIndexRecord(CFileHandle* opened, int64_t nameOffset, uint64_t nameLength, int64_t dataOffset,
                          uint64_t dataSize);
  uint32_t AppendIndexRecord(CFileHandle* opened, const PackIndexEntry& record);
  uint32_t LoadIndex(CFileHandle* opened = nullptr);

  // A path that does not fit m_szPath is kept as no path at all, so that no
  // operation ever opens a truncated path (which could name another file).
  bool m_bPathTooLong;
  uint32_t m_dwLoadError;
  mirelune::archive::PackIndexCache* m_cache;
  // The loaded index (m_pEntries are its rows); shared with the cache when
  // there is one.
  std::shared_ptr<mirelune::archive::ParsedIndex> m_index;
  int32_t m_nLookupsSinceLoad;
};
