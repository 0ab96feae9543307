#pragma once
// The file calls of the host on POSIX, with the results and last-error codes
// of their Win32 counterparts.

#include <cstdint>

#include "host/host_services.h"

namespace mirelune::posix {

HostHandle CreateFile(const char* path, uint32_t desiredAccess, uint32_t shareMode, uint32_t disposition);
bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead);
bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten);
uint32_t SetFilePointer(HostHandle file, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod);
uint32_t GetFileSize(HostHandle file, uint32_t* sizeHigh);
bool SetEndOfFile(HostHandle file);
bool FlushFile(HostHandle file);
bool GetFileIdentity(HostHandle file, FileIdentity* identity);

bool CopyFile(const char* existingPath, const char* newPath, bool failIfExists);
bool CreateDirectory(const char* path);
bool DeleteFile(const char* path);
bool RemoveDirectory(const char* path);
bool MoveFile(const char* existingPath, const char* newPath, uint32_t flags);

}  // namespace mirelune::posix
