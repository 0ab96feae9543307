#pragma once
// A paint context on a window for the lifetime of the object (BeginPaint/EndPaint).

#include "ui/framework/wnd.h"

namespace mirelune::ui {

class CPaintDC {
 public:
  explicit CPaintDC(CWnd* window)
      : m_window(window->m_hWnd), m_hDC(Layer().BeginPaint(window->m_hWnd)) {}
  ~CPaintDC() { Layer().EndPaint(m_window, m_hDC); }
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;

  DeviceHandle GetSafeHdc() const { return m_hDC; }
  void DrawIcon(int x, int y, IconHandle icon) { Layer().DrawIcon(m_hDC, x, y, icon); }

 private:
  WindowHandle m_window;
  DeviceHandle m_hDC;
};

}  // namespace mirelune::ui
