// What a typed line answers for each kind of box.

#include "apps/mirelune-update/answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/win32_constants.h"

namespace mirelune::cli {
namespace {

namespace w = win32;

// An expected value of 0 means the line is no answer for that type of box.
struct AnswerCase {
  const char* line;
  uint32_t type;
  int expected;
};

// Yes and no stand in for OK and Cancel, but a Retry box takes neither. Case, leading blanks and a
// trailing CR don't matter, while "okay" shows that a longer word isn't matched by its beginning.
// The icon flag in retryCancel checks that the buttons are recognised with other bits set.
TEST(ParseAnswer, TakesTheDocumentedWordsOfEachBox) {
  const uint32_t okCancel = w::kMbOkCancel;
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
  for (const AnswerCase& c : cases) {
    EXPECT_EQ(ParseAnswer(c.line, c.type), c.expected) << '"' << c.line << "\" for type " << c.type;
  }
}

TEST(ParseAnswer, OnlyBoxesWithTwoButtonsAsk) {
  EXPECT_FALSE(AsksForAnswer(w::kMbOk));
  EXPECT_FALSE(AsksForAnswer(w::kMbOk | w::kMbIconWarning));
  EXPECT_TRUE(AsksForAnswer(w::kMbOkCancel));
  EXPECT_TRUE(AsksForAnswer(w::kMbRetryCancel | w::kMbIconError));
}

TEST(AnswerName, NamesTheAnswersOfTheEventsFile) {
  EXPECT_STREQ(AnswerName(w::kIdOk), "ok");
  EXPECT_STREQ(AnswerName(w::kIdCancel), "cancel");
  EXPECT_STREQ(AnswerName(w::kIdRetry), "retry");
}

// Input handed over in pieces of at most `piece` bytes, as reads bring it.
AnswerLineReader::ReadSome PiecesOf(std::string input, size_t piece) {
  // The position lives behind a shared pointer, so copies of the returned callable continue from
  // one place instead of each starting over.
  auto state = std::make_shared<std::pair<std::string, size_t>>(std::move(input), 0);
  return [state, piece](char* buffer, size_t capacity) {
    auto& [text, at] = *state;
    // Gives 0 once the text is used up, which the reader takes as the end of input. "y\n" in
    // pieces of 1 comes as 1, 1, 0.
    const size_t count = std::min({capacity, piece, text.size() - at});
    std::memcpy(buffer, text.data() + at, count);
    at += count;
    return count;
  };
}

std::vector<std::string> AllLines(AnswerLineReader& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.Next(&line)) lines.push_back(line);
  return lines;
}

// "y" and blanks: an OK while it is short enough to be an answer.
std::string YThenBlanks(size_t blanks) {
  // The text is blanks + 1 bytes long, as the 'y' counts too.
  std::string text(1, 'y');
  return text.append(blanks, ' ');
}

// An over-long line is kept up to bound + 1 bytes and the rest is dropped up to its line end, so
// the next line still reads correctly. The extra byte is what tells a cut line from one of exactly
// bound bytes. A CR before the LF doesn't count: longest + "\r\n" stays a full answer.
TEST(AnswerLineReader, SplitsLinesAndCutsOverLongOnes) {
  const size_t bound = kMaxAnswerLineBytes;
  const std::string longest(bound, 'a');
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing", "", {}},
      {"one line", "y\n", {"y"}},
      {"CR LF and a last line without an end", "yes\r\nno", {"yes", "no"}},
      {"empty lines", "\n\r\n", {"", ""}},
      {"a CR inside stays", "a\rb\n", {"a\rb"}},
      {"the longest answer", longest + "\n", {longest}},
      {"the longest answer with CR LF", longest + "\r\n", {longest}},
      {"one byte too long", longest + "b\nok\n", {longest + "b", "ok"}},
      {"one byte too long with CR LF", longest + "b\r\nok\n", {longest + "b", "ok"}},
      {"far too long", YThenBlanks(3 * bound + 5).append("\r\nretry\n"), {YThenBlanks(bound), "retry"}},
      {"far too long at the end of input", std::string(2 * bound, 'x'), {std::string(bound + 1, 'x')}},
  };
  for (const auto& c : cases) {
    // Pieces of 1 part every CR from its LF, and large ones can bring several lines in one read;
    // the result must not depend on it.
    for (size_t piece : {size_t{1}, size_t{7}, bound, 3 * bound}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      AnswerLineReader reader(PiecesOf(c.input, piece));
      EXPECT_EQ(AllLines(reader), c.lines);
    }
  }
  // A cut line is no answer, whatever it begins with.
  EXPECT_EQ(ParseAnswer(YThenBlanks(bound - 1), w::kMbOkCancel), w::kIdOk);
  // Trailing blanks are ignored in an answer, so only the length differs here: bound bytes give
  // OK, bound + 1 give 0.
  EXPECT_EQ(ParseAnswer(YThenBlanks(bound), w::kMbOkCancel), 0);
}

TEST(AnswerLineReader, AnEndlessLineCostsNoMoreThanTheBound) {
  // 64 MiB without a line end, then an answer: produced as it is read, so the
  // test itself holds none of it.
  size_t left = size_t{64} << 20;
  bool answered = false;
  // Hands out the 'y' bytes first, then the line end together with the "ok" line, then 0 for the
  // end of input.
  AnswerLineReader reader([&](char* buffer, size_t capacity) -> size_t {
    if (left > 0) {
      const size_t count = std::min(capacity, left);
      std::memset(buffer, 'y', count);
      left -= count;
      return count;
    }
    if (answered) return 0;
    answered = true;
    std::memcpy(buffer, "\nok\n", 4);
    return 4;
  });
  std::string line;
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line.size(), kMaxAnswerLineBytes + 1);
  // The size alone would also be right if the whole line were gathered and then cut; the capacity
  // shows that it wasn't. Twice the bound leaves room for a string that grows by doubling.
  EXPECT_LE(line.capacity(), 2 * kMaxAnswerLineBytes + 64);
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line, "ok");
  EXPECT_FALSE(reader.Next(&line));
}

}  // namespace
}  // namespace mirelune::cli
