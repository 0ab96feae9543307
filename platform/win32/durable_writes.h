#pragma once
// WriteDurably and FlushToDisk of the host on Windows (see host/host_services.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirelune::win32host {

bool WriteDurably(const char* path, uint32_t disposition, const void* bytes, uint32_t count);
bool FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath);

}  // namespace mirelune::win32host
