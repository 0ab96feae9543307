/*
 * Settles which Wine prefix the run uses, before anything depends on it. SettleWinePrefix sorts
 * out the cases: no option, an unsuitable system, an empty value, the word auto, or a folder. A
 * folder is checked directly, auto goes through SearchForPrefix, and either way UseWinePrefix is
 * called only once a single prefix is certain. Refusals go through Refused, which shows the
 * message and yields the set-up exit code.
 */
#include "apps/mirelune-update/prefix_choice.h"

#include "apps/mirelune-update/exit_codes.h"
#include "apps/mirelune-update/terminal_strings.h"
#include "host/console.h"
#include "ui/resource.h"

namespace mirelune::cli {

namespace {

constexpr char kValueName[] = "Directory";

PrefixOutcome Refused(ConsoleWriter& out, const std::string& message) {
  out.Error(message);
  return {false, kExitSetup};
}

std::string WhatWasSought() {
  return "the install folder of Mirelune (HKLM\\" + TerminalString(IDS_PRODUCT_KEY) + ", value \"" + kValueName + "\")";
}

void ShowNotes(ConsoleWriter& out, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) out.Line("  note: " + note);
}

// Takes a prefix only when exactly one fits. With none or several it leaves the choice to the user
// and calls no UseWinePrefix, since a guess could direct the update to the wrong installation.
PrefixOutcome SearchForPrefix(ConsoleWriter& out) {
  console::WinePrefixSearch search = console::SearchWinePrefixes(TerminalString(IDS_PRODUCT_KEY), kValueName);
  if (search.found.size() == 1) {
    const console::FoundWinePrefix& found = search.found.front();
    console::UseWinePrefix(found.folder);
    out.Line("Wine prefix:    " + found.folder + "  (--prefix auto: " + found.how + ")");
    ShowNotes(out, search.notes);
    return {};
  }
  // Built up as one text, so that the whole explanation goes out in a single Error call.
  std::string message;
  if (search.found.empty()) {
    message = "mirelune-update: --prefix auto found no Wine or Proton prefix whose registry holds " + WhatWasSought() + ".";
    message += "\nLooked through:";
    if (search.places.empty()) message += " nothing that exists";
    for (const std::string& place : search.places) message += "\n  " + place;
    if (!search.absent.empty()) {
      message += "\nNot there:";
      for (const std::string& place : search.absent) message += "\n  " + place;
    }
    for (const std::string& note : search.notes) message += "\nSkipped: " + note;
    message += "\nName the prefix with --prefix DIR, or the install folder with --folder DIR.";
  } else {
    message = "mirelune-update: --prefix auto found " + std::to_string(search.found.size()) +
              " prefixes whose registry holds " + WhatWasSought() + ":";
    // Shows the value found in each prefix beside its folder, so the user can tell the
    // installations apart.
    for (const console::FoundWinePrefix& found : search.found) {
      message += "\n  " + found.folder + "  (" + found.how + "): " + found.valueText;
    }
    message += "\nChoose one with --prefix DIR.";
  }
  return Refused(out, message);
}

}  // namespace

PrefixOutcome SettleWinePrefix(const std::optional<std::string>& option, ConsoleWriter& out) {
  // Without --prefix nothing is changed or printed, and the default outcome means success.
  if (!option) return {};
  if (!console::HasWinePrefixes()) {
    return Refused(out, "mirelune-update: --prefix is for Linux: on Windows, and under Wine, the registry and the "
                        "drives are those of the running system");
  }
  if (option->empty()) return Refused(out, "mirelune-update: --prefix needs a folder, or auto");
  // The bare word is reserved for the search; a folder of that name can still be given as ./auto.
  if (*option == "auto") return SearchForPrefix(out);
  console::PrefixFolder chosen = console::CheckWinePrefix(*option);
  if (!chosen.error.empty()) return Refused(out, "mirelune-update: --prefix: " + chosen.error);
  console::UseWinePrefix(chosen.folder);
  out.Line("Wine prefix:    " + chosen.folder + "  (--prefix)");
  if (!chosen.note.empty()) out.Line("  note: " + chosen.note);
  return {};
}

}  // namespace mirelune::cli
