#include "archive/insert_entry.h"
// Placeholder until the archive code lands.
bool InsertPackEntry(const char*, const char*, const char*) { return false; }
