#pragma once
// The Wine prefix of the run on Linux: --prefix DIR names it in place of
// WINEPREFIX, --prefix auto looks for the one whose registry holds the game's
// install folder. The chosen prefix serves the registry reads and the drive
// letters alike, so the folder text and the files it names come from the
// same prefix.

#include <optional>
#include <string>

#include "apps/mirelune-update/console_writer.h"

namespace mirelune::cli {

// What --prefix settled; ok false with the message already shown.
struct PrefixOutcome {
  bool ok = true;
  int exitCode = 0;
};

PrefixOutcome SettleWinePrefix(const std::optional<std::string>& option, ConsoleWriter& out);

}  // namespace mirelune::cli
