#pragma once
// An archive as the game's lookup sees it: for every name the entry that a
// lookup finds (the first match in index order, ASCII letters folded), and
// the entries that no lookup can ever reach.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "apps/mirelune-bundle/stretch_reader.h"

namespace mirelune::bundle {

struct ArchiveEntry {
  int32_t index = 0;  // in the index
  std::string name;   // as stored, up to its NUL
  Stretch data;
};

struct ArchiveView {
  std::vector<ArchiveEntry> reachable;  // index order
  std::vector<ArchiveEntry> shadowed;   // index order
  std::vector<int32_t> shadowedBy;      // for each shadowed entry: the index the lookup finds instead
  std::map<std::string, size_t> byKey;  // EntryNameKey -> position in reachable

  const ArchiveEntry* Find(const std::string& name) const;
};

// *isArchive: the file begins with the magic "HRV001" (a file shorter than
// that is none). 0, or the code when the file cannot be opened or read: an
// unreadable file is no verdict on what it holds.
uint32_t ReadArchiveMagic(const std::string& path, bool* isArchive);

// Loads the archive's index. False with *damage (UTF-8) when the index cannot
// be read, a name cannot be read, or a reachable entry's data lies outside
// the file.
bool LoadArchiveView(const std::string& path, ArchiveView* view, std::string* damage);

}  // namespace mirelune::bundle
