#include "apps/mirelune-bundle/bundle_layout.h"

#include <set>

#include "apps/mirelune-bundle/bundle_names.h"
#include "apps/mirelune-bundle/install_tree.h"
#include "archive/pack_format.h"
#include "archive/pack_limits.h"
#include "archive/pack_name.h"
#include "host/host_services.h"
#include "engine/update_list.h"

namespace mirelune::bundle {

namespace {

constexpr const char* kUpdaterName = "updater.exe";

struct Placed {
  ListRow row;
  BundleFile source;
};

// Checks the pack against the bounds the archive writer keeps (an entry's
// data below 2 GiB, as the game reads offsets as signed; everything below
// 4 GiB), before a byte is written: a bundle whose update files do not fit
// one pack is refused at once instead of after writing gigabytes. False with
// *problem naming the first update file that does not fit.
bool PackFits(const std::vector<BundleFile>& packed, std::string* problem) {
  uint64_t position = sizeof(PackHeader);
  for (const BundleFile& file : packed) {
    const uint64_t dataOffset = position + file.name.size() + 1;
    if (dataOffset > archive::kMaxAddedOffset || file.content.size > archive::kMaxEntrySize ||
        dataOffset + file.content.size > archive::kMaxIndexOffset) {
      *problem = "the update files do not fit into one pack: " + Host().AnsiToUtf8(file.name) + " (" +
                 std::to_string(file.content.size) + " bytes) would begin at byte " + std::to_string(dataOffset) +
                 ", and a pack holds its entries below 2 GiB (--loose puts the update files beside the list)";
      return false;
    }
    position = dataOffset + file.content.size;
  }
  return true;
}

}  // namespace

bool LayOutBundle(const VersionDiff& diff, const std::string& packName, BundleLayout* layout, std::string* problem) {
  *layout = BundleLayout{};
  layout->packName = packName;

  std::vector<Placed> rows;
  for (const FileChange& file : diff.files) rows.push_back({{file.letter, file.path, "", ""}, {file.path, file.content}});
  for (const ArchiveChange& archive : diff.archives) {
    for (const EntryChange& entry : archive.entries) {
      rows.push_back({{'I', archive.path, entry.source, entry.entry}, {entry.source, entry.content}});
    }
  }

  // The bundle's own files, and the folders the pack lies in: a loose update
  // file can neither take one of these names nor need a folder of the name
  // of one of the files.
  std::set<std::string> ownFiles = {FileNameKey(kUpdateListFileName), FileNameKey(kUpdaterName)};
  std::set<std::string> ownFolders;
  if (!packName.empty()) {
    ownFiles.insert(FileNameKey(packName));
    for (const std::string& folder : ParentFolders(packName)) ownFolders.insert(FileNameKey(folder));
  }
  auto placeLoose = [&](const Placed& placed) {
    const std::string key = FileNameKey(placed.source.name);
    bool taken = ownFiles.count(key) != 0 || ownFolders.count(key) != 0;
    for (const std::string& folder : ParentFolders(placed.source.name)) taken = taken || ownFiles.count(FileNameKey(folder)) != 0;
    if (taken) {
      *problem = "the update file " + Host().AnsiToUtf8(placed.source.name) +
                 " would lie loose where the bundle's own list, pack or updater lies";
      return false;
    }
    layout->loose.push_back(placed.source);
    return true;
  };

  if (packName.empty()) {
    for (const Placed& placed : rows) {
      if (!placeLoose(placed)) return false;
      layout->rows.push_back(placed.row);
    }
    return true;
  }

  layout->rows.push_back({'P', packName, "", ""});
  std::set<std::string> inPack;
  std::vector<const Placed*> deferred;
  for (const Placed& placed : rows) {
    if (!inPack.insert(archive::PackNameKey(placed.source.name)).second) {
      deferred.push_back(&placed);
      continue;
    }
    layout->packed.push_back(placed.source);
    layout->rows.push_back(placed.row);
  }
  if (!PackFits(layout->packed, problem)) return false;
  if (!deferred.empty()) {
    layout->rows.push_back({'P', "", "", ""});
    for (const Placed* placed : deferred) {
      if (!placeLoose(*placed)) return false;
      layout->rows.push_back(placed->row);
    }
  }
  return true;
}

std::string ListBytes(const BundleLayout& layout, const std::string& version) {
  std::string bytes = "# UpDate.lst made by mirelune-bundle " + version + " (Shift-JIS, CR LF).\r\n";
  bytes +=
      "# Rows: the pack; files new (C) or changed (R) in path order; archive entries (I) by archive, "
      "in the new version's index order; last, after a P row without a pack, rows whose source the "
      "pack could not tell from another's.\r\n";
  for (const ListRow& row : layout.rows) {
    bytes += row.letter;
    if (row.letter == 'P' && row.field1.empty()) {
      bytes += "\r\n";
      continue;
    }
    bytes += "\t" + row.field1;
    if (row.letter == 'I') bytes += "\t" + row.field2 + "\t" + row.field3;
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace mirelune::bundle
