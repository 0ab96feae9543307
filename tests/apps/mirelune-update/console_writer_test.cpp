// The writer keeps prompts, lines and the in-place progress line apart.

#include "apps/mirelune-update/console_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelune::cli {
namespace {

struct Captured {
  std::string out;
  std::string err;
  ConsoleWriter::Sink Sink() {
    return [this](bool toError, std::string_view text) { (toError ? err : out) += text; };
  }
};

TEST(ConsoleWriter, OnATerminalRedrawsProgressInPlaceAndEndsItBeforeOtherText) {
  Captured captured;
  ConsoleWriter writer(captured.Sink(), true);
  writer.Progress("pass 1/4  12%");
  writer.Progress("pass 1/4  9%");
  writer.Line("[caption] text");
  writer.Progress("pass 2/4");
  writer.Error("problem");
  EXPECT_EQ(captured.out, "\rpass 1/4  12%\rpass 1/4  9% \n[caption] text\n\rpass 2/4\n");
  EXPECT_EQ(captured.err, "problem\n");
}

TEST(ConsoleWriter, ElsewhereEveryProgressIsALine) {
  Captured captured;
  ConsoleWriter writer(captured.Sink(), false);
  writer.Progress("a");
  writer.Progress("b");
  writer.Line("c");
  EXPECT_EQ(captured.out, "a\nb\nc\n");
}

TEST(ConsoleWriter, APromptKeepsItsLineUntilAnsweredAndIsNotDrawnOver) {
  Captured captured;
  ConsoleWriter writer(captured.Sink(), true);
  writer.Prompt("OK or Cancel? [o/c] ");
  writer.Progress("pass 4/4");  // the worker is held; nothing is drawn over the question
  writer.Answered("ok");
  writer.Prompt("Retry or Cancel? [r/c] ");
  writer.Answered("");  // a terminal has echoed the answer itself
  writer.Prompt("again ");
  writer.Line("[closing] done");  // another thread's box starts on a line of its own
  writer.Answered("c");           // so the answer to the question above gets a line too
  EXPECT_EQ(captured.out, "OK or Cancel? [o/c] ok\nRetry or Cancel? [r/c] again \n[closing] done\n(answer: c)\n");
}

TEST(ConsoleWriter, PlainProgressWaitsWhileAQuestionIsOpen) {
  Captured captured;
  ConsoleWriter writer(captured.Sink(), false);
  writer.Prompt("OK or Cancel? [o/c] ");
  writer.Progress("pass 2/4");
  writer.Answered("ok");
  writer.Progress("pass 3/4");
  EXPECT_EQ(captured.out, "OK or Cancel? [o/c] ok\npass 3/4\n");
}

}  // namespace
}  // namespace mirelune::cli
