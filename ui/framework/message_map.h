#pragma once
// A small message map in the framework's manner: each window class lists the
// messages and button commands it handles, chained to its base's list. The
// most derived class's entry for a message wins.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ui/window_messages.h"

namespace mirelune::ui {

class CWnd;

using MessageHandler = intptr_t (*)(CWnd& target, uintptr_t wParam, intptr_t lParam);

struct MessageMapEntry {
  uint32_t message;
  uint16_t code;  // WM_COMMAND: the notification code
  uint16_t id;    // WM_COMMAND: the control or command ID
  MessageHandler handler;
};

struct MessageMap {
  const MessageMap* (*base)();  // null for the root
  const MessageMapEntry* entries;
  size_t count;
};

namespace detail {

template <class Member>
struct HandlerTraits;
template <class Class, class Result>
struct HandlerTraits<Result (Class::*)()> {
  using Owner = Class;
  using Return = Result;
};

template <class Result>
intptr_t ToMessageResult(Result value) {
  if constexpr (std::is_pointer_v<Result>) {
    return reinterpret_cast<intptr_t>(value);
  } else {
    return static_cast<intptr_t>(value);
  }
}

template <auto Handler>
intptr_t Invoke(CWnd& target, uintptr_t, intptr_t) {
  using Traits = HandlerTraits<decltype(Handler)>;
  auto& self = static_cast<typename Traits::Owner&>(target);
  if constexpr (std::is_void_v<typename Traits::Return>) {
    (self.*Handler)();
    return 0;
  } else {
    return ToMessageResult((self.*Handler)());
  }
}

}  // namespace detail

// A window message handled by a member without arguments (ON_WM_PAINT and the like).
template <auto Handler>
constexpr MessageMapEntry MapMessage(uint32_t message) {
  return {message, 0, 0, &detail::Invoke<Handler>};
}

// A WM_COMMAND notification from one control (ON_BN_CLICKED, ON_COMMAND).
template <auto Handler>
constexpr MessageMapEntry MapCommand(uint16_t code, int id) {
  return {msg::kWmCommand, code, static_cast<uint16_t>(id), &detail::Invoke<Handler>};
}

template <size_t N>
constexpr MessageMap MakeMessageMap(const MessageMap* (*base)(), const MessageMapEntry (&entries)[N]) {
  return {base, entries, N};
}

}  // namespace mirelune::ui
