#pragma once
// GetFileIndex of the host on Windows (see host/host_services.h).

#include <windows.h>

#include <cstdint>

namespace mirelune::win32host {

// The index of the file a handle has open, as GetFileInformationByHandle's
// nFileIndexHigh and nFileIndexLow give it, without the volume's serial.
// False when the system does not tell it this way; the caller then asks the
// whole identity. The last-error code is left alone.
bool QueryFileIndex(HANDLE file, uint64_t* index);

}  // namespace mirelune::win32host
