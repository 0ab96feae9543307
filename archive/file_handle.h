#pragma once
// Owner of one file handle with 64-bit positions. Always a local object of the
// function that uses it, so every way out of that function closes the file.

#include <cstdint>

#include "host/host_services.h"

class CFileHandle {
 public:
  CFileHandle();
  ~CFileHandle();
  CFileHandle(const CFileHandle&) = delete;
  CFileHandle& operator=(const CFileHandle&) = delete;

  // Read access, shared for reading, existing file only. False at once when a
  // file is already open (that one stays open).
  bool OpenForRead(const char* path);
  // Read and write access, not shared, created empty when missing. False at
  // once when a file is already open.
  bool OpenForWrite(const char* path);

  // Bytes actually read or written at the current position; 0 when closed.
  uint32_t Read(void* buffer, uint32_t count);
  uint32_t Write(const void* buffer, uint32_t count);

  // origin is FILE_BEGIN, FILE_CURRENT or FILE_END. These three clear the
  // last-error code first and judge the outcome by it.
  bool Seek(int64_t distance, uint32_t origin);
  int64_t GetPosition();  // 0 when closed, -1 on failure
  int64_t GetLength();    // 0 when closed, -1 on failure

  void Close();
  bool IsOpen() const;

  mirelune::HostHandle m_hFile;
  uint32_t m_dwFlagsAndAttributes;
};
