// hrvpack create: a new archive of a folder's files. Every name is judged
// before anything is written; the archive is written beside its target and
// renamed into place once complete.

#include <map>
#include <memory>
#include <vector>

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"
#include "archive/entry_source.h"
#include "archive/pack_limits.h"
#include "archive/pack_name.h"
#include "archive/pack_writer.h"
#include "host/win32_constants.h"
#include "host/file_tree.h"

namespace mirelune::hrvpack {

namespace {

namespace w = win32;

// Says every file that cannot become an entry; false when there is one.
bool JudgeFiles(const CommandLine& options, const platform::TreeListing& listing, const Output& output) {
  bool sound = true;
  for (const platform::TreeRefusal& refusal : listing.refused) {
    std::string text = options.folder + "/" + refusal.path + ": refused: " + platform::TreeRefusalText(refusal.reason);
    if (refusal.reason == platform::TreeRefusal::Reason::kUnreadable && refusal.error != 0) {
      text += " (" + SystemText(refusal.error) + ")";
    }
    output.Error(text);
    sound = false;
  }
  std::map<std::string, const std::string*> first;
  for (const platform::TreeFile& file : listing.files) {
    auto [at, inserted] = first.emplace(archive::PackNameKey(file.name), &file.name);
    if (!inserted) {
      output.Error(options.folder + ": refused '" + ShownName(file.name) + "': the game's lookup (ASCII letters "
                   "folded) takes it for '" + ShownName(*at->second) + "', so it could never be reached");
      sound = false;
    }
    if (file.size > archive::kMaxEntrySize) {
      output.Error(options.folder + ": refused '" + ShownName(file.name) +
                   "': an entry holds less than 4 GiB (" + std::to_string(file.size) + " bytes)");
      sound = false;
    }
  }
  return sound;
}

}  // namespace

int RunCreate(const CommandLine& options, const Output& output) {
  std::optional<std::string> target = HostPath(options.archive, output);
  if (!target) return kExitUsage;
  platform::TreeListing listing;
  if (uint32_t error = platform::ListFileTree(options.folder, &listing)) {
    output.Error(options.folder + ": cannot be read (" + SystemText(error) + ")");
    return kExitUsage;
  }
  // An archive written into the folder it packs would, when replaced, take
  // its own old bytes in as an entry: the target is never one of the files.
  std::erase_if(listing.files, [&](const platform::TreeFile& file) {
    return platform::IsTreeFileAt(options.folder, file.name, options.archive);
  });
  if (!JudgeFiles(options, listing, output)) {
    output.Error(options.archive + ": not written");
    return kExitRefused;
  }

  std::vector<std::unique_ptr<archive::EntrySource>> sources;
  std::vector<archive::EntryToWrite> entries;
  uint64_t bytes = 0;
  for (const platform::TreeFile& file : listing.files) {
    const std::string root = options.folder;
    const std::string name = file.name;
    sources.push_back(std::make_unique<archive::OpenedFileSource>(
        [root, name] { return platform::OpenTreeFileForRead(root, name); }));
    entries.push_back({file.name, sources.back().get()});
    bytes += file.size;
  }
  archive::PackWriteOptions writeOptions;
  writeOptions.replaceExisting = options.force;
  archive::PackWriteFailure failure;
  const uint32_t error = archive::WritePack(*target, entries, writeOptions, &failure);
  if (error == w::kErrorAlreadyExists || error == w::kErrorFileExists) {
    output.Error(options.archive + ": exists (--force replaces it)");
    return kExitRefused;
  }
  if (error != w::kErrorSuccess) {
    std::string where;
    if (failure.entry >= 0) where = " at '" + ShownName(entries[failure.entry].name) + "'";
    output.Error(options.archive + ": cannot be written" + where + " (" + SystemText(error) +
                 "); nothing was changed");
    return kExitRefused;
  }
  output.Line("Wrote " + options.archive + ": " + std::to_string(entries.size()) +
              (entries.size() == 1 ? " entry, " : " entries, ") + std::to_string(bytes) + " bytes of data");
  return kExitOk;
}

}  // namespace mirelune::hrvpack
