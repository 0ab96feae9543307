#pragma once
// Events, threads and waiting on them, as Win32 has them: an event is
// manual-reset or auto-reset, a thread handle is signalled once its routine
// has returned, and closing a thread handle neither waits for the thread nor
// stops it.

#include <cstdint>

#include "host/host_services.h"

namespace mirelune::posix {

HostHandle CreateEvent(bool manualReset, bool initialState);
bool SetEvent(HostHandle event);
bool ResetEvent(HostHandle event);
uint32_t WaitForSingleObject(HostHandle object, uint32_t milliseconds);
HostHandle BeginThread(ThreadProc routine, void* argument, uint32_t* threadId);

}  // namespace mirelune::posix
