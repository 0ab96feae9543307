#pragma once
// The worker's routine: one update run from the folder text to the close request.

#include "engine/update_checks.h"

// Thread routine of the form _beginthreadex takes. 1 after a run that went
// through all four passes, 0 after any abort.
unsigned UpdateThreadProc(void* threadRecord);
