#pragma once
// The install folder text as the terminal program gets it: from --folder
// (standing for the folder browser, with the same rule for the trailing
// separator), or from the dialog's own sources, and whether it names a folder
// that is there.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ui/window_layer.h"

namespace mirelune::cli {

// The folder field holds at most 255 bytes (the worker reads no more).
inline constexpr size_t kMaxFolderText = 255;

using LeadByteTest = std::function<bool(uint8_t)>;

// True when the last character of the ANSI text is a separator ('\' or '/'):
// the last character, not the last byte, since the second byte of a
// double-byte character may have the backslash's code.
bool EndsWithFolderSeparator(std::string_view ansi, const LeadByteTest& isLeadByte);

// The folder text that --folder gives: the argument converted to ANSI
// (host/console.h), with one separator appended when it does not end with
// one: a backslash for a Windows path, a slash for a native POSIX one. A
// native path inside the Wine prefix becomes its Windows form there.
struct FolderChoice {
  std::string ansi;
  std::string error;   // UTF-8; empty on success
  std::string source;  // UTF-8: where the text came from, for the output ("--folder", ...)
  std::string note;    // UTF-8: said beside it (why a native path stays native); may be empty
};
FolderChoice FolderFromArgument(const std::string& utf8Argument, const LeadByteTest& isLeadByte);

// Where the dialog's own folder came from, told from the registry reads that
// filled it: the product's "Directory" value, "ProgramFilesDir", or neither.
std::string DescribeRegistrySource(const std::map<std::string, ui::RegistryValue>& reads,
                                   const std::string& registryPlace);

// The folder that holds the update's files: the text up to and including its
// last separator (all of it when it ends with one). Empty for a text without
// any separator.
std::string FolderHoldingFiles(std::string_view ansi, const LeadByteTest& isLeadByte);

}  // namespace mirelune::cli
