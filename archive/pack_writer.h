#pragma once
// Writing a fresh archive from a list of entries: the header, then each
// entry's name (with its NUL) and data in the order given, then the index,
// which the header names. The same layout that appending entries one by one
// gives (and that tools/hrv001.py builds), without the old indexes.
//
// The archive is written beside its target under a temporary name, sent to
// the disk, and only then renamed into place, so that the target is never
// seen half-written and an interruption leaves whatever was there before.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/entry_source.h"

namespace mirelune::archive {

struct EntryToWrite {
  std::string name;      // stored bytes without the NUL: not empty, no NUL
  EntrySource* source;   // read once, in order
  // A record copied from another archive: `name` is then its whole stored
  // name field (with its NUL and whatever follows it), written as it is, and
  // the record's fifth word is carried over.
  bool copiedField = false;
  uint32_t fifthWord = 0;
};

struct PackWriteOptions {
  bool replaceExisting = false;                // else an existing target is left alone (ERROR_ALREADY_EXISTS)
  std::array<uint8_t, 10> reserved{};          // the header's uninterpreted bytes
  // Runs on the complete file, on disk under its temporary name, before it is
  // renamed into place: a code here leaves the target as it was.
  std::function<uint32_t(const std::string& temporaryPath)> checkBeforeCommit;
};

struct PackWriteFailure {
  int64_t entry = -1;  // the entry whose name or content failed, -1 for the archive itself
};

// 0 once the archive is in place, else the code; the target is then as it
// was and no temporary file is left. failure (optional) says where.
uint32_t WritePack(const std::string& targetPath, const std::vector<EntryToWrite>& entries,
                   const PackWriteOptions& options, PackWriteFailure* failure);

}  // namespace mirelune::archive
