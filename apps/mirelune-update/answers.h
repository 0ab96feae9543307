#pragma once
// Message boxes as terminal prompts: what an answer line means for a box of a
// given type, and how the choices are offered.

#include <cstdint>
#include <string>
#include <string_view>

namespace mirelune::cli {

// The IDOK, IDCANCEL or IDRETRY that a line typed at a prompt chooses for a
// box of the given MB_ type, or 0 when the line chooses nothing. Case and
// surrounding blanks do not matter. OK/Cancel boxes take "ok", "o", "yes",
// "y" and "cancel", "c", "no", "n"; Retry/Cancel boxes take "retry", "r" and
// "cancel", "c".
int ParseAnswer(std::string_view line, uint32_t type);

// True for the box types that ask (OK/Cancel, Retry/Cancel); an OK box is
// only shown.
bool AsksForAnswer(uint32_t type);

// The question under a box, e.g. "OK or Cancel? [o/c]".
std::string ChoicesText(uint32_t type);

// "ok", "cancel" or "retry": the answer as the events file names it.
const char* AnswerName(int answer);

}  // namespace mirelune::cli
