// The events file: one JSON object a line, in UTF-8.

#include "apps/mirelune-update/event_log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/update_plan.h"
#include "host/win32_constants.h"

namespace mirelune::cli {
namespace {

// Checks the events file by writing through an EventLog into a temporary file and reading the same
// stream back as JSON. The fixture opens the stream, each test logs its events, and Lines rewinds
// and parses one object per newline. Because the log and the reader share one file position, a
// test reads only after its last write. Text left over without a final newline fails the check
// inside Lines.
std::vector<nlohmann::json> Lines(std::FILE* file) {
  std::rewind(file);
  std::vector<nlohmann::json> lines;
  std::string line;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    lines.push_back(nlohmann::json::parse(line));
    line.clear();
  }
  EXPECT_TRUE(line.empty()) << "every event ends its line";
  return lines;
}

class EventLogTest : public ::testing::Test {
 protected:
  // The log owns the stream and closes it; each test reads it back through
  // the same stream while the log still exists.
  void SetUp() override {
    file_ = std::tmpfile();
    // A fatal failure here makes GoogleTest skip the test body, so no log is built on a null
    // stream.
    ASSERT_NE(file_, nullptr);
  }
  std::FILE* file_ = nullptr;
};

TEST_F(EventLogTest, WritesBoxesAndPositionsWithTheDocumentedKeys) {
  EventLog log(file_);
  log.Box("アップデート中止", "ユーザーにより更新処理を中止しました。", win32::kMbOk | win32::kMbIconWarning, win32::kIdOk);
  log.Box("Copy File Access Error", "a\nb", win32::kMbRetryCancel | win32::kMbIconError, win32::kIdRetry);
  log.Progress(3499);
  std::vector<nlohmann::json> lines = Lines(file_);
  ASSERT_EQ(lines.size(), 3u);
  // Parsed objects are compared, so key order is free but a missing or extra key fails. Type 48 is
  // 0x30, the warning icon, plus 0 for the OK button.
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"event":"box","caption":"アップデート中止",)"
                                            R"("text":"ユーザーにより更新処理を中止しました。","type":48,"answer":"ok"})"));
  EXPECT_EQ(lines[1]["answer"], "retry");
  EXPECT_EQ(lines[1]["type"], 0x15);
  EXPECT_EQ(lines[1]["text"], "a\nb");
  EXPECT_EQ(lines[2], nlohmann::json::parse(R"({"event":"progress","position":3499})"));
}

TEST_F(EventLogTest, BytesThatAreNotUtf8DoNotEndTheLog) {
  EventLog log(file_);
  // 0x95 cannot start a UTF-8 character and becomes U+FFFD (EF BF BD), while 0x5C is plain ASCII
  // and stays a backslash.
  log.Box("caption", std::string("filename:C:\\\x95\x5C.dat"), win32::kMbOk, win32::kIdCancel);
  log.Progress(1);
  std::vector<nlohmann::json> lines = Lines(file_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["text"], "filename:C:\\\xEF\xBF\xBD\\.dat");
  EXPECT_EQ(lines[0]["answer"], "cancel");
}

TEST_F(EventLogTest, PlanEventsCarryTheRowAndWhatWouldHappen) {
  EventLog log(file_);
  PlanStep step;
  step.row = 6;
  step.letter = 'I';
  step.action = PlannedAction::kAddEntry;
  step.fromPack = true;
  step.size = 78;
  log.Plan(step, "data\\graphic.hrv", "event05.bmp", "event05.bmp", "");
  PlanStep failing;
  failing.row = 0;
  failing.letter = 'R';
  failing.action = PlannedAction::kWouldFail;
  failing.error = 2;
  log.Plan(failing, "x.dat", "x.dat", "", "not found");
  std::vector<nlohmann::json> lines = Lines(file_);
  ASSERT_EQ(lines.size(), 2u);
  // Steps count rows from 0 and the log from 1, so row 6 is written as 7.
  EXPECT_EQ(lines[0]["row"], 7);
  EXPECT_EQ(lines[0]["action"], "add entry");
  EXPECT_EQ(lines[0]["entry"], "event05.bmp");
  EXPECT_EQ(lines[0]["from_pack"], true);
  EXPECT_EQ(lines[0]["size"], 78);
  EXPECT_EQ(lines[1]["action"], "would fail");
  EXPECT_EQ(lines[1]["error"], 2);
  EXPECT_EQ(lines[1]["error_text"], "not found");
  EXPECT_FALSE(lines[1].contains("entry"));
}

}  // namespace
}  // namespace mirelune::cli
