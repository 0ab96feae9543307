// updater.exe: the update dialog on real windows. Everything else is the
// application object's business; this only wires the Win32 layers together.

#include <windows.h>

#include "engine/window_services.h"
#include "platform/win32/win32_window_layer.h"
#include "ui/dialog_window_services.h"
#include "ui/framework/win_app.h"
#include "ui/update_app.h"
#include "ui/window_layer.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Process lifetime: the worker may still reach the layers while the program ends.
  static mirelune::win32ui::Win32WindowLayer layer(instance);
  static mirelune::ui::DialogWindowServices windows;
  mirelune::ui::SetLayer(&layer);
  mirelune::SetWindows(&windows);
  return mirelune::ui::RunApplication(theApp);
}
