#pragma once
// Bringing a damaged archive back to its newest earlier index under which it
// surveys intact (see earlier_index.h for how it is found): what that changes
// for the game's lookups, and the one write that makes it current.
//
// The write is the header's index offset and size, 8 bytes inside the first
// sector of the file, and nothing else: the archive's bytes are flushed to
// the disk first (the index and everything it names are there before the
// header names them), then the 8 bytes are written and flushed. A single
// write within one sector lands whole or not at all, so an interruption at
// any moment leaves the header naming either the damaged index (and the
// search, run again, finds the same earlier one) or the recovered one.

#include <cstdint>
#include <string_view>
#include <vector>

#include "archive/earlier_index.h"

namespace mirelune::archive {

// One name whose lookup gives something else once the earlier index is current.
struct LookupChange {
  std::string_view name;       // as the lookup reads it (Shift-JIS); points into the plan's surveys
  int32_t damagedRecord = -1;  // in the header's index
  int32_t recoveredRecord = -1;  // in the earlier index; -1 when the name is not there
  PackIndexEntry damaged{};
  PackIndexEntry recovered{};
};

struct RecoveryPlan {
  EarlierIndexSearch search;
  // The header's index as far as it lies in the file (its records only when
  // it starts there).
  PackSurvey damaged;
  uint32_t namedRecords = 0;       // records the header's index size stands for
  uint32_t unreadableRecords = 0;  // of them: past the end of the file, or with a name that cannot be read
  std::vector<LookupChange> goBack;     // names that find earlier data
  std::vector<LookupChange> disappear;  // names that are no longer found
};

// Searches and compares; reads only. The plan's search.current.verdict says
// whether there is anything to do (kDamaged), and search.found whether it
// can be done.
RecoveryPlan PlanRecovery(const char* path);

enum class RecoveryWrite {
  kDone,
  kChanged,  // the archive is no longer as it was searched: nothing written
  kFailed,   // a system call failed (error); the header is as it was
};

// Makes the plan's earlier index current, if the archive's header and
// length are still those the plan saw. error receives the system's code for
// kFailed.
RecoveryWrite MakeIndexCurrent(const char* path, const RecoveryPlan& plan, uint32_t* error);

}  // namespace mirelune::archive
