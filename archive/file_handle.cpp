#include "archive/file_handle.h"
// Placeholder until the archive code lands.
CFileHandle::CFileHandle() : m_hFile(mirelune::InvalidHandle()), m_dwFlagsAndAttributes(0x80) {}
CFileHandle::~CFileHandle() { Close(); }
bool CFileHandle::OpenForRead(const char*) { return false; }
bool CFileHandle::OpenForWrite(const char*) { return false; }
uint32_t CFileHandle::Read(void*, uint32_t) { return 0; }
uint32_t CFileHandle::Write(const void*, uint32_t) { return 0; }
bool CFileHandle::Seek(int64_t, uint32_t) { return false; }
int64_t CFileHandle::GetPosition() { return 0; }
int64_t CFileHandle::GetLength() { return 0; }
void CFileHandle::Close() {}
bool CFileHandle::IsOpen() const { return false; }
