#include "apps/mirelune-update/terminal_strings.h"

#include "ui/resource.h"

namespace mirelune::cli {

std::string TerminalString(int id) {
  switch (id) {
    case IDS_DEFAULT_SUBFOLDER: return "\\Tavenor\\Mirelune\\";
    case IDS_PRODUCT_KEY: return "SOFTWARE\\Tavenor\\Mirelune";
    default: return {};
  }
}

}  // namespace mirelune::cli
