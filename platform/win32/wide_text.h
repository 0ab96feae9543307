#pragma once
// Text between the wide calls and the byte strings of the host layer: UTF-8
// (the command line's), code page 932 (archive names) and the ANSI code page.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace mirelune::platform::wide {

inline constexpr UINT kShiftJis = 932;

// Bytes of a code page as wide text; *ok false when UTF-8 or Shift-JIS bytes
// do not convert.
std::wstring Widen(std::string_view text, UINT codePage, bool* ok);
std::string ToUtf8(std::wstring_view wide);
// Wide text in a code page without look-alikes: nothing when a character
// has no form of its own there.
std::optional<std::string> Narrow(std::wstring_view wide, UINT codePage);
std::wstring Join(const std::wstring& folder, const std::wstring& name);

}  // namespace mirelune::platform::wide
