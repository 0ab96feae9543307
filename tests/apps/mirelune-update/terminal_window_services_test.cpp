// The worker's way to the terminal dialog: progress positions are taken on
// the calling thread, each one into the events file, while the dialog lives.

#include "apps/mirelune-update/terminal_window_services.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "apps/mirelune-update/event_log.h"
#include "host/win32_constants.h"
#include "tests/apps/mirelune-update/scripted_input.h"
#include "ui/update_dialog.h"

namespace mirelune::cli {
namespace {

namespace w = win32;

std::vector<int> RecordedPositions(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::vector<int> positions;
  std::string line;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    nlohmann::json event = nlohmann::json::parse(line);
    if (event["event"] == "progress") positions.push_back(event["position"].get<int>());
    line.clear();
  }
  return positions;
}

TEST(TerminalWindowServices, EveryPositionIsTakenOnTheCallingThreadWhileTheDialogLives) {
  std::mutex outputMutex;
  std::string output;
  ConsoleWriter writer([&](bool, std::string_view text) {
    std::lock_guard lock(outputMutex);
    output += text;
  }, false);
  ScriptedInput input;
  PromptBoard prompts(input.Reader());
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EventLog events(file);
  TerminalLayer layer(writer, prompts, &events, {true, false});
  ui::SetLayer(&layer);
  layer.SetRowCount([] { return 2; });
  layer.SendProgressMessage(layer.ProgressControl(), w::kPbmSetRange, 0, 4000 << 16);

  TerminalWindowServices services(layer);
  {
    CUpdateDlg dialog;
    services.SendProgressMessage(&dialog, w::kPbmSetPos, 10, 0);  // no window yet
    // A window of no layer dialog: nobody serves its thread, so only
    // positions taken right here arrive.
    int tag = 0;
    dialog.OnWindowCreated(reinterpret_cast<WindowHandle>(&tag));
    for (int position : {0, 0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000}) {
      services.SendProgressMessage(&dialog, w::kPbmSetPos, static_cast<uintptr_t>(position), 0);
    }
    dialog.OnWindowDestroyed();
    services.SendProgressMessage(&dialog, w::kPbmSetPos, 20, 0);  // the window has gone
  }
  ui::SetLayer(nullptr);

  EXPECT_EQ(RecordedPositions(file), (std::vector<int>{0, 0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000}));
  std::lock_guard lock(outputMutex);
  EXPECT_NE(output.find("pass 4/4  row 2/2  [##############################] 100%"), std::string::npos) << output;
}

}  // namespace
}  // namespace mirelune::cli
