// hrvpack create: a new archive of a folder's files. Every name is judged
// before anything is written; the archive is written beside its target and
// renamed into place once complete.

#include <map>
#include <memory>
#include <vector>

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"
#include "apps/hrvpack/extract_names.h"
#include "apps/shared/shown_text.h"
#include "archive/archive_errors.h"
#include "archive/entry_source.h"
#include "archive/file_handle.h"
#include "archive/pack_limits.h"
#include "archive/pack_name.h"
#include "archive/pack_writer.h"
#include "host/host_services.h"
#include "host/win32_constants.h"
#include "host/file_tree.h"

namespace mirelune::hrvpack {

namespace {

namespace w = win32;

// A file of the folder as the listing found it. Its content is taken only
// while it is still that file (the same size and last write when it is
// opened and once it has been read), so that a file that changes while the
// folder is packed is refused rather than packed half-changed.
class ListedFileSource final : public archive::EntrySource {
 public:
  ListedFileSource(std::string root, const platform::TreeFile& file) : root_(std::move(root)), listed_(file) {}

  // Starts over on each call: an earlier handle is closed and the count of bytes read goes back to
  // zero, so a second pass is checked as fully as the first.
  uint32_t Open(uint64_t* size) override {
    file_.Close();
    done_ = 0;
    // Cleared so that an error left by an earlier call is not reported as the reason for this one.
    Host().SetLastError(w::kErrorSuccess);
    file_.m_hFile = platform::OpenTreeFileForRead(root_, listed_.name);
    if (!file_.IsOpen()) return ReadFailure(archive::LastErrorOr(w::kErrorFileNotFound));
    // Size and last write are asked of the open handle, not of the path, so they belong to the
    // very file that will be read.
    if (!AsListed()) return Changed();
    *size = listed_.size;
    return w::kErrorSuccess;
  }
  uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override {
    Host().SetLastError(w::kErrorSuccess);
    uint32_t done = 0;
    if (!Host().ReadFile(file_.m_hFile, buffer, count, &done)) {
      *got = 0;
      return ReadFailure(archive::LastErrorOr(w::kErrorIoDevice));
    }
    *got = done;
    done_ += done;
    // The second check waits until the listed size has been read. For a file listed with 10 bytes
    // and read as 6 and then 4, it runs after the second read only; a file that has grown or been
    // rewritten meanwhile fails it.
    if (done_ >= listed_.size && !AsListed()) return Changed();
    return w::kErrorSuccess;
  }
  void Close() override { file_.Close(); }

  // Both flags outlast Close and are not reset by Open, so RunCreate can ask after WritePack has
  // failed whether the source was the cause.
  bool changed() const { return changed_; }
  bool readFailed() const { return readFailed_; }

 private:
  bool AsListed() const {
    uint64_t size = 0;
    uint64_t modified = 0;
    // A stamp that cannot be read counts as a change, since nothing then shows that the file is
    // still the listed one.
    return platform::StampOfOpenFile(file_.m_hFile, &size, &modified) && size == listed_.size &&
           modified == listed_.modified;
  }
  uint32_t Changed() {
    changed_ = true;
    // The code only makes the writer stop; the message the user sees comes from changed().
    return w::kErrorInvalidData;
  }
  uint32_t ReadFailure(uint32_t error) {
    readFailed_ = true;
    return error;
  }

  std::string root_;
  platform::TreeFile listed_;
  CFileHandle file_;
  uint64_t done_ = 0;
  bool changed_ = false;
  bool readFailed_ = false;
};

// Says every file that cannot become an entry; false when there is one.
bool JudgeFiles(const CommandLine& options, const platform::TreeListing& listing, const Output& output) {
  // Set to false rather than returned at once, so that one run names all the problems of the
  // folder.
  bool sound = true;
  for (const platform::TreeRefusal& refusal : listing.refused) {
    std::string text = options.folder + "/" + program::EscapeControlCharacters(refusal.path) + ": refused: " + platform::TreeRefusalText(refusal.reason);
    if (refusal.reason == platform::TreeRefusal::Reason::kUnreadable && refusal.error != 0) {
      text += " (" + SystemText(refusal.error) + ")";
    }
    if (refusal.reason == platform::TreeRefusal::Reason::kLinkOutside) text += " (--follow-outside-links takes it in)";
    output.Error(text);
    sound = false;
  }
  // Maps each folded name to the first file that has it. The pointers lead into listing.files,
  // which must not change while the map is in use.
  std::map<std::string, const std::string*> first;
  for (const platform::TreeFile& file : listing.files) {
    if (std::optional<std::string> problem = ExtractNameProblem(file.name)) {
      output.Error(options.folder + ": refused '" + ShownName(file.name) + "': the name " + *problem +
                   ", so extract could not write it back");
      sound = false;
      // A name refused here is not entered in the map, so no later file is reported as clashing
      // with it.
      continue;
    }
    // With A.txt and then a.txt, both give the same key: the first is entered, the second is
    // refused and at->second names A.txt in the message.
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
  if (uint32_t error = platform::ListFileTree(options.folder, &listing, options.followOutsideLinks)) {
    output.Error(options.folder + ": cannot be read (" + SystemText(error) + ")");
    return kExitUsage;
  }
  // An archive written into the folder it packs would, when replaced, take
  // its own old bytes in as an entry: the target is never one of the files.
  std::erase_if(listing.files, [&](const platform::TreeFile& file) {
    // Done before JudgeFiles, so that neither the name nor the size of an old archive in the
    // folder can refuse the run.
    return platform::IsTreeFileAt(options.folder, file.name, options.archive);
  });
  if (!JudgeFiles(options, listing, output)) {
    output.Error(options.archive + ": not written");
    return kExitRefused;
  }

  // Owns the sources, while entries holds plain pointers to them, so it has to outlive WritePack.
  // Through unique_ptr the sources keep their addresses when the vector grows. Both vectors are
  // filled in step, so failure.entry indexes either one.
  std::vector<std::unique_ptr<ListedFileSource>> sources;
  std::vector<archive::EntryToWrite> entries;
  uint64_t bytes = 0;
  for (const platform::TreeFile& file : listing.files) {
    sources.push_back(std::make_unique<ListedFileSource>(options.folder, file));
    entries.push_back({file.name, sources.back().get()});
    // Summed from the listing, which matches what is packed because a source whose size differs is
    // refused.
    bytes += file.size;
  }
  archive::PackWriteOptions writeOptions;
  writeOptions.replaceExisting = options.force;
  archive::PackWriteFailure failure;
  const uint32_t error = archive::WritePack(*target, entries, writeOptions, &failure);
  // Comes first because an existing target has its own remedy, --force, which the general message
  // below would not give.
  if (error == w::kErrorAlreadyExists || error == w::kErrorFileExists) {
    output.Error(options.archive + ": exists (--force replaces it)");
    return kExitRefused;
  }
  // A negative failure.entry means that the failure belongs to no entry, so it is tested before it
  // is used as an index.
  if (error != w::kErrorSuccess && failure.entry >= 0 && sources[failure.entry]->changed()) {
    output.Error(options.folder + ": '" + ShownName(entries[failure.entry].name) +
                 "' changed while it was packed (its size or last write is not what the listing found); " +
                 options.archive + " was not written");
    return kExitRefused;
  }
  if (error != w::kErrorSuccess && failure.entry >= 0 && sources[failure.entry]->readFailed()) {
    output.Error(options.folder + ": '" + ShownName(entries[failure.entry].name) + "' cannot be read (" +
                 SystemText(error) + "); " + options.archive + " was not written");
    // Unlike the other failures of the writing, this one is an input that cannot be read, hence
    // the usage code.
    return kExitUsage;
  }
  if (error != w::kErrorSuccess) {
    std::string where;
    // Reached with an entry when its source reported neither a change nor a read failure; the name
    // then only tells how far the writing got.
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
