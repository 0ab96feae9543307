// Which language the system texts take natively, and the English texts.

#include "platform/posix/system_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "host/win32_constants.h"
#include "platform/posix/last_error.h"

namespace mirelune::posix {
namespace {

namespace w = win32;

// Checks how the locale variables of the process pick the message language, and which text an
// error code gets. Tests that depend on the environment first create a guard that copies the three
// variables and puts them back on destruction, then change them through its Set. The wording test
// goes through the host and so pins the locale. The last two tests pass the language to
// SystemMessageText themselves and need no guard.
class ScopedLocaleVariables {
 public:
  ScopedLocaleVariables() {
    for (int index = 0; index < 3; ++index) {
      // The value is copied into a string because a later setenv or unsetenv may invalidate
      // getenv's pointer. A variable that is not set leaves its slot empty, which stays distinct
      // from one set to "".
      if (const char* value = std::getenv(kNames[index])) saved_[index] = value;
    }
  }
  ~ScopedLocaleVariables() {
    // An empty slot becomes nullptr, so a variable that was unset before the test is unset again
    // rather than left as "".
    for (int index = 0; index < 3; ++index) Set(kNames[index], saved_[index] ? saved_[index]->c_str() : nullptr);
  }
  static void Set(const char* name, const char* value) {
    if (value != nullptr) {
      // The 1 lets setenv replace an existing value; with 0 the previous row's value would stay.
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> saved_[3];
};

TEST(LocaleMessages, LanguageComesFromLcAllThenLcMessagesThenLang) {
  ScopedLocaleVariables saved;
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    MessageLanguage expected;
  };
  // An empty LC_ALL counts as unset and passes the choice on to LC_MESSAGES, while "C" is a real
  // choice and ends the lookup in English. "jav_ID" guards against matching just the first two
  // letters.
  const Case cases[] = {
      {"ja_JP.UTF-8", nullptr, nullptr, MessageLanguage::kJapanese},
      {"ja_JP.eucJP", "C", "C", MessageLanguage::kJapanese},
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", MessageLanguage::kEnglish},
      {"", "ja_JP.UTF-8", "C", MessageLanguage::kJapanese},
      {nullptr, nullptr, "ja", MessageLanguage::kJapanese},
      {nullptr, "", "ja_JP", MessageLanguage::kJapanese},
      {nullptr, nullptr, "en_US.UTF-8", MessageLanguage::kEnglish},
      {nullptr, nullptr, "jav_ID", MessageLanguage::kEnglish},
      {nullptr, nullptr, nullptr, MessageLanguage::kEnglish},
  };
  for (const Case& c : cases) {
    // Each row writes all three variables, unsetting the null ones, so neither the previous row
    // nor the machine's own locale can decide the result.
    ScopedLocaleVariables::Set("LC_ALL", c.lcAll);
    ScopedLocaleVariables::Set("LC_MESSAGES", c.lcMessages);
    ScopedLocaleVariables::Set("LANG", c.lang);
    EXPECT_EQ(UserMessageLanguage(), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST(LocaleMessages, EnglishTextsAreWindowsWording) {
  ScopedLocaleVariables saved;
  // LC_ALL outranks the other two, so they can keep whatever the machine has.
  ScopedLocaleVariables::Set("LC_ALL", "C");
  const std::pair<uint32_t, const char*> cases[] = {
      {w::kErrorFileNotFound, "The system cannot find the file specified.\r\n"},
      {w::kErrorPathNotFound, "The system cannot find the path specified.\r\n"},
      {w::kErrorAccessDenied, "Access is denied.\r\n"},
      {w::kErrorSharingViolation, "The process cannot access the file because it is being used by another process.\r\n"},
      {w::kErrorDiskFull, "There is not enough space on the disk.\r\n"},
      {w::kErrorFileExists, "The file exists.\r\n"},
      {w::kErrorInvalidName, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
      {w::kErrorNegativeSeek, "An attempt was made to move the file pointer before the beginning of the file.\r\n"},
      {w::kErrorFilenameExcedRange, "The filename or extension is too long.\r\n"},
      {w::kErrorAlreadyExists, "Cannot create a file when that file already exists.\r\n"},
      {w::kErrorNoMoreFiles, "There are no more files.\r\n"},
      {9999, ""},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(NativeHost().FormatSystemMessage(code), text) << code;
  }
}

TEST(LocaleMessages, EveryCodeTheHostSetsHasATextInBothLanguages) {
  std::vector<uint32_t> codes = {w::kErrorNoMoreFiles, w::kErrorInvalidName, w::kErrorNegativeSeek,
                                 w::kErrorAlreadyExists, w::kErrorSharingViolation, w::kErrorIoDevice};
  // Runs through errno values 0 to 133, including 0 and numbers without a name, so the fallback
  // code for an unknown errno needs a text too.
  for (int error = 0; error < 134; ++error) codes.push_back(ErrorFromErrno(error));
  for (uint32_t code : codes) {
    for (MessageLanguage language : {MessageLanguage::kEnglish, MessageLanguage::kJapanese}) {
      std::string text = SystemMessageText(code, language);
      // The closing "\r\n" is two characters by itself, so more than 2 means there are words
      // before it.
      EXPECT_GT(text.size(), 2u) << code;
      EXPECT_TRUE(text.ends_with("\r\n")) << code;
    }
  }
}

TEST(LocaleMessages, JapaneseFallsBackToEnglishWhereWineHasNoText) {
  EXPECT_EQ(SystemMessageText(w::kErrorFileTooLarge, MessageLanguage::kJapanese),
            "The file size exceeds the limit allowed and cannot be saved.\r\n");
}

}  // namespace
}  // namespace mirelune::posix
