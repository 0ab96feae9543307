#include "archive/file_handle.h"

#include "host/win32_constants.h"

namespace w = mirelune::win32;
using mirelune::Host;

CFileHandle::CFileHandle()
    : m_hFile(mirelune::InvalidHandle()), m_dwFlagsAndAttributes(w::kFileAttributeNormal) {}

CFileHandle::~CFileHandle() { Close(); }

bool CFileHandle::OpenForRead(const char* path) {
  if (IsOpen()) return false;
  m_hFile = Host().CreateFileA(path, w::kGenericRead, w::kFileShareRead, w::kOpenExisting,
                               m_dwFlagsAndAttributes);
  return IsOpen();
}

bool CFileHandle::OpenForWrite(const char* path) {
  if (IsOpen()) return false;
  // No sharing: while an archive is being changed, no other process may read a
  // half-written index, and the open fails while someone else has it open.
  m_hFile = Host().CreateFileA(path, w::kGenericRead | w::kGenericWrite, 0, w::kOpenAlways,
                               m_dwFlagsAndAttributes);
  return IsOpen();
}

uint32_t CFileHandle::Read(void* buffer, uint32_t count) {
  if (!IsOpen()) return 0;
  uint32_t done = 0;
  // The count alone tells the caller what arrived; the success flag adds nothing.
  Host().ReadFile(m_hFile, buffer, count, &done);
  return done;
}

uint32_t CFileHandle::Write(const void* buffer, uint32_t count) {
  if (!IsOpen()) return 0;
  uint32_t done = 0;
  Host().WriteFile(m_hFile, buffer, count, &done);
  return done;
}

bool CFileHandle::Seek(int64_t distance, uint32_t origin) {
  if (!IsOpen()) return false;
  // 0xFFFFFFFF is both a valid low half and the failure value of
  // SetFilePointer, so only a cleared last-error code can tell them apart.
  Host().SetLastError(w::kErrorSuccess);
  int32_t high = static_cast<int32_t>(static_cast<uint64_t>(distance) >> 32);
  Host().SetFilePointer(m_hFile, static_cast<int32_t>(static_cast<uint32_t>(distance)), &high, origin);
  return Host().GetLastError() == w::kErrorSuccess;
}

int64_t CFileHandle::GetPosition() {
  if (!IsOpen()) return 0;
  Host().SetLastError(w::kErrorSuccess);
  int32_t high = 0;
  uint32_t low = Host().SetFilePointer(m_hFile, 0, &high, w::kFileCurrent);
  if (Host().GetLastError() != w::kErrorSuccess) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

int64_t CFileHandle::GetLength() {
  if (!IsOpen()) return 0;
  Host().SetLastError(w::kErrorSuccess);
  uint32_t high = 0;
  uint32_t low = Host().GetFileSize(m_hFile, &high);
  if (Host().GetLastError() != w::kErrorSuccess) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

void CFileHandle::Close() {
  if (IsOpen()) Host().CloseHandle(m_hFile);
  m_hFile = mirelune::InvalidHandle();
}

bool CFileHandle::IsOpen() const { return m_hFile != mirelune::InvalidHandle(); }
