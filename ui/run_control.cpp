// The dialog's side of an update run: starting the worker, pausing it while
// the user is asked whether to stop, and asking it to stop when the window goes.

#include "host/host_services.h"
#include "engine/run_state.h"
#include "ui/dialog_texts.h"
#include "ui/update_dialog.h"
#include "ui/window_messages.h"

using namespace mirelune::ui;

bool CUpdateDlg::OnRun() {
  if (MessageBox(texts::kRunConfirmText, texts::kRunConfirmCaption, msg::kMbOkCancel) != msg::kIdOk) {
    return false;
  }
  // Greyed by the notification only: the worker reads the field once at its
  // start, so later typing cannot reach the run.
  Layer().NotifyEnableState(m_hWnd, IDC_FOLDER_EDIT, false);
  Layer().ShowDlgItem(m_hWnd, IDC_PROGRESS);
  Layer().EnableDlgItem(m_hWnd, IDC_BROWSE, false);
  Layer().EnableDlgItem(m_hWnd, IDC_RUN, false);
  // Written before the thread starts, which orders them before the worker's reads.
  g_pUpdateDlg = this;
  g_hUpdateDlg = m_hWnd;
  return g_updateThread.Start();
}

void CUpdateDlg::OnCancel() {
  if (g_bUpdating.load() != 1) {
    CDialog::OnCancel();
    return;
  }
  if (g_updateThread.m_bStop.load() != 0) return;  // a stop is already on its way

  mirelune::HostHandle pauseEvent = g_hPauseEvent.load();
  if (pauseEvent != nullptr) mirelune::Host().ResetEvent(pauseEvent);  // hold the worker while asking
  int answer = MessageBox(texts::kStopConfirmText, texts::kStopConfirmCaption, msg::kMbOkCancel);
  // The worker may have created the event while the box was open.
  pauseEvent = g_hPauseEvent.load();
  if (answer != msg::kIdOk) {
    if (pauseEvent != nullptr) mirelune::Host().SetEvent(pauseEvent);
    return;
  }
  // The flag first: a worker woken by the event must already see it.
  g_updateThread.m_bStop = 1;
  if (pauseEvent != nullptr) mirelune::Host().SetEvent(pauseEvent);
  if (g_bUpdating.load() == 1) return;  // the worker's close request ends the dialog
  CDialog::OnCancel();
}

bool CUpdateDlg::DestroyWindow() {
  if (g_bUpdating.load() == 1) g_updateThread.m_bStop = 1;
  return CDialog::DestroyWindow();
}
