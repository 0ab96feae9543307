#pragma once
// The system's words for an error code, one way for every program: the text
// that FormatMessage gives (through the host), without the line end it comes
// with, after "error N".

#include <cstdint>
#include <string>

namespace mirelune::program {

// The system's text for code, trimmed of its line end and trailing blanks;
// empty when the system has none.
std::string SystemMessage(uint32_t code);

// "error 2: The system cannot find the file specified.", or "error 2" when
// the system has no text for the code.
std::string SystemText(uint32_t code);

}  // namespace mirelune::program
