#include "apps/mirelune-bundle/proof_run.h"

#include "engine/run_state.h"
#include "engine/update_run.h"
#include "host/win32_constants.h"
#include "engine/window_services.h"
#include "host/console.h"

namespace mirelune::bundle {

namespace {

namespace w = win32;

// The dialog as the worker sees it. Every call comes from the worker's own
// thread, so the routine can run on the caller's.
class ProofWindowServices final : public WindowServices {
 public:
  explicit ProofWindowServices(std::string folderText) : folderText_(std::move(folderText)) {}

  int ShowMessageBox(WindowHandle, const std::string& text, const std::string& caption, uint32_t type) override {
    boxes_.push_back({caption, text});
    // A failed write gets Cancel: the proof wants the run to stop there.
    return (type & w::kMbTypeMask) == w::kMbRetryCancel || (type & w::kMbTypeMask) == w::kMbOkCancel ? w::kIdCancel
                                                                                                     : w::kIdOk;
  }
  void SendProgressMessage(CUpdateDlg*, uint32_t, uintptr_t, intptr_t) override {}
  // As in the Win32 call, capacity counts the closing null: 256 gives at most 255 bytes, and zero
  // or less gives an empty text.
  std::string ReadDlgItemText(WindowHandle, int, int capacity) override {
    return folderText_.substr(0, static_cast<size_t>(capacity > 0 ? capacity - 1 : 0));
  }
  bool SendCloseRequest(WindowHandle) override { return true; }

  // Moves the boxes out, so it is meant for one call after the run.
  std::vector<RunBox> TakeBoxes() { return std::move(boxes_); }

 private:
  std::string folderText_;
  std::vector<RunBox> boxes_;
};

// Changes the directory for the length of a scope; the destructor goes back on any way out.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& utf8) : previous_(console::CurrentDirectory()) {
    changed_ = console::ChangeDirectory(utf8) == 0;
  }
  ~CurrentDirectory() { console::ChangeDirectory(previous_); }
  bool Changed() const { return changed_; }

 private:
  std::string previous_;
  bool changed_ = false;
};

}  // namespace

RunOutcome RunUpdateInProcess(const std::string& bundleFolderUtf8, const std::string& folderText) {
  RunOutcome outcome;
  CurrentDirectory directory(bundleFolderUtf8);
  // The default outcome says not completed, with no changes and no boxes.
  if (!directory.Changed()) return outcome;

  ProofWindowServices services(folderText);
  WindowServices* previous = InstalledWindows();
  // The counter and the stop flag are globals that keep their values from an earlier run, so both
  // are reset before the worker starts.
  SetWindows(&services);
  g_nChangeCount = 0;
  g_updateThread.m_bStop = 0;
  outcome.completed = UpdateThreadProc(&g_updateThread) == 1;
  outcome.changes = g_nChangeCount;
  // Put back before services goes out of scope, or the installed pointer would dangle.
  SetWindows(previous);
  outcome.boxes = services.TakeBoxes();
  return outcome;
}

}  // namespace mirelune::bundle
