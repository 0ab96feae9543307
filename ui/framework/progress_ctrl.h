#pragma once
// The progress bar object of a dialog: bound to the existing control by
// DDX_Control, after which its handle is the control's.

#include <cstdint>

#include "ui/window_layer.h"

namespace mirelune::ui {

class CProgressCtrl {
 public:
  CProgressCtrl() = default;
  CProgressCtrl(const CProgressCtrl&) = delete;
  CProgressCtrl& operator=(const CProgressCtrl&) = delete;

  void Attach(WindowHandle control) { m_hWnd = control; }
  WindowHandle Detach() {
    WindowHandle control = m_hWnd;
    m_hWnd = nullptr;
    return control;
  }

  // A progress message as the worker sends it; nothing when unbound.
  void SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (m_hWnd != nullptr) Layer().SendProgressMessage(m_hWnd, message, wParam, lParam);
  }

  WindowHandle m_hWnd = nullptr;
};

}  // namespace mirelune::ui
