#pragma once
// The framework's window object: owns the link between a C++ object and its
// window of the window layer, and routes the window's messages through the
// class's message map.

#include <cstdint>
#include <string_view>

#include "ui/framework/message_map.h"
#include "ui/window_layer.h"

namespace mirelune::ui {

class CWnd : public DialogMessageSink {
 public:
  CWnd() = default;
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Destroys the window; false when there is none.
  virtual bool DestroyWindow();

  // A box owned by this window (any thread may show one; see WindowLayer::MessageBox).
  int MessageBox(std::string_view textUtf8, std::string_view captionUtf8, uint32_t type);

  // The object of a window that exists, or null. Call on the window's thread.
  static CWnd* FromHandlePermanent(WindowHandle window);
  // The window of an object whose window exists, or null. Any thread: the
  // answer may be stale by the time the caller uses it.
  static WindowHandle LiveHandleOf(const CWnd* object);

  // DialogMessageSink: the layer's side.
  void OnWindowCreated(WindowHandle window) override;
  bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
  void OnWindowDestroyed() override;

  WindowHandle m_hWnd = nullptr;

 protected:
  // Leaves the message being handled to the layer's default handling.
  void Default() { m_bDefault = true; }
  // The base painting: the layer's default handling of WM_PAINT.
  void OnPaint() { Default(); }
  // Called after the window has gone (controls detach here).
  virtual void PostNcDestroy() {}

  virtual const MessageMap* GetMessageMap() const { return GetThisMessageMap(); }
  static const MessageMap* GetThisMessageMap();

 private:
  bool m_bDefault = false;
};

}  // namespace mirelune::ui
