/*
 * Fetches the host's text for a code and trims its end, so that it fits inside a line.
 */
#include "apps/shared/system_text.h"

#include "host/host_services.h"

namespace mirelune::program {

std::string SystemMessage(uint32_t code) {
  std::string text = Host().FormatSystemMessage(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string SystemText(uint32_t code) {
  // A text of only line ends and blanks arrives empty and counts as none.
  const std::string text = SystemMessage(code);
  return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

}  // namespace mirelune::program
