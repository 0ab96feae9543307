#pragma once
// Whether an entry's name can become a file below the folder that extract
// writes into. Names come from archives that someone else made; the same
// rule holds on every system, so that an archive extracts alike on Linux and
// on Windows, and no two names meet at one file there. create holds the
// files it packs to the same rule, so that extract takes back whatever
// create makes.

#include <optional>
#include <string>
#include <string_view>

namespace mirelune::hrvpack {

// Nothing when the name (Shift-JIS, '\' or '/' between folders) names a file
// inside the folder; otherwise why not, as a phrase that completes "the name
// ..." ("has a \"..\" component").
std::optional<std::string> ExtractNameProblem(std::string_view name);

}  // namespace mirelune::hrvpack
