#pragma once
// The "HRV001" archive format: a 24-byte header at offset 0 naming an index of
// 20-byte records; names and data anywhere in the file, reached by offsets.
// All integers are unsigned 32-bit little-endian.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the archive structures are read and written as they lie in memory");

inline constexpr char kPackMagic[6] = {'H', 'R', 'V', '0', '0', '1'};

// Whether the first `size` bytes of a file begin with the magic; a file
// shorter than the magic is no archive. The one test of the magic that every
// reader makes, whichever way it reads those bytes.
inline bool HasPackMagic(const void* firstBytes, size_t size) {
  return size >= sizeof kPackMagic && std::memcmp(firstBytes, kPackMagic, sizeof kPackMagic) == 0;
}

#pragma pack(push, 1)
struct PackHeader {
  char magic[6];
  uint8_t reserved[10];  // never interpreted; written back as read
  uint32_t dwIndexOffset;
  uint32_t dwIndexSize;  // bytes; entries = dwIndexSize / 20
};

struct PackIndexEntry {
  uint32_t dwNameOffset;
  uint32_t dwNameLength;  // names written here include their NUL
  uint32_t dwDataOffset;
  uint32_t dwDataSize;
  uint32_t dwReserved;  // 0 in added records, carried over otherwise
};
#pragma pack(pop)

static_assert(sizeof(PackHeader) == 24);
static_assert(sizeof(PackIndexEntry) == 20);

// One row of the cached index.
struct PackEntry {
  uint32_t dwDataOffset;
  uint32_t dwDataSize;
  char* pszName;  // owned NUL-terminated copy of the stored name
};
