#include "apps/shared/build_version.h"

// Written at every build; only this file sees it, so a new commit recompiles
// one file per program.
#include "mirelune_build_version.h"

namespace mirelune::program {

const char* BuildVersion() { return MIRELUNE_BUILD_VERSION; }

}  // namespace mirelune::program
