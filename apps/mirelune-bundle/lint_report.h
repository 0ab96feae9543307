#pragma once
// What lint prints: a line per finding for people, or one JSON object.

#include <string>

#include "apps/mirelune-bundle/list_lint.h"

namespace mirelune::bundle {

std::string LintText(const LintResult& result);
std::string LintJson(const LintResult& result, const std::string& bundleUtf8);
// 0 without errors, 1 with errors (warnings do not count).
int LintExitCode(const LintResult& result);

}  // namespace mirelune::bundle
