/*
 * Turns a finished LintResult into text for people, a JSON object for programs, or an exit code.
 * The functions only read the result and share no state, so they can be called in any order. Text
 * and JSON keep the findings in the order given, and the exit code depends on the error count
 * alone.
 */
#include "apps/mirelune-bundle/lint_report.h"

#include <nlohmann/json.hpp>

#include "apps/mirelune-bundle/exit_codes.h"
#include "engine/update_list.h"

namespace mirelune::bundle {

namespace {

// Only a count of 1 takes the singular, so zero reads "0 errors".
std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string LintText(const LintResult& result) {
  std::string text;
  for (const LintFinding& finding : result.findings) {
    text += std::string(kUpdateListFileName) + ":" + std::to_string(finding.line) + ": " +
            SeverityName(finding.severity) + ": " + finding.message + " [" + finding.check + "]\n";
  }
  // The summary is written even without findings, for example "12 lines, 3 rows: 1 error, 0
  // warnings".
  text += Plural(result.lines, "line", "lines") + ", " + Plural(result.rows, "row", "rows") + ": " +
          Plural(result.Count(Severity::kError), "error", "errors") + ", " +
          Plural(result.Count(Severity::kWarning), "warning", "warnings") + "\n";
  return text;
}

std::string LintJson(const LintResult& result, const std::string& bundleUtf8) {
  nlohmann::json findings = nlohmann::json::array();
  for (const LintFinding& finding : result.findings) {
    findings.push_back({{"line", finding.line},
                        {"severity", SeverityName(finding.severity)},
                        {"check", finding.check},
                        {"message", finding.message}});
  }
  nlohmann::json report = {{"bundle", bundleUtf8},
                           {"list", kUpdateListFileName},
                           {"lines", result.lines},
                           {"rows", result.rows},
                           {"errors", result.Count(Severity::kError)},
                           {"warnings", result.Count(Severity::kWarning)},
                           {"findings", findings}};
  // An indent of -1 keeps the object on one line. The replace handler puts U+FFFD in place of
  // invalid UTF-8; the default handler would throw, and a badly encoded name would cost the whole
  // report.
  return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

int LintExitCode(const LintResult& result) {
  return result.Count(Severity::kError) > 0 ? kExitRefused : kExitOk;
}

}  // namespace mirelune::bundle
