#include "apps/mirelune-bundle/bundle_layout.h"

#include <set>

#include "apps/mirelune-bundle/bundle_names.h"
#include "engine/host_services.h"
#include "engine/update_list.h"

namespace mirelune::bundle {

namespace {

constexpr const char* kUpdaterName = "updater.exe";

struct Placed {
  ListRow row;
  BundleFile source;
};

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

  std::set<std::string> reserved = {FileNameKey(kUpdateListFileName), FileNameKey(kUpdaterName)};
  if (!packName.empty()) reserved.insert(FileNameKey(packName));
  auto placeLoose = [&](const Placed& placed) {
    if (reserved.count(FileNameKey(placed.source.name)) != 0) {
      *problem = "the update file " + Host().AnsiToUtf8(placed.source.name) +
                 " would lie loose beside the bundle's own file of that name";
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
    if (!inPack.insert(EntryNameKey(placed.source.name)).second) {
      deferred.push_back(&placed);
      continue;
    }
    layout->packed.push_back(placed.source);
    layout->rows.push_back(placed.row);
  }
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
