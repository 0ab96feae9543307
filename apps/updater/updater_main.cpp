// updater.exe: the update dialog on real windows. Everything else is the
// application object's business; this only wires the Win32 layers together.

#include <windows.h>

#include "engine/window_services.h"
#include "ui/win32/win32_window_layer.h"
#include "ui/dialog_window_services.h"
#include "ui/framework/win_app.h"
#include "ui/update_app.h"
#include "ui/window_layer.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Never destroyed: a worker that is still ending (its last message box open
  // while the dialog has already closed) reaches them while the program exits.
  auto* layer = new mirelune::win32ui::Win32WindowLayer(instance);
  auto* windows = new mirelune::ui::DialogWindowServices();
  mirelune::ui::SetLayer(layer);
  mirelune::SetWindows(windows);
  return mirelune::ui::RunApplication(theApp);
}
