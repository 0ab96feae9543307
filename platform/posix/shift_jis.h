#pragma once
// Code page 932 (Shift-JIS as Windows has it), the ANSI code page of the
// engine's paths and texts, and its conversion to and from UTF-8 through
// glibc's iconv ("CP932" keeps 0x5C as the backslash and 0x7E as the tilde).

#include <optional>
#include <string>
#include <string_view>

namespace mirelune::posix {

// The length in bytes (1 or 2) of the character that starts at text[index];
// 0 when a lead byte has no valid second byte. Unlike shift_jis::CharLength
// (host/shift_jis_bytes.h, whose byte rules this follows), a byte that is
// no lead byte counts as a character of its own whatever it is: the
// conversion judges those, and the path resolver only needs to know where a
// "\" is a character of its own.
size_t ShiftJisCharLength(std::string_view text, size_t index);

// Strict conversions: nothing when a byte sequence is not valid CP932, or a
// character has no CP932 form that converts back to the same character.
std::optional<std::string> ShiftJisToUtf8(std::string_view ansi);
std::optional<std::string> Utf8ToShiftJis(std::string_view utf8);

// For display: every byte that does not form a valid character becomes U+FFFD.
std::string ShiftJisToUtf8Lossy(std::string_view ansi);

// UTF-8 decoded to code points; nothing when the bytes are not valid UTF-8.
std::optional<std::u32string> Utf8ToCodePoints(std::string_view utf8);

}  // namespace mirelune::posix
