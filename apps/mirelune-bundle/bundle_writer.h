#pragma once
// Writes a laid-out bundle into an empty folder: UpDate.lst, the pack, the
// loose update files (with the folders they need) and, when given, the
// updater. Every file is created new and sent to the disk before the call
// returns, so that a bundle renamed into place afterwards is complete there.

#include <cstdint>
#include <string>

#include "apps/mirelune-bundle/bundle_layout.h"

namespace mirelune::bundle {

inline constexpr const char* kUpdaterFileName = "updater.exe";

struct WrittenBundle {
  uint64_t listBytes = 0;
  uint64_t packBytes = 0;   // the pack's file, header and index included
  uint64_t looseBytes = 0;  // loose update files
  uint64_t updaterBytes = 0;
};

// root: ANSI, ending with a separator. updater: ANSI path of updater.exe, or
// empty. 0, or the code with *failed (ANSI) naming the file.
uint32_t WriteBundle(const std::string& root, const BundleLayout& layout, const std::string& listBytes,
                     const std::string& updater, WrittenBundle* written, std::string* failed);

}  // namespace mirelune::bundle
