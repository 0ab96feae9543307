#pragma once
// What a failed check found, as one line for the terminal: the row as the
// list gives it and the reason. The run's abort box says only which kind of
// check failed; this line says where and why. Paths are shown in UTF-8.

#include <string>

#include "engine/update_checks.h"

namespace mirelune::cli {

// result is a refusal of one of the three checking passes (result.row
// indexes the loaded update list); folderAnsi the install folder text.
std::string DescribeCheckRefusal(const CheckResult& result, const std::string& folderAnsi);

}  // namespace mirelune::cli
