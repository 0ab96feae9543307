#pragma once
// One archive on disk with a cached copy of its index. Holds no open file
// between calls: every operation opens the archive and closes it again.

#include <cstdint>
#include <memory>

#include "archive/pack_format.h"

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

  PackEntry* m_pEntries;
  char m_szPath[1000];
  bool m_bLoaded;
  int32_t m_nEntryCount;
};
