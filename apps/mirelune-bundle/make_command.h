#pragma once
// make OLD NEW OUT: compares the two versions, refuses what the list cannot
// express (unless accepted), writes the bundle to a work folder beside OUT,
// proves it there, and only then renames it to OUT.

#include <functional>
#include <string_view>

#include "apps/mirelune-bundle/command_line.h"

namespace mirelune::bundle {

// Receives the program's output: toError for the error stream.
using OutputSink = std::function<void(bool toError, std::string_view utf8)>;

// Returns the exit code.
int RunMake(const MakeOptions& options, const OutputSink& out);

}  // namespace mirelune::bundle
