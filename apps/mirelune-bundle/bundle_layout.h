#pragma once
// The bundle as it will lie in OUT: the rows of UpDate.lst in their order,
// the update files that go into the pack (in row order) and those that lie
// loose beside the list.
//
// Row order: the P row of the pack; C and R rows in the byte order of their
// paths; I rows archive by archive (path order), each archive's entries in
// NEW's index order. The pack's lookup ignores the case of ASCII letters (and
// folds the second bytes of double-byte characters too), so a source that it
// would take for an earlier one cannot go into the pack: such rows come last,
// after a P row without a pack, with their sources as loose files.

#include <string>
#include <vector>

#include "apps/mirelune-bundle/stretch_reader.h"
#include "apps/mirelune-bundle/version_diff.h"

namespace mirelune::bundle {

struct ListRow {
  char letter = 0;
  std::string field1;  // ANSI
  std::string field2;
  std::string field3;
};

struct BundleFile {
  std::string name;  // the source name: pack entry, or path below OUT (ANSI)
  Stretch content;
};

struct BundleLayout {
  std::vector<ListRow> rows;
  std::string packName;            // empty without a pack
  std::vector<BundleFile> packed;  // in row order
  std::vector<BundleFile> loose;   // in row order
};

// packName: ANSI; empty for loose files only. False with *problem (UTF-8)
// when a loose update file would take the name of the bundle's own list,
// pack or updater (or of a folder the pack lies in), or when the update files
// do not fit into one pack.
bool LayOutBundle(const VersionDiff& diff, const std::string& packName, BundleLayout* layout, std::string* problem);

// The bytes of UpDate.lst: Shift-JIS as given, CR LF, a comment saying what
// made it, then the rows.
std::string ListBytes(const BundleLayout& layout, const std::string& version);

}  // namespace mirelune::bundle
