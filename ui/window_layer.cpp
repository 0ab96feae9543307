#include "ui/window_layer.h"

#include <atomic>
#include <cstdlib>

namespace mirelune::ui {

namespace {
std::atomic<WindowLayer*> g_layer{nullptr};
}  // namespace

WindowLayer& Layer() {
  WindowLayer* layer = g_layer.load(std::memory_order_acquire);
  if (layer == nullptr) {
    // A dialog without a window layer is a wiring fault of the program itself.
    std::abort();
  }
  return *layer;
}

void SetLayer(WindowLayer* layer) { g_layer.store(layer, std::memory_order_release); }

}  // namespace mirelune::ui
