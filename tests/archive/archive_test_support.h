#pragma once
// What the archive tests share: a scratch folder, the run state put back after
// each test, and small helpers to read entries and file bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "archive/pack_file.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {

// The entry's data through ReadEntry, checked for the NUL after it; nullopt
// when ReadEntry returns false (then data and size must be untouched).
std::optional<std::string> ReadPackEntry(CPackFile& pack, const char* name);
std::optional<std::string> ReadPackEntry(const std::string& archivePath, const char* name);

// A file of `size` bytes whose content is not written (sparse where the file
// system allows it).
bool MakeSizedFile(const std::string& path, uint64_t size);

// Whether the native host refuses a second open of a file that is open for
// writing without sharing, as Windows does.
bool HostEnforcesSharing(const std::string& scratchPath);

// The names in a folder (path ending in a separator), to see that no
// temporary file stays behind.
std::set<std::string> FolderNames(const std::string& folder);

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  // The file's bytes; an empty optional when it cannot be read.
  std::optional<std::string> Bytes(const std::string& path) const;

  TempDir dir_;
  int32_t savedChangeCount_ = 0;
};

}  // namespace mirelune::testing
