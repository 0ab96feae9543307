// The prompt stack: the front prompt takes the lines; Ctrl-C answers only a
// prompt modal to the dialog; the end of input reaches every prompt.

#include "apps/mirelune-update/prompt_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/apps/mirelune-update/scripted_input.h"

namespace mirelune::cli {
namespace {

using std::chrono::milliseconds;
// An upper bound, not a delay: a wait that gets its event returns at once, so only a failing test
// spends the five seconds.
constexpr milliseconds kPatience{5000};

// The prompt opened last is in front, so the dialog's prompt covers the worker's although both are
// open.
TEST(PromptBoard, TheFrontPromptTakesTheLinesAndTheOneBelowIsAskedAgainAfterwards) {
  ScriptedInput input;
  PromptBoard board(input.Reader());
  std::string line;
  const int worker = board.Open(false);
  const int dialog = board.Open(true);
  input.Feed("ok");
  input.Feed("retry");
  // "ok" has already been fed, so a quiet wait shows that a covered prompt does not take a line
  // meant for the one in front.
  EXPECT_EQ(board.Wait(worker, milliseconds(50), &line), PromptEvent::kNothing) << "covered";
  ASSERT_EQ(board.Wait(dialog, kPatience, &line), PromptEvent::kLine);
  EXPECT_EQ(line, "ok");
  board.Close(dialog);
  // This event comes before the next line, which gives the worker the chance to print its question
  // again before "retry" answers it.
  EXPECT_EQ(board.Wait(worker, kPatience, &line), PromptEvent::kInFrontAgain);
  ASSERT_EQ(board.Wait(worker, kPatience, &line), PromptEvent::kLine);
  EXPECT_EQ(line, "retry");
  board.Close(worker);
}

TEST(PromptBoard, LinesTypedBeforeAPromptWaitForIt) {
  ScriptedInput input;
  input.Feed("first");
  input.Feed("second");
  PromptBoard board(input.Reader());
  std::string line;
  int prompt = board.Open(true);
  ASSERT_EQ(board.Wait(prompt, kPatience, &line), PromptEvent::kLine);
  EXPECT_EQ(line, "first");
  board.Close(prompt);
  prompt = board.Open(false);
  ASSERT_EQ(board.Wait(prompt, kPatience, &line), PromptEvent::kLine);
  EXPECT_EQ(line, "second");
  board.Close(prompt);
}

// The counter is atomic because the board's reader thread raises it while the test reads it, and
// shared so that the reader's copy keeps it alive.
TEST(PromptBoard, InputThatNobodyAsksForIsNotReadAhead) {
  // An endless input of answers, as `yes | mirelune-update` gives.
  auto reads = std::make_shared<std::atomic<int>>(0);
  PromptBoard board([reads](std::string* line) {
    ++*reads;
    line->assign(1, 'y');
    return true;
  });
  std::string line;
  const int prompt = board.Open(false);
  ASSERT_EQ(board.Wait(prompt, kPatience, &line), PromptEvent::kLine);
  board.Close(prompt);
  std::this_thread::sleep_for(milliseconds(100));
  // A loose bound: a reader that ran on without a prompt would pass 20 calls far sooner than the
  // 100 ms pause.
  EXPECT_LE(reads->load(), 20);
}

TEST(PromptBoard, TheEndOfInputAnswersEveryLaterPrompt) {
  ScriptedInput input;
  PromptBoard board(input.Reader());
  std::string line;
  int prompt = board.Open(false);
  // The scripted reader reports the end only once its queue is empty, so "one" is delivered before
  // the end of input.
  input.Feed("one");
  input.End();
  ASSERT_EQ(board.Wait(prompt, kPatience, &line), PromptEvent::kLine);
  EXPECT_EQ(board.Wait(prompt, kPatience, &line), PromptEvent::kEndOfInput);
  board.Close(prompt);
  prompt = board.Open(true);
  EXPECT_EQ(board.Wait(prompt, kPatience, &line), PromptEvent::kEndOfInput);
  board.Close(prompt);
}

TEST(PromptBoard, CtrlCAnswersOnlyAFrontPromptModalToTheDialog) {
  ScriptedInput input;
  PromptBoard board(input.Reader());
  std::string line;
  EXPECT_FALSE(board.InterruptFrontModal()) << "no prompt: the dialog's cancel button";
  const int worker = board.Open(false);
  EXPECT_FALSE(board.InterruptFrontModal()) << "the worker's box leaves the dialog usable";
  // The refused interrupt must not stay pending, or the worker's prompt would receive it here.
  EXPECT_EQ(board.Wait(worker, milliseconds(20), &line), PromptEvent::kNothing);
  const int dialog = board.Open(true);
  EXPECT_TRUE(board.InterruptFrontModal());
  EXPECT_EQ(board.Wait(dialog, kPatience, &line), PromptEvent::kInterrupted);
  board.Close(dialog);
  EXPECT_EQ(board.Wait(worker, kPatience, &line), PromptEvent::kInFrontAgain);
  board.Close(worker);
}

}  // namespace
}  // namespace mirelune::cli
