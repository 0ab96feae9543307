#pragma once
// Paths, as spelled, that a lookup of this process found missing lately. A
// copy row looks its destination up three times before the file exists: the
// journal asks whether it exists, the comparison tries to read it, and the
// write creates it. Each would first try the path as spelled, a call that
// only finds files that exist; a path noted here goes straight to the lookup
// in its folder's listing, which answers as the try would (and knows of a
// file that has appeared since). A note is thus a guess about speed, never
// about the answer. Safe to call from any thread.

#include <string>

namespace mirelune::posix {

void NoteMissing(const std::string& spelledNative);
// Whether the path is noted; a file opened or created under it is forgotten.
bool NotedMissing(const std::string& spelledNative);
void ForgetMissing(const std::string& spelledNative);

}  // namespace mirelune::posix
