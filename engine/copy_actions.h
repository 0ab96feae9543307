#pragma once
// The copy (C) and replace (R) rows of the writing pass: bring one loose file of
// the install folder to the content of its update file, writing only when the
// two differ. Each runs its attempts in a Retry/Cancel loop; false means the
// user chose Cancel.

bool ApplyCopyCommand(const char* destinationPath, const char* sourceName, const char* installFolder);
bool ApplyReplaceCommand(const char* destinationPath, const char* sourceName);

// Destination paths are the folder text followed by field 1, at most 255 bytes.
inline constexpr unsigned kMaxDestinationPath = 255;
