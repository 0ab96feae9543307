#pragma once
// The Win32 numbers that cross the window layer (messages, commands, box
// flags and answers). They keep their Win32 values on every layer, so the
// dialog's message map reads the same everywhere.

#include <cstdint>

#include "host/win32_constants.h"

namespace mirelune::ui::msg {

inline constexpr uint32_t kWmEnable = 0x000A;
inline constexpr uint32_t kWmSetText = 0x000C;
inline constexpr uint32_t kWmGetText = 0x000D;
inline constexpr uint32_t kWmPaint = 0x000F;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmIconEraseBkgnd = 0x0027;
inline constexpr uint32_t kWmQueryDragIcon = 0x0037;
inline constexpr uint32_t kWmSetIcon = 0x0080;
inline constexpr uint32_t kWmInitDialog = 0x0110;
inline constexpr uint32_t kWmCommand = 0x0111;

// WM_COMMAND notification code of a button click.
inline constexpr uint16_t kBnClicked = 0;

inline constexpr int kIdOk = win32::kIdOk;
inline constexpr int kIdCancel = win32::kIdCancel;
inline constexpr int kIdRetry = win32::kIdRetry;
inline constexpr uint32_t kIdHelp = 57670;  // ID_HELP of the framework

inline constexpr uint32_t kMbOk = win32::kMbOk;
inline constexpr uint32_t kMbOkCancel = win32::kMbOkCancel;
inline constexpr uint32_t kMbRetryCancel = win32::kMbRetryCancel;
inline constexpr uint32_t kMbIconError = win32::kMbIconError;
inline constexpr uint32_t kMbIconWarning = win32::kMbIconWarning;

// Registry value types that hold text.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;

// The wParam of a WM_COMMAND: low word the control ID, high word the code.
constexpr uintptr_t MakeCommand(int id, uint16_t code) {
  return (static_cast<uintptr_t>(code) << 16) | (static_cast<uintptr_t>(id) & 0xFFFF);
}

}  // namespace mirelune::ui::msg
