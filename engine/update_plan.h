#pragma once
// What the writing pass would do with the loaded list, row by row, worked out
// by reading and comparing only. Earlier rows are taken into account: a file
// that an earlier row would create or change is compared with what that row
// would leave, not with what lies on disk.

#include <cstdint>
#include <string>
#include <vector>

namespace mirelune {

enum class PlannedAction {
  kCreate,          // C: the destination is missing and would be created
  kOverwrite,       // C, R: the destination holds other content
  kUnchanged,       // C, R: the destination already holds the content
  kAddEntry,        // I: the archive has no such entry; it would be added
  kRedirectEntry,   // I: the entry holds other content; it would be redirected
  kUnchangedEntry,  // I: the entry already holds the content (or both are empty)
  kSelectPack,      // P: later rows take their sources from this pack first
  kNothing,         // E, N
  kWouldFail,       // C, R, I: the write would fail; `error` holds the code
};

struct PlanStep {
  int row = 0;         // index in the update list
  char letter = 0;
  PlannedAction action = PlannedAction::kNothing;
  std::string target;  // ANSI: destination path (C, R), archive path (I), pack path (P)
  std::string source;  // ANSI: the source name (C, R, I)
  std::string entry;   // ANSI: the entry name (I)
  bool fromPack = false;    // the source would come from the current pack
  uint64_t size = 0;        // the new content's length
  uint32_t error = 0;       // kWouldFail: the system error code
};

// Plans every row of the loaded list for the install folder text `folder`.
// Reads the bundle relative to the current directory; writes nothing.
std::vector<PlanStep> PlanWrites(const std::string& folder);

const char* PlannedActionName(PlannedAction action);

}  // namespace mirelune
