#pragma once
// The proof of a bundle: applied with the updater's own run to a copy of OLD
// (of the files its rows write, and the install log), it must leave every
// file as expected (loose files with NEW's bytes, archives whose lookups give
// NEW's bytes, whatever was accepted as left out with the player's bytes,
// and no file that no row names); and a second run must change nothing and
// close with the up-to-date message.

#include <cstdint>
#include <string>
#include <vector>

#include "apps/mirelune-bundle/proof_run.h"
#include "apps/mirelune-bundle/version_diff.h"

namespace mirelune::bundle {

struct ProofReport {
  bool passed = false;
  // Set when the proof could not be carried out (the copy of OLD failed):
  // the code and the file.
  uint32_t error = 0;
  std::string errorPath;  // ANSI
  RunOutcome first;
  RunOutcome second;
  std::vector<std::string> differences;  // UTF-8, one per finding
  size_t filesChecked = 0;
  size_t entriesChecked = 0;
};

// At most how many bytes the proof's copy of OLD comes to, known before
// anything is copied: OLD's files that are copied, what the runs write into
// them (NEW's files whole, every entry's content, a new index for every added
// entry, a line of the install log for every new file), and a page for every
// file and folder.
uint64_t ProofScratchBytes(const VersionInputs& versions, const VersionDiff& diff);

// bundleUtf8: the bundle folder. scratchRoot: an empty folder (ANSI, ending
// with a separator) to copy the player's files into. folderText: how the run names that
// folder (ANSI, ending with a separator).
ProofReport ProveBundle(const std::string& bundleUtf8, const std::string& scratchRoot, const std::string& folderText,
                        const VersionInputs& versions, const VersionDiff& diff);

}  // namespace mirelune::bundle
