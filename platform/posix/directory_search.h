#pragma once
// FindFirstFileA, FindNextFileA and FindClose on POSIX.
//
// The folder part of the pattern is resolved like any path; the last part is
// matched against every entry of the folder, "." and ".." included as Windows
// lists them (not in the root of a drive). The matches are taken when the
// search starts, in a fixed order (ASCII letters folded, then bytes). Names
// are handed out in CP932; a name without a CP932 form, or too long for
// cFileName, is left out, since the engine could not open it anyway.

#include "host/host_services.h"
#include "platform/posix/handle_table.h"

namespace mirelune::posix {

HostHandle FindFirstFile(const char* pattern, FindData* data);
bool FindNextFile(HostHandle search, FindData* data);
bool FindClose(HostHandle search);
// Whether an object is a search (CloseHandle refuses those).
bool IsSearch(const HostObjectBase& object);

}  // namespace mirelune::posix
