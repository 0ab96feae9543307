#pragma once
// Putting one file's content into an archive as a named entry: the archive
// side of an I row, and of any tool that changes archives the same way.

#include <cstdint>

class CPackFile;

namespace mirelune::archive {

class PackIndexCache;

enum class InsertOutcome {
  kUnchanged,   // the entry already held that content: nothing written
  kRedirected,  // the content was appended and the existing entry points at it
  kAdded,       // the name, the content and a new index were appended
};

// Called once by a call that is about to write the archive, before its first
// write: the caller may first note what it needs to undo the call after a
// crash. A code other than 0 fails the call with that code, nothing written.
using BeforeArchiveWrite = uint32_t (*)(const char* archivePath);

// Puts the content of sourceName (an entry of sourcePack when one is given and
// holds it, else a loose file relative to the current directory) into the
// archive at archivePath under entryName: redirects an existing entry, adds a
// new one, or writes nothing when the entry already holds that content.
// Returns 0 or the code that says why nothing was put in; every handle and
// buffer of the call is released by then. outcome (optional) says what was
// written. indexes (optional) keeps the archive's parsed index between calls.
//
// Contents of up to kHeldContentLimit bytes are read whole before anything is
// written; larger ones are compared and appended in pieces, so a read that
// fails half-way fails the call after appending (and the append is cut off
// again).
uint32_t InsertEntry(const char* archivePath, CPackFile* sourcePack, const char* sourceName,
                     const char* entryName, InsertOutcome* outcome, PackIndexCache* indexes = nullptr,
                     BeforeArchiveWrite beforeWrite = nullptr);

}  // namespace mirelune::archive
