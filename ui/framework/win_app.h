#pragma once
// The framework's application object: the program runs InitInstance once and
// ends when it returns FALSE (a dialog-based program shows its dialog there).

#include "ui/framework/wnd.h"

namespace mirelune::ui {

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual bool InitInstance() { return true; }
  virtual int ExitInstance() { return 0; }

  // The main window: the owner of the program's own dialogs.
  CWnd* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// The program's main routine: InitInstance, then ExitInstance. There is no
// message loop of the application's own; a dialog-based program returns
// FALSE from InitInstance once its dialog has closed.
int RunApplication(CWinApp& app);

}  // namespace mirelune::ui
