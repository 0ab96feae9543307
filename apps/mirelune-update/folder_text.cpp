/*
 * Works on install folder texts in the ANSI code page and explains where a folder came from. The
 * separator tests walk the text character by character, since a byte that looks like a separator
 * can be the second half of a double-byte character. FolderFromArgument turns a --folder argument
 * into a text that ends with a separator and fits the field, or into an error.
 */
#include "apps/mirelune-update/folder_text.h"

#include "host/console.h"
#include "ui/install_folder.h"

namespace mirelune::cli {

namespace {

// Start of each character, so a separator is only ever a character of its own.
template <class Visit>
void ForEachCharacter(std::string_view ansi, const LeadByteTest& isLeadByte, Visit visit) {
  for (size_t i = 0; i < ansi.size();) {
    // In Shift-JIS, for example, the bytes 83 5C are one character although 5C alone is a
    // backslash. A lead byte at the very end counts as a single character, so no read goes past
    // the text.
    const bool doubleByte = isLeadByte(static_cast<uint8_t>(ansi[i])) && i + 1 < ansi.size();
    visit(i, doubleByte);
    i += doubleByte ? 2 : 1;
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool EndsWithFolderSeparator(std::string_view ansi, const LeadByteTest& isLeadByte) {
  bool endsWithSeparator = false;
  ForEachCharacter(ansi, isLeadByte, [&](size_t i, bool doubleByte) {
    // Overwritten for each character, so the last one decides; an empty text gives false.
    endsWithSeparator = !doubleByte && IsSeparator(ansi[i]);
  });
  return endsWithSeparator;
}

std::string FolderHoldingFiles(std::string_view ansi, const LeadByteTest& isLeadByte) {
  size_t end = 0;
  ForEachCharacter(ansi, isLeadByte, [&](size_t i, bool doubleByte) {
    // Keeps the position after the latest separator: "C:\Games\App" has them at 2 and 8, so end is
    // 9 and the result is "C:\Games\". Without a separator the result is empty.
    if (!doubleByte && IsSeparator(ansi[i])) end = i + 1;
  });
  return std::string(ansi.substr(0, end));
}

FolderChoice FolderFromArgument(const std::string& utf8Argument, const LeadByteTest& isLeadByte) {
  FolderChoice choice;
  if (utf8Argument.empty()) {
    choice.error = "--folder needs a folder";
    return choice;
  }
  console::FolderArgument argument = console::FolderTextFromArgument(utf8Argument);
  if (!argument.error.empty()) {
    choice.error = argument.error;
    return choice;
  }
  choice.ansi = std::move(argument.ansi);
  choice.source = "--folder";
  if (!argument.windowsForm.empty()) choice.source += " " + utf8Argument + ": " + argument.windowsForm;
  if (!argument.nativeKept.empty()) {
    choice.note = "the folder text is the Linux path, and Setup.log records it so: " + argument.nativeKept;
  }
  // Added before the length test, so the separator counts towards the limit. It follows the style
  // of the path given.
  if (!EndsWithFolderSeparator(choice.ansi, isLeadByte)) choice.ansi += argument.windowsStyle ? '\\' : '/';
  if (choice.ansi.size() > kMaxFolderText) {
    choice.error = "the folder text is " + std::to_string(choice.ansi.size()) + " bytes long; the field holds at most " +
                   std::to_string(kMaxFolderText);
    // No text is left beside an error, so a folder that is too long cannot be used by mistake.
    choice.ansi.clear();
  }
  return choice;
}

std::string DescribeRegistrySource(const std::map<std::string, ui::RegistryValue>& reads,
                                   const std::string& registryPlace) {
  // A value counts only if it was read and RegistryText gets a text from it; otherwise the next
  // source is tried.
  auto usable = [&](const char* name) {
    auto found = reads.find(name);
    return found != reads.end() && ui::RegistryText(found->second).has_value();
  };
  if (usable("Directory")) return "value \"Directory\" of HKLM\\SOFTWARE\\Tavenor\\Mirelune in " + registryPlace;
  if (usable("ProgramFilesDir")) {
    return "default: \"ProgramFilesDir\" of HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion in " + registryPlace +
           ", then \\Tavenor\\Mirelune\\";
  }
  return "default: C:\\Program Files\\Tavenor\\Mirelune\\ (neither registry value was found in " + registryPlace + ")";
}

}  // namespace mirelune::cli
