#pragma once
// Two versions of a game for the bundle tool's tests: an OLD and a NEW folder
// written under one scratch folder, and a generated pair with every kind of
// change (new, changed and unchanged files and entries; Japanese and
// mixed-case names; archives with duplicate names; empty and large files).

#include <cstdint>
#include <string>

#include "tests/apps/mirelune-bundle/bundle_test_support.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {

struct VersionPairFiles {
  FileTree oldFiles;
  FileTree newFiles;
};

// A pair that a bundle can express in full (no refusals). The same seed
// gives the same bytes.
VersionPairFiles GeneratedVersionPair(uint32_t seed);

// Shift-JIS names used by the tests.
inline const std::string kSjisKoshin = "\x8D\x58\x90\x56";  // 更新
inline const std::string kSjisA = "\x83\x41";              // ア
inline const std::string kSjisDi = "\x83\x61";             // ヂ: the lookup takes it for ア
inline const std::string kSjisHyo = "\x95\x5C";            // 表: second byte '\'

}  // namespace mirelune::testing
