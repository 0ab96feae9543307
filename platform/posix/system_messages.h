#pragma once
// The system's texts for Win32 error codes, as FormatMessage gives them with
// LANG_USER_DEFAULT: Windows' English wording, or in a Japanese locale the
// wording that Wine shows there; each text ends with CR LF. Empty for codes
// without a text.

#include <cstdint>
#include <string>

namespace mirelune::posix {

enum class MessageLanguage { kEnglish, kJapanese };

// The user's language from LC_ALL, else LC_MESSAGES, else LANG (the first
// that is set and not empty); Japanese for "ja", "ja_JP.UTF-8" and the like.
MessageLanguage UserMessageLanguage();

// UTF-8. A code that has no Japanese text falls back to the English one, as
// FormatMessage falls back to the neutral language.
std::string SystemMessageText(uint32_t code, MessageLanguage language);

}  // namespace mirelune::posix
