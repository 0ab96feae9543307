// What a typed line answers for each kind of box.

#include "apps/mirelune-update/answers.h"

#include <gtest/gtest.h>

#include "engine/win32_constants.h"

namespace mirelune::cli {
namespace {

namespace w = win32;

// One typed line, the flags of the box it answers and the button id expected back; 0 means the
// line is no answer to that box.
struct AnswerCase {
  const char* line;
  uint32_t type;
  int expected;
};

TEST(ParseAnswer, TakesTheDocumentedWordsOfEachBox) {
  const uint32_t okCancel = w::kMbOkCancel;
  // The icon bit is added so that the buttons have to be recognised with other flags set in the
  // type.
  const uint32_t retryCancel = w::kMbRetryCancel | w::kMbIconError;
  const AnswerCase cases[] = {
      {"ok", okCancel, w::kIdOk},
      {"o", okCancel, w::kIdOk},
      {"yes", okCancel, w::kIdOk},
      {"y", okCancel, w::kIdOk},
      {"  OK\r", okCancel, w::kIdOk},
      {"Yes", okCancel, w::kIdOk},
      {"cancel", okCancel, w::kIdCancel},
      {"c", okCancel, w::kIdCancel},
      {"no", okCancel, w::kIdCancel},
      {"N", okCancel, w::kIdCancel},
      {"retry", okCancel, 0},
      {"", okCancel, 0},
      {"okay", okCancel, 0},
      {"retry", retryCancel, w::kIdRetry},
      {"R", retryCancel, w::kIdRetry},
      {"cancel", retryCancel, w::kIdCancel},
      {"c", retryCancel, w::kIdCancel},
      {"yes", retryCancel, 0},
      {"ok", retryCancel, 0},
      {"n", retryCancel, 0},
  };
  // The line alone does not decide: yes gives kIdOk for okCancel but 0 for retryCancel, so the
  // type has to be weighed with it.
  for (const AnswerCase& c : cases) {
    EXPECT_EQ(ParseAnswer(c.line, c.type), c.expected) << '"' << c.line << "\" for type " << c.type;
  }
}

TEST(ParseAnswer, OnlyBoxesWithTwoButtonsAsk) {
  // A single OK button leaves nothing to choose, and an added icon does not change that.
  EXPECT_FALSE(AsksForAnswer(w::kMbOk));
  EXPECT_FALSE(AsksForAnswer(w::kMbOk | w::kMbIconWarning));
  EXPECT_TRUE(AsksForAnswer(w::kMbOkCancel));
  EXPECT_TRUE(AsksForAnswer(w::kMbRetryCancel | w::kMbIconError));
}

// These are full lowercase words, which ParseAnswer also accepts for the boxes that offer them.
TEST(AnswerName, NamesTheAnswersOfTheEventsFile) {
  EXPECT_STREQ(AnswerName(w::kIdOk), "ok");
  EXPECT_STREQ(AnswerName(w::kIdCancel), "cancel");
  EXPECT_STREQ(AnswerName(w::kIdRetry), "retry");
}

}  // namespace
}  // namespace mirelune::cli
