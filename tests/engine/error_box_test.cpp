/*
 * Checks the text of the write-error box and the retry loop that shows it. The first test composes
 * the text directly; the others hand RunWithRetry an attempt lambda under scripted windows, then
 * read back the boxes that were recorded. Answers are queued before the call, because the loop
 * asks its question inside it.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/error_box.h"
#include "host/host_services.h"
#include "engine/messages.h"
#include "host/win32_constants.h"
#include "tests/support/scripted_window_services.h"

namespace mirelune::testing {
namespace {

TEST(WriteErrorText, HoldsEveryPartInFull) {
  struct Case {
    uint32_t code;
    // Lower-case hexadecimal without prefix or leading zeros; code 0 still gives one digit.
    const char* hex;
  } cases[] = {{0x2, "2"}, {0x20, "20"}, {0x70, "70"}, {0xdeadbeef, "deadbeef"}, {0, "0"}};
  const std::string path = "C:\\" + std::string(252, 'p');  // 255 bytes
  const std::string systemText(600, 's');
  for (const Case& c : cases) {
    std::string text = ComposeWriteErrorText(path.c_str(), c.code, systemText + "\r\n");
    EXPECT_EQ(text, std::string("ファイルの更新中にエラーが発生しました\n\nfilename:") + path +
                        "\nerrorcode:" + c.hex + "\nerrorcomment:" + systemText + "\r\n");
  }
}

TEST(RunWithRetry, RetriesUntilDoneAndClearsTheCodeBeforeEachAttempt) {
  ScriptedWindowServices windows;
  ScopedWindows scoped(windows);
  windows.QueueAnswers({win32::kIdRetry, win32::kIdRetry});
  int attempts = 0;
  std::vector<uint32_t> codesAtStart;
  bool done = RunWithRetry("C:\\dest.dat", "Copy File Access Error", [&] {
    codesAtStart.push_back(Host().GetLastError());
    // Leaves a code behind in each attempt, so the later zeros in codesAtStart can only come from
    // RunWithRetry clearing it. The value is 32, shown as 20 in the box.
    Host().SetLastError(win32::kErrorSharingViolation);
    // Attempts 1 and 2 fail and use up the two Retry answers; attempt 3 succeeds, hence two boxes
    // for three attempts.
    return ++attempts == 3;
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(codesAtStart, (std::vector<uint32_t>{0, 0, 0}));
  std::vector<RecordedBox> boxes = windows.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].caption, "Copy File Access Error");
  EXPECT_EQ(boxes[0].type, win32::kMbRetryCancel | win32::kMbIconError);
  EXPECT_NE(boxes[0].text.find("\nerrorcode:20\nerrorcomment:"), std::string::npos);
}

TEST(RunWithRetry, CancelGivesUp) {
  ScriptedWindowServices windows;
  ScopedWindows scoped(windows);
  windows.QueueAnswers({win32::kIdCancel});
  int attempts = 0;
  EXPECT_FALSE(RunWithRetry("x", "Update File Access Error", [&] {
    ++attempts;
    return false;
  }));
  EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace mirelune::testing
