// The system's texts for error codes, in the Japanese locale that the
// updater's users have: natively the locale is set for the test; under Wine
// the test expects the Japanese locale of scripts/wine-env.sh and is skipped
// in any other.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/host_services.h"
#include "host/win32_constants.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace mirelune::testing {
namespace {

namespace w = win32;

// Sets LC_ALL for the test's lifetime (natively; Windows reads its own setting).
class ScopedJapaneseLocale {
 public:
  ScopedJapaneseLocale() {
#ifndef _WIN32
    if (const char* value = std::getenv("LC_ALL")) previous_ = value;
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
#endif
  }
  ~ScopedJapaneseLocale() {
#ifndef _WIN32
    if (previous_) {
      setenv("LC_ALL", previous_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
#endif
  }

 private:
  std::optional<std::string> previous_;
};

bool UserLocaleIsJapanese() {
#ifdef _WIN32
  return PRIMARYLANGID(GetUserDefaultLangID()) == LANG_JAPANESE;
#else
  return true;
#endif
}

struct MessageCase {
  uint32_t code;
  const char* text;
};

TEST(HostMessages, JapaneseSystemTextsEndWithCrLf) {
  ScopedJapaneseLocale locale;
  if (!UserLocaleIsJapanese()) GTEST_SKIP() << "expects the Japanese user locale of scripts/wine-env.sh";
  const MessageCase cases[] = {
      {w::kErrorSuccess, "処理は成功しました。\r\n"},
      {w::kErrorFileNotFound, "ファイルが見つかりません。\r\n"},
      {w::kErrorPathNotFound, "パスが見つかりません。\r\n"},
      {w::kErrorAccessDenied, "アクセスが拒否されました。\r\n"},
      {w::kErrorInvalidHandle, "ハンドルが正しくありません。\r\n"},
      {w::kErrorNoMoreFiles, "これ以上ファイルがありません。\r\n"},
      {w::kErrorSharingViolation, "共有違反です。\r\n"},
      {w::kErrorFileExists, "ファイルはすでに存在します。\r\n"},
      {w::kErrorInvalidParameter, "パラメーターは正しくありません。\r\n"},
      {w::kErrorDiskFull, "ディスクがいっぱいです。\r\n"},
      {w::kErrorInvalidName, "名前は正しくありません。\r\n"},
      {w::kErrorNegativeSeek, "負数シークです。\r\n"},
      {w::kErrorAlreadyExists, "ファイルはすでに存在します。\r\n"},
      {w::kErrorFilenameExcedRange, "ファイル名が長すぎます。\r\n"},
      {w::kErrorIoDevice, "入出力デバイス エラーです。\r\n"},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(NativeHost().FormatSystemMessage(c.code), c.text) << c.code;
  }
}

TEST(HostMessages, CodesWithoutTextGiveNothing) {
  ScopedJapaneseLocale locale;
  for (uint32_t code : {9999u, 10000u, 0x20000001u}) {
    EXPECT_EQ(NativeHost().FormatSystemMessage(code), "") << code;
  }
}

}  // namespace
}  // namespace mirelune::testing
