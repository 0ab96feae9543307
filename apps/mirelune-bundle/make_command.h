#pragma once
// make OLD NEW OUT: compares the two versions, refuses what the list cannot
// express (unless accepted), writes the bundle to a work folder beside OUT,
// proves it there, and only then renames it to OUT.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/mirelune-bundle/command_line.h"

namespace mirelune::bundle {

// Receives the program's output: toError for the error stream.
using OutputSink = std::function<void(bool toError, std::string_view utf8)>;

// Makes an empty private folder for the proof's copy of OLD somewhere it is
// cheaper to work in and remove than beside OUT, for at most `bytes` and with
// a path (and separator) of at most maxFolderText bytes; none, and the proof
// works beside OUT.
using ProofScratchMaker = std::function<std::optional<std::string>(uint64_t bytes, size_t maxFolderText)>;

// Returns the exit code. The proof's copy goes where the platform offers a
// memory-backed place with room (host/scratch_folder.h), else beside OUT.
int RunMake(const MakeOptions& options, const OutputSink& out);
int RunMake(const MakeOptions& options, const OutputSink& out, const ProofScratchMaker& scratch);

}  // namespace mirelune::bundle
