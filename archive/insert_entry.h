#pragma once

// Puts the content of sourceName (an entry of g_pCurrentPack, else a loose file
// relative to the current directory) into the archive at archivePath under
// entryName: redirects an existing entry, adds a new one, or writes nothing when
// the entry already holds that content. Raises g_nChangeCount once per write.
// False leaves the last-error code telling why.
bool InsertPackEntry(const char* archivePath, const char* sourceName, const char* entryName);
