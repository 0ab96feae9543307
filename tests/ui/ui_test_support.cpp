/*
 * Puts the globals of an update run back to their start values between tests and swaps the
 * application's main window for the length of one test. The worker is waited for before anything
 * is cleared, because a thread still running could use the event and the dialog pointers.
 */
#include "tests/ui/ui_test_support.h"

#include "host/host_services.h"
#include "engine/run_state.h"
#include "engine/update_run.h"
#include "host/win32_constants.h"
#include "ui/update_app.h"

namespace mirelune::testing {

void ResetRunState() {
  if (g_updateThread.m_hThread != nullptr) {
    NativeHost().WaitForSingleObject(g_updateThread.m_hThread, win32::kInfinite);
    NativeHost().CloseHandle(g_updateThread.m_hThread);
    g_updateThread.m_hThread = nullptr;
  }
  g_updateThread.m_bStop = 0;
  g_updateThread.m_pfnThreadProc = &UpdateThreadProc;
  g_updateThread.m_nThreadId = 0;
  g_bUpdating = 0;
  // The exchange leaves null behind in the same step, so a second call finds no event to close.
  if (HostHandle event = g_hPauseEvent.exchange(nullptr)) NativeHost().CloseHandle(event);
  g_pUpdateDlg = nullptr;
  g_hUpdateDlg = nullptr;
  g_nChangeCount = 0;
}

ScopedMainWindow::ScopedMainWindow() : previous_(theApp.m_pMainWnd) {}
ScopedMainWindow::~ScopedMainWindow() { theApp.m_pMainWnd = previous_; }
void ScopedMainWindow::Set(ui::CWnd* window) { theApp.m_pMainWnd = window; }

}  // namespace mirelune::testing
