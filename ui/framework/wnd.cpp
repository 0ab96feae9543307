/*
 * Links window handles to their objects and delivers messages through the message maps.
 * OnWindowCreated enters the pair in a shared map and OnWindowDestroyed removes it, and the
 * lookups from other threads take the same mutex. OnMessage searches from the most derived class's
 * map towards the root.
 */
#include "ui/framework/wnd.h"

#include <mutex>
#include <unordered_map>

namespace mirelune::ui {

namespace {

// Window to object, for the windows that exist. The worker asks which window
// an object has; only the dialog's thread adds and removes.
std::mutex g_mapMutex;
std::unordered_map<WindowHandle, CWnd*>& PermanentMap() {
  static std::unordered_map<WindowHandle, CWnd*> map;
  return map;
}

bool Matches(const MessageMapEntry& entry, uint32_t message, uintptr_t wParam) {
  if (entry.message != message) return false;
  if (message != msg::kWmCommand) return true;
  // A command packs the ID into the low word and the notification code into the high word:
  // 0x00020005 is code 2 from ID 5.
  return entry.id == (wParam & 0xFFFF) && entry.code == ((wParam >> 16) & 0xFFFF);
}

}  // namespace

CWnd::~CWnd() {
  if (m_hWnd != nullptr) {
    // The object is going: its window must not outlive it and call into a dead sink.
    Layer().DestroyWindow(m_hWnd);
  }
}

bool CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return false;
  return Layer().DestroyWindow(m_hWnd);
}

int CWnd::MessageBox(std::string_view textUtf8, std::string_view captionUtf8, uint32_t type) {
  return Layer().MessageBox(m_hWnd, textUtf8, captionUtf8, type);
}

CWnd* CWnd::FromHandlePermanent(WindowHandle window) {
  std::lock_guard lock(g_mapMutex);
  auto found = PermanentMap().find(window);
  return found == PermanentMap().end() ? nullptr : found->second;
}

// Compares the pointer without following it, so asking about an object that no longer exists is
// allowed and gives null.
WindowHandle CWnd::LiveHandleOf(const CWnd* object) {
  std::lock_guard lock(g_mapMutex);
  for (const auto& [window, owner] : PermanentMap()) {
    if (owner == object) return window;
  }
  return nullptr;
}

void CWnd::OnWindowCreated(WindowHandle window) {
  m_hWnd = window;
  std::lock_guard lock(g_mapMutex);
  PermanentMap()[window] = this;
}

bool CWnd::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  for (const MessageMap* map = GetMessageMap(); map != nullptr;
       map = map->base != nullptr ? map->base() : nullptr) {
    for (size_t i = 0; i < map->count; ++i) {
      const MessageMapEntry& entry = map->entries[i];
      if (!Matches(entry, message, wParam)) continue;
      m_bDefault = false;
      intptr_t value = entry.handler(*this, wParam, lParam);
      // If the flag was set while the handler ran, the message is reported as unhandled and the
      // handler's value is dropped; no base class entry is tried.
      if (m_bDefault) {
        m_bDefault = false;
        return false;
      }
      if (result != nullptr) *result = value;
      return true;
    }
  }
  return false;
}

void CWnd::OnWindowDestroyed() {
  {
    // The lock ends with this block, because an override of PostNcDestroy may look up windows and
    // would otherwise deadlock.
    std::lock_guard lock(g_mapMutex);
    PermanentMap().erase(m_hWnd);
  }
  // Cleared after the erase, which needs the handle, and before PostNcDestroy, which then sees an
  // object without a window.
  m_hWnd = nullptr;
  PostNcDestroy();
}

// The empty root map, whose null base ends the search in OnMessage.
const MessageMap* CWnd::GetThisMessageMap() {
  static const MessageMap map{nullptr, nullptr, 0};
  return &map;
}

}  // namespace mirelune::ui
