#pragma once
// A small install folder and bundle for one test, the scripted window services,
// and a clean run state.

#include <gtest/gtest.h>

#include <string>

#include "archive/pack_file.h"
#include "engine/run_state.h"
#include "engine/update_run.h"
#include "tests/support/scripted_window_services.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {

class RunFixture : public ::testing::Test {
 protected:
  RunFixture() : scopedWindows_(windows) {
    g_bUpdating = 0;
    g_nChangeCount = 0;
    g_pCurrentPack.reset();
    g_updateThread.m_bStop = 0;
    g_hUpdateDlg = reinterpret_cast<WindowHandle>(&ownerTag_);
    windows.SetFolderText(install.Root());
  }
  ~RunFixture() override {
    g_pCurrentPack.reset();
    g_hUpdateDlg = nullptr;
  }

  // Files of the bundle (the current directory of the run) and of the install folder.
  void Bundle(const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(WriteFileBytes(bundle.Path(relative), bytes)) << relative;
  }
  void Installed(const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(WriteFileBytes(install.Path(relative), bytes)) << relative;
  }
  std::optional<std::string> InstalledFile(const std::string& relative) const {
    return ReadFileBytes(install.Path(relative));
  }
  void List(const std::string& text) { Bundle("UpDate.lst", text); }

  // One whole run, on this thread, from the bundle folder.
  unsigned Run() {
    ScopedCurrentDirectory cwd(bundle.Root());
    return UpdateThreadProc(&g_updateThread);
  }

  // The texts of the boxes shown so far.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const RecordedBox& box : windows.Boxes()) texts.push_back(box.text);
    return texts;
  }

  WindowHandle Owner() const { return g_hUpdateDlg; }

  TempDir install;
  TempDir bundle;
  ScriptedWindowServices windows;

 private:
  int ownerTag_ = 0;
  ScopedWindows scopedWindows_;
};

}  // namespace mirelune::testing
