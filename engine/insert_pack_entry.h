#pragma once

// The insertion of an I row: puts the content of sourceName (an entry of
// g_pCurrentPack, else a loose file relative to the current directory) into
// the archive at archivePath under entryName, and raises g_nChangeCount once
// when it wrote. False leaves the last-error code telling why.
bool InsertPackEntry(const char* archivePath, const char* sourceName, const char* entryName);
