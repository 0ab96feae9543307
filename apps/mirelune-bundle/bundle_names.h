#pragma once
// How names of files and archive entries behave on the way into a bundle:
// which of them the game and the update take for the same one, and which
// cannot stand in a line of UpDate.lst at all. Names are Shift-JIS bytes with
// '\' between folders, as the update list and the archives hold them.

#include <cstdint>
#include <string>
#include <string_view>

namespace mirelune::bundle {

// The key under which the file system finds a file: ASCII letters of
// single-byte characters folded. The second byte of a double-byte character
// is left alone, as the host's file lookups leave it.
std::string FileNameKey(std::string_view name);

// An archive lookup (a pack's sources among them) folds names otherwise:
// archive::PackNameKey.

// True when the name holds a character that separates the list's fields
// (blank, tab, line end, vertical tab, form feed).
bool HasListBlank(std::string_view name);

// The install folder that the dialog offers by default; a destination must
// leave room for it, as the update refuses a folder text and a row path that
// together pass 255 bytes.
inline constexpr std::string_view kDefaultInstallFolder = "C:\\Program Files\\Tavenor\\Mirelune\\";
inline constexpr size_t kMaxDestinationPath = 255;
inline constexpr size_t kMaxRowPath = kMaxDestinationPath - kDefaultInstallFolder.size();
// The updater reads at most 255 characters of a line at once.
inline constexpr size_t kMaxListLine = 255;

}  // namespace mirelune::bundle
