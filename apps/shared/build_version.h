#pragma once
// The version of this build, as every program's --version prints it: the
// project's version, with where the commit stands from its release tag
// appended unless the build is of that tag ("1.1.0", "1.1.0+5.g0123456789ab").

namespace mirelune::program {

const char* BuildVersion();

}  // namespace mirelune::program
