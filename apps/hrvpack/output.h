#pragma once
// Where a verb's text goes, and the phrases that every verb shares: the
// system's text for a code, an entry's name for people, a record by number
// and name.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/shared/system_text.h"
#include "archive/pack_survey.h"

namespace mirelune::hrvpack {

struct Output {
  std::function<void(std::string_view utf8)> out;
  std::function<void(std::string_view utf8)> err;

  void Line(const std::string& text) const { out(text + "\n"); }
  // "hrvpack: " + text on standard error.
  void Error(const std::string& text) const { err("hrvpack: " + text + "\n"); }
};

// "error 2: The system cannot find the file specified."
using program::SystemText;

// A Shift-JIS name as UTF-8 (bytes that are no character shown as U+FFFD).
std::string ShownName(std::string_view shiftJis);

// "record 3 'data\bgm.ogg'"
std::string RecordText(const archive::PackSurvey& survey, int64_t record);

// The host's path (ANSI) for a UTF-8 path from the command line; nothing,
// with an error said, when the code page cannot hold it.
std::optional<std::string> HostPath(const std::string& utf8, const Output& output);

// Whether a file given on the command line can be read as an archive (or,
// for add, as content): a folder or a pipe, socket or device is refused
// with a reason, before any open that could wait forever on a pipe.
bool IsReadableInput(const std::string& shown, const std::string& hostPath, const Output& output);

// "1234 bytes (5.6%)"
std::string ShareText(uint64_t bytes, uint64_t of);

// Every fault of a record, one phrase each ("its data run past the end of
// the file (offset 1000, 500 bytes; the file has 1200)").
std::vector<std::string> RecordFaultTexts(const archive::PackSurvey& survey, size_t record);

// Says why an archive that is not intact cannot be taken, on standard
// error; gives the exit code that goes with it.
int ReportNotIntact(const std::string& archive, const archive::PackSurvey& survey, const Output& output);

}  // namespace mirelune::hrvpack
