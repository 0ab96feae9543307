/*
 * Remembers the application object as it is constructed, so that other code can reach it and its
 * main window, and runs it from start to exit.
 */
#include "ui/framework/win_app.h"

namespace mirelune::ui {

namespace {
CWinApp* g_app = nullptr;
}  // namespace

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
  // A later object may have taken the place, and is then kept.
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

int RunApplication(CWinApp& app) {
  app.InitInstance();
  return app.ExitInstance();
}

}  // namespace mirelune::ui
