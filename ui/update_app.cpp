#include "ui/update_app.h"

#include "ui/update_dialog.h"

CUpdateApp theApp;

bool CUpdateApp::InitInstance() {
  CUpdateDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  // The dialog object ends here; nothing may still point at it.
  m_pMainWnd = nullptr;
  // The dialog has closed: returning FALSE ends the program.
  return false;
}
