#include "engine/window_services.h"

#include <atomic>
#include <cstdlib>

namespace mirelune {

namespace {
std::atomic<WindowServices*> g_windowServices{nullptr};
}  // namespace

WindowServices& Windows() {
  WindowServices* services = g_windowServices.load(std::memory_order_acquire);
  if (services == nullptr) {
    // A run without a window layer is a wiring fault of the program itself.
    std::abort();
  }
  return *services;
}

WindowServices* InstalledWindows() { return g_windowServices.load(std::memory_order_acquire); }

void SetWindows(WindowServices* services) {
  g_windowServices.store(services, std::memory_order_release);
}

}  // namespace mirelune
