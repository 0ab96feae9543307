#pragma once
// Folders of files for the bundle tool's tests, written and read through the
// native host, so that names are Shift-JIS bytes with '\' between folders.

#include <map>
#include <string>

namespace mirelune::testing {

// Relative name ('\'-separated, Shift-JIS) to content.
using FileTree = std::map<std::string, std::string>;

// Writes every file under root (which ends with a separator), creating the
// folders on the way. False when a write fails.
bool WriteTree(const std::string& root, const FileTree& files);

}  // namespace mirelune::testing
