#pragma once
// What the run's journal notes about a file before the run first writes it:
// an archive's length, header and the stretches that I rows may rewrite in
// place, and the install log's length and the files that copy rows may
// create. Reading only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/journal_format.h"

namespace mirelune {

namespace archive {
class PackIndexCache;
}

namespace journal {

// The record of the archive at path as it now stands, with a stretch for the
// record of each of entryNames that its index holds (the first match, as a
// redirection finds it). 0, or the code that says why the archive's index
// cannot be read (it is then no archive the run can write to).
uint32_t RecordArchive(const std::string& path, const std::vector<std::string>& entryNames,
                       archive::PackIndexCache& indexes, ArchiveRecord& record);

// The fingerprint of an index's whole records, given as they lie in the file
// from indexOffset on, with the stretches' bytes taken as zeros.
uint64_t IndexFingerprint(std::string_view recordBytes, uint64_t indexOffset,
                          const std::vector<SavedStretch>& stretches);

// The record of the install log at logPath. `candidates` are the
// destinations of the copy rows, in list order: those that do not exist now
// are the files the run may create. 0 with *found false when the log cannot
// be opened for reading (the run appends nothing to it then), 0 with the
// record, or the code of a read or a search that failed.
uint32_t RecordInstallLog(const std::string& logPath, const std::vector<std::string>& candidates, LogRecord& record,
                          bool* found);

// Whether a file (not a folder) exists at path: 0 with the answer, or the
// code of a search that failed for another reason than finding nothing. A
// failed search never passes for a missing file: a line in the install log
// rests on the answer.
uint32_t FileExists(const std::string& path, bool* exists);

// The bytes of a whole file that is read in full (the install log, the
// journal): 0, or the code of what failed; *opened tells a file that could
// not be opened (absent, locked, no access) from one that failed to read.
uint32_t ReadWholeFile(const std::string& path, std::string& bytes, bool* opened = nullptr);

}  // namespace journal
}  // namespace mirelune
