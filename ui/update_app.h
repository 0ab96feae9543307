#pragma once
// The application object: shows the update dialog once and ends the program.

#include "ui/framework/win_app.h"

class CUpdateApp : public mirelune::ui::CWinApp {
 public:
  CUpdateApp() = default;
  bool InitInstance() override;
};

extern CUpdateApp theApp;
