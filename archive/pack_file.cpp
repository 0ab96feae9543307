#include "archive/pack_file.h"
// Placeholder until the archive code lands.
CPackFile::CPackFile(const char*) : m_pEntries(nullptr), m_szPath{}, m_bLoaded(false), m_nEntryCount(0) {}
CPackFile::~CPackFile() { FreeIndex(); }
bool CPackFile::ReadEntry(const char*, std::unique_ptr<uint8_t[]>&, uint32_t&) { return false; }
bool CPackFile::SetEntryData(const char*, int64_t, uint64_t) { return false; }
bool CPackFile::AddEntry(int64_t, uint64_t, int64_t, uint64_t) { return false; }
void CPackFile::ReadIndex() {}
void CPackFile::FreeIndex() {}
