#include "engine/update_run.h"
// Placeholder until the run lands.
unsigned UpdateThreadProc(void*) { return 0; }
bool IsFilePresent(const char*) { return false; }
