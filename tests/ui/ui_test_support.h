#pragma once
// Helpers shared by the dialog tests: the run state put back to its start
// values, and the application's main window for one test.

#include "ui/framework/win_app.h"

namespace mirelune::testing {

// Waits for a worker started by a test, closes its handle, and puts every
// run-state value back to what the program starts with.
void ResetRunState();

// Makes a window the application's main window for the lifetime of the object.
class ScopedMainWindow {
 public:
  ScopedMainWindow();
  ~ScopedMainWindow();
  ScopedMainWindow(const ScopedMainWindow&) = delete;
  ScopedMainWindow& operator=(const ScopedMainWindow&) = delete;
  void Set(ui::CWnd* window);

 private:
  ui::CWnd* previous_;
};

}  // namespace mirelune::testing
