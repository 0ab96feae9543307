#pragma once
// Where the install-folder field's text comes from: the registry, the default
// under the Program Files folder, or the folder browser. The worker appends
// relative paths to this text directly, so each source's rule for the
// trailing backslash matters.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/window_layer.h"

namespace mirelune::ui {

// Registry values are read with room for 127 bytes and the terminator.
inline constexpr uint32_t kRegistryValueLimit = 128;
// The field's text as the browse button reads it: 255 bytes and the terminator.
inline constexpr int kFolderFieldCapacity = 256;

// The text of a registry value, up to its terminator; none when the value
// could not be used as text: key or value missing, too long, not a string
// type, or stored without a terminator (its end would be unknown).
std::optional<std::string> RegistryText(const RegistryValue& value);

// The field's first text: the product's "Directory" value as stored, else the
// Program Files folder followed by the default subfolder (string 1). An
// unreadable "Directory" counts as absent, an unreadable "ProgramFilesDir" as
// "C:\Program Files".
std::string InitialInstallFolder(WindowLayer& layer);

// True when the last character (not merely the last byte) of the ANSI path is
// a backslash: the trail byte of a double-byte character may have the
// backslash's code.
bool EndsWithSeparator(std::string_view ansiPath, const std::function<bool(uint8_t)>& isLeadByte);

// The field's new text after the browser, or none when the field keeps its
// text (cancelled, unavailable, or an item without a file-system path). A
// non-empty path gets one backslash unless it ends with one or the browser's
// buffer has no room left for it.
std::optional<std::string> FolderTextFromBrowse(const BrowseResult& result,
                                                const std::function<bool(uint8_t)>& isLeadByte);

}  // namespace mirelune::ui
