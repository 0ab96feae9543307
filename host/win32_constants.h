/*
 * Fixes the numbers that callers and backends exchange through the host interface, without needing
 * the Windows headers. Some groups are bits to be combined and tested with &, others are plain
 * values to be compared whole; mixing the two up still compiles, as nearly all share one integer
 * type.
 */
#pragma once
// The Win32 values that the engine passes to and gets back from its host.
// They keep their Win32 numbers on every platform: error codes are shown to
// the user in hexadecimal, and the Windows backend hands the flags straight
// to the system.

#include <cstdint>

namespace mirelune::win32 {

// CreateFileA access, sharing and disposition.
inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
// Sharing values are bits: read and write together give 0x3, and 0 shares nothing.
inline constexpr uint32_t kFileShareRead = 0x1;
inline constexpr uint32_t kFileShareWrite = 0x2;
// Dispositions are plain values, not bits: kCreateNew | kCreateAlways would be 3, which is
// kOpenExisting.
inline constexpr uint32_t kCreateNew = 1;
inline constexpr uint32_t kCreateAlways = 2;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kOpenAlways = 4;
inline constexpr uint32_t kTruncateExisting = 5;

// Attributes arrive combined, so test them with &: a read-only folder can show as 0x11, equal to
// neither constant.
inline constexpr uint32_t kFileAttributeReadonly = 0x01;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeNormal = 0x80;

// MoveFileExA.
inline constexpr uint32_t kMoveFileReplaceExisting = 0x1;
// A bit beside kMoveFileReplaceExisting; both together are 0x9.
inline constexpr uint32_t kMoveFileWriteThrough = 0x8;

// SetFilePointer.
inline constexpr uint32_t kFileBegin = 0;
inline constexpr uint32_t kFileCurrent = 1;
inline constexpr uint32_t kFileEnd = 2;
// Can also be a genuine low half, as at position 0x1FFFFFFFF, so the last-error code must decide
// whether the call failed.
inline constexpr uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;
inline constexpr uint32_t kInvalidFileSize = 0xFFFFFFFFu;

// WaitForSingleObject.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// System error codes.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInvalidFunction = 1;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorBadFormat = 11;
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorOutOfMemory = 14;
inline constexpr uint32_t kErrorNotSameDevice = 17;
// The normal end of a search: FindNextFileA returns false with this code once nothing is left.
inline constexpr uint32_t kErrorNoMoreFiles = 18;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorLockViolation = 33;
inline constexpr uint32_t kErrorHandleEof = 38;
inline constexpr uint32_t kErrorHandleDiskFull = 39;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBrokenPipe = 109;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorNegativeSeek = 131;
inline constexpr uint32_t kErrorDirNotEmpty = 145;
inline constexpr uint32_t kErrorBusy = 170;
// A rename onto a taken name gives this code, while creating a new file there gives
// kErrorFileExists; a check for a taken name must match the call made.
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorFileTooLarge = 223;
inline constexpr uint32_t kErrorDirectory = 267;
inline constexpr uint32_t kErrorArithmeticOverflow = 534;
inline constexpr uint32_t kErrorIoDevice = 1117;
inline constexpr uint32_t kErrorNoUnicodeTranslation = 1113;
inline constexpr uint32_t kErrorFileCorrupt = 1392;
inline constexpr uint32_t kErrorCantResolveFilename = 1921;

// Message boxes.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbRetryCancel = 0x5;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconWarning = 0x30;
// The masks split a combined style: 0x35 gives type 0x5 (kMbRetryCancel) and icon 0x30
// (kMbIconWarning). Compare the masked icon with ==, because 0x30 also contains the bit of
// kMbIconError.
inline constexpr uint32_t kMbTypeMask = 0xF;
inline constexpr uint32_t kMbIconMask = 0xF0;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdRetry = 4;

// Window messages that cross from the worker to the dialog.
inline constexpr uint32_t kWmEnable = 0x000A;
inline constexpr uint32_t kWmSetText = 0x000C;
inline constexpr uint32_t kWmGetText = 0x000D;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmUser = 0x0400;
// Numbers from kWmUser up are defined by each window class, so 0x401 to 0x404 carry these meanings
// only when sent to a progress bar.
inline constexpr uint32_t kPbmSetRange = kWmUser + 1;
inline constexpr uint32_t kPbmSetPos = kWmUser + 2;
inline constexpr uint32_t kPbmSetStep = kWmUser + 4;

}  // namespace mirelune::win32
