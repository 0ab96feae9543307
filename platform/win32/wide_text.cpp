/*
 * Converts between byte strings in a given code page and wide text, and joins wide paths. Each
 * conversion calls the system twice, first for the length and then to fill a string of that size,
 * and returns early on empty input, which those calls reject. Narrow runs its result back through
 * Widen to prove that nothing was altered.
 */
#include "platform/win32/wide_text.h"

namespace mirelune::platform::wide {

std::wstring Widen(std::string_view text, UINT codePage, bool* ok) {
  *ok = true;
  if (text.empty()) return {};
  // Other code pages get no strict flag, so a bad byte there is replaced and *ok stays true.
  const DWORD flags = codePage == CP_UTF8 || codePage == kShiftJis ? MB_ERR_INVALID_CHARS : 0;
  int length = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) {
    *ok = false;
    return {};
  }
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string ToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes, nullptr, nullptr);
  return text;
}

std::optional<std::string> Narrow(std::wstring_view wide, UINT codePage) {
  if (wide.empty()) return std::string();
  BOOL usedDefault = FALSE;
  const int count = static_cast<int>(wide.size());
  // The call fails for CP_UTF8 when given a used-default pointer, so that page yields nullopt
  // here; ToUtf8 serves it.
  int bytes = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), count, nullptr, 0, nullptr, &usedDefault);
  if (bytes <= 0 || usedDefault) return std::nullopt;
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), count, text.data(), bytes, nullptr, &usedDefault);
  if (usedDefault) return std::nullopt;
  // The look-alike check: the text must read back as the same characters.
  bool ok = false;
  if (Widen(text, codePage, &ok) != wide || !ok) return std::nullopt;
  return text;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  const wchar_t last = folder.back();
  // "C:\" and "a" give "C:\a", while "C:\x" and "a" give "C:\x\a".
  return last == L'\\' || last == L'/' ? folder + name : folder + L'\\' + name;
}

}  // namespace mirelune::platform::wide
