/*
 * Compares two listed versions and works out which files and archive entries the update must
 * write, what it cannot express, and what the player's folder should hold afterwards. Differ
 * matches files by file-name key, sends each key through the file or archive comparison, and
 * collects changes, findings and expectations in one VersionDiff. A problem is recorded as a
 * finding and the comparison goes on, so one run shows them all; only a failed read stops it. The
 * sources of archive entries are named last, when all files that go in whole are known.
 */
#include "apps/mirelune-bundle/version_diff.h"

#include <algorithm>
#include <map>
#include <set>

#include "apps/mirelune-bundle/bundle_names.h"
#include "apps/shared/system_text.h"
#include "apps/shared/shown_text.h"
#include "archive/index_reader.h"
#include "archive/pack_name.h"
#include "archive/relative_path.h"
#include "host/host_services.h"
#include "host/shift_jis_bytes.h"

namespace mirelune::bundle {

namespace {

using program::SystemText;
// For the text of findings and warnings; the paths and entry names in changes and expectations
// stay in ANSI.
std::string Shown(std::string_view ansi) { return program::EscapeControlCharacters(Host().AnsiToUtf8(ansi)); }


// The name of a row of an archive that ReadArchiveIndex accepted: every row
// has one.
std::string NameOf(const archive::ParsedIndex& index, int32_t row) { return std::string(*index.NameOf(row)); }

// Splits at '\', leaving the second bytes of double-byte characters alone.
std::vector<std::string> Components(std::string_view name) {
  // Starts with one empty part, so a name without '\' gives one component and a '\' at either end
  // gives an empty one, which IsFileSystemName refuses.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < name.size(); ++i) {
    // The second byte of a double-byte character can have the value of '\' and must not split the
    // name. The length test covers a lead byte that ends the text.
    if (shift_jis::IsLeadByte(static_cast<uint8_t>(name[i])) && i + 1 < name.size()) {
      parts.back() += name.substr(i, 2);
      ++i;
    } else if (name[i] == '\\') {
      parts.emplace_back();
    } else {
      parts.back() += name[i];
    }
  }
  return parts;
}

// A relative name that Windows can give a file: non-empty components other
// than "." and "..", none of the characters Windows refuses, none ending in a
// dot or a blank (Windows drops those, so two names would meet).
bool IsFileSystemName(std::string_view name) {
  // Whatever the updater refuses as a row's path (device names among them).
  if (!shift_jis::IsWellFormed(name) || !archive::CheckRelativePath(name).StaysInside()) return false;
  for (const std::string& part : Components(name)) {
    if (part.empty() || part == "." || part == "..") return false;
    if (part.back() == '.' || part.back() == ' ') return false;
    for (size_t i = 0; i < part.size(); ++i) {
      const auto byte = static_cast<uint8_t>(part[i]);
      // A second byte can equal a refused character such as '|', so it is skipped. The
      // well-formedness test above means that a lead byte has one.
      if (shift_jis::IsLeadByte(byte)) {
        ++i;
        continue;
      }
      if (byte < 0x20 || std::string_view("<>:\"/|?*").find(static_cast<char>(byte)) != std::string_view::npos) {
        return false;
      }
    }
  }
  return true;
}

// Written as FileNameKey gives it, since it is compared with keys and not with names as listed.
constexpr std::string_view kSetupLogKey = "setup.log";

// One version, indexed by file-name key. A key can hold several files when names differ only in
// ways Windows ignores. The map points into the tree's file list, so the tree must outlive this
// and stay unchanged.
struct Version {
  const std::string& root;
  std::map<std::string, std::vector<const TreeFile*>> byKey;

  Version(const std::string& rootPath, const InstallTree& tree) : root(rootPath) {
    for (const TreeFile& file : tree.files) {
      std::string key = FileNameKey(file.name);
      if (key == kSetupLogKey) continue;  // the install's own log
      byKey[key].push_back(&file);
    }
  }
  std::string PathOf(const TreeFile& file) const { return root + file.name; }
  // Takes the size from the listing, so a file that has shrunk since then gives a read error
  // instead of a short comparison.
  Stretch Whole(const TreeFile& file) const { return {PathOf(file), 0, file.size}; }
};

// Does one comparison and writes straight into the caller's VersionDiff, which must outlive it.
class Differ {
 public:
  Differ(const VersionInputs& inputs, const Acceptances& accept, VersionDiff* diff)
      : inputs_(inputs), accept_(accept), diff_(*diff), old_(inputs.oldRoot, inputs.oldTree),
        new_(inputs.newRoot, inputs.newTree) {}

  // Returns 0, or the code of a failed read with its path in *failedPath; the diff is then
  // incomplete.
  uint32_t Run(std::string* failedPath) {
    for (const std::string& link : inputs_.newTree.outsideLinks) {
      Report(Problem::kOutsideLink, program::EscapeControlCharacters(link), "",
             "a link to a file or folder outside NEW: what it leads to would go into the bundle as NEW's");
    }
    for (const UnnamedFile& file : inputs_.newTree.unnamed) {
      Report(Problem::kUnencodableName, program::EscapeControlCharacters(file.name), "", file.reason + ", so no row can name it");
    }
    std::set<std::string> keys;
    // The union of both key sets, so a file found in one version or in both is compared once, in
    // an order that depends on the keys alone.
    for (const auto& [key, files] : old_.byKey) keys.insert(key);
    for (const auto& [key, files] : new_.byKey) keys.insert(key);
    for (const std::string& key : keys) {
      if (uint32_t error = CompareKey(key)) {
        *failedPath = failedPath_;
        return error;
      }
    }
    // Must come before the sorts: it finds its archives and expectations by their positions in
    // diff_, which sorting would change.
    NameSources();
    // The keys gave the order so far; sorting by the stored name fixes the order of the result.
    std::sort(diff_.files.begin(), diff_.files.end(),
              [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
    std::sort(diff_.archives.begin(), diff_.archives.end(),
              [](const ArchiveChange& a, const ArchiveChange& b) { return a.path < b.path; });
    std::sort(diff_.expected.begin(), diff_.expected.end(),
              [](const ExpectedFile& a, const ExpectedFile& b) { return a.name < b.name; });
    return 0;
  }

 private:
  // The last two problems have no option, as no way of leaving them out is offered; they always
  // refuse the bundle.
  bool Accepted(Problem problem) const {
    switch (problem) {
      case Problem::kDeleted: return accept_.ignoreDeletions;
      case Problem::kKindChange: return accept_.replaceWhole;
      case Problem::kUnlistableName: return accept_.skipUnlistableNames;
      case Problem::kUnencodableName: return accept_.skipUnencodableNames;
      case Problem::kLongPath: return accept_.skipLongPaths;
      case Problem::kNewFolder: return accept_.skipNewFolders;
      case Problem::kFoldedName: return accept_.acceptFoldedNames;
      case Problem::kEmptyEntry: return accept_.skipEmptyEntries;
      case Problem::kOutsideLink: return accept_.followOutsideLinks;
      case Problem::kDamagedArchive:
      case Problem::kFolderFileChange: return false;
    }
    return false;
  }

  // Records the problem; true when an option accepts it.
  bool Report(Problem problem, std::string file, std::string entry, std::string detail) {
    // The finding is stored whether accepted or not. Refused later looks at this flag, so a caller
    // that ignores the result still cannot let a refused problem through.
    const bool accepted = Accepted(problem);
    diff_.findings.push_back({problem, std::move(file), std::move(entry), std::move(detail), accepted});
    return accepted;
  }

  // Records that the file must hold exactly these bytes after the update. Both unchanged files and
  // files written whole are noted this way.
  void ExpectWhole(const std::string& name, const Stretch& content) {
    ExpectedFile expected;
    expected.name = name;
    expected.content = content;
    diff_.expected.push_back(std::move(expected));
  }
  // A file that stays as the player has it.
  void ExpectOld(const TreeFile& file) { ExpectWhole(file.name, old_.Whole(file)); }

  // Problems of a name that a row must carry as its field 1: false when one
  // keeps the row out (accepted or not).
  bool RowPathUsable(const std::string& name) {
    if (HasListBlank(name) || !IsFileSystemName(name)) {
      Report(Problem::kUnlistableName, Shown(name), "",
             HasListBlank(name) ? "the name holds a blank or a tab, which end a field of the list"
                                : "the name holds characters that Windows does not allow in file names");
      return false;
    }
    // The limit is on the path below the install folder, measured so that it still fits once the
    // default folder stands before it.
    if (name.size() > kMaxRowPath) {
      Report(Problem::kLongPath, Shown(name), "",
             "the path is " + std::to_string(name.size()) + " bytes long; in the install folder " +
                 std::string(kDefaultInstallFolder) + " it would pass the 255 bytes the updater takes");
      return false;
    }
    return true;
  }

  // *intact: not an archive, or one whose index reads; 0 or the code of a
  // read that failed.
  uint32_t NewArchiveIntact(const TreeFile& file, bool* intact) {
    const std::string path = new_.PathOf(file);
    bool isArchive = false;
    *intact = true;
    if (uint32_t error = ReadMagic(path, &isArchive)) return error;
    if (!isArchive) return 0;
    std::shared_ptr<archive::ParsedIndex> index;
    std::string damage;
    // Damage becomes a finding and not an error code, so the function still returns 0 and the
    // comparison goes on to the next file.
    if (ReadArchiveIndex(path, &index, &damage)) return 0;
    Report(Problem::kDamagedArchive, Shown(file.name), "", "NEW's archive is damaged: " + damage);
    *intact = false;
    return 0;
  }

  // A file of NEW that begins with the magic, where OLD has no archive: an
  // archive when its index reads, else a plain file that happens to begin
  // so (a text about the format, say), copied whole with a warning.
  uint32_t NewIsArchive(const TreeFile& file, bool* isArchive) {
    const std::string path = new_.PathOf(file);
    if (uint32_t error = ReadMagic(path, isArchive)) return error;
    if (!*isArchive) return 0;
    std::shared_ptr<archive::ParsedIndex> index;
    std::string damage;
    if (ReadArchiveIndex(path, &index, &damage)) return 0;
    *isArchive = false;
    diff_.warnings.push_back({Shown(file.name), "begins with HRV001 but does not read as an archive (" + damage +
                                                    "); it is taken as a plain file and written whole"});
    return 0;
  }

  // Notes the path on failure, so callers need only pass the code up and Run can name the file.
  uint32_t ReadMagic(const std::string& path, bool* isArchive) {
    const uint32_t error = archive::ReadPackMagic(path.c_str(), isArchive);
    if (error != 0) failedPath_ = path;
    return error;
  }

  // Decides the fate of all files under one key. At least one version has the key, since Run took
  // the keys from both.
  uint32_t CompareKey(const std::string& key) {
    // Gives the references below something to refer to when one version lacks the key.
    static const std::vector<const TreeFile*> kNone;
    auto oldAt = old_.byKey.find(key);
    auto newAt = new_.byKey.find(key);
    const std::vector<const TreeFile*>& olds = oldAt == old_.byKey.end() ? kNone : oldAt->second;
    const std::vector<const TreeFile*>& news = newAt == new_.byKey.end() ? kNone : newAt->second;

    // With two names for one file in either version there is no telling which is meant, so nothing
    // is compared or written.
    if (olds.size() > 1 || news.size() > 1) {
      // If both versions hold such names, NEW's are listed, because they are the ones that can be
      // mended before the next run.
      const auto& twice = news.size() > 1 ? news : olds;
      std::string names;
      for (const TreeFile* file : twice) names += (names.empty() ? "" : ", ") + Shown(file->name);
      // What the player keeps: the file of OLD, if there is one; NEW's files
      // of that name are all left out, whichever was meant.
      std::string outcome;
      if (news.size() <= 1) {
        outcome = "the file is left as the player has it";
      } else if (olds.empty()) {
        outcome = "none of them goes into the bundle, and the player has no such file; keep one of them in NEW";
      } else {
        outcome = "none of them goes into the bundle, and the player's " + Shown(olds.front()->name) +
                  " stays as it is; keep one of them in NEW";
      }
      Report(Problem::kFoldedName, Shown(twice.front()->name), "",
             std::string(news.size() > 1 ? "NEW" : "OLD") + " holds names that Windows takes for one file (" +
                 names + "); " + outcome);
      // OLD's files all stay as they are, also when the finding is accepted.
      for (const TreeFile* file : olds) ExpectOld(*file);
      return 0;
    }
    const TreeFile* oldFile = olds.empty() ? nullptr : olds.front();
    const TreeFile* newFile = news.empty() ? nullptr : news.front();

    if (newFile == nullptr) {
      // The result of Report does not matter here: accepted or not, the update leaves the file in
      // place, so the proof must expect it.
      Report(Problem::kDeleted, Shown(oldFile->name), "", "NEW no longer has the file; the update cannot delete it");
      ExpectOld(*oldFile);
      return 0;
    }
    if (oldFile == nullptr) return CompareNewFile(*newFile);

    // The names share a key but are spelled differently, such as Data.bin and data.bin. When
    // accepted, the comparison goes on and the row uses OLD's spelling.
    if (oldFile->name != newFile->name) {
      const bool accepted = Report(Problem::kFoldedName, Shown(newFile->name), "",
                                   "the player's install spells it " + Shown(oldFile->name) +
                                       "; the update cannot rename it and writes to the file of the old spelling");
      if (!accepted) {
        ExpectOld(*oldFile);
        return 0;
      }
    }
    return CompareFiles(*oldFile, *newFile);
  }

  // A new file where the player's install has a folder of that name, or
  // below a name that is a file there: a C row could never create it (the
  // updater neither removes nor makes folders), and a proof on OLD's files
  // alone would not show it. Said once for each name that changes.
  bool ShapeChanged(const TreeFile& file) {
    bool changed = false;
    // Looks for a parent of the new file that is a plain file in OLD: for data\a.txt this is a
    // file named data.
    for (const std::string& folder : ParentFolders(file.name)) {
      auto oldFile = old_.byKey.find(FileNameKey(folder));
      if (oldFile == old_.byKey.end()) continue;
      // The insertion succeeds the first time only. If NEW has data\a.txt and data\b.txt where OLD
      // has a file data, there is one finding, yet both files are held back.
      if (shapeReported_.insert(FileNameKey(folder)).second) {
        Report(Problem::kFolderFileChange, Shown(oldFile->second.front()->name), "",
               "a file in OLD is a folder in NEW (holding " + Shown(file.name) +
                   "); the updater can neither remove the file nor make the folder");
      }
      changed = true;
    }
    // The opposite case: OLD has a folder where NEW has a file. The listing holds files, so the
    // folder is looked up on disk.
    if (FolderExists(old_.root, file.name)) {
      if (shapeReported_.insert(FileNameKey(file.name)).second) {
        Report(Problem::kFolderFileChange, Shown(file.name), "",
               "a folder in OLD is a file in NEW; the updater can neither remove the folder nor write a file in "
               "its place");
      }
      changed = true;
    }
    return changed;
  }

  uint32_t CompareNewFile(const TreeFile& file) {
    // A file stopped for its shape is not checked further, so it gets no second finding for its
    // name.
    if (ShapeChanged(file) || !RowPathUsable(file.name)) return 0;
    const std::vector<std::string> parents = ParentFolders(file.name);
    // An empty list of parents means that the file lies in the root, which is there already.
    if (!parents.empty() && !FolderExists(old_.root, parents.back())) {
      Report(Problem::kNewFolder, Shown(file.name), "",
             "the file lies in a folder that the player's install does not have, and the updater creates no folders");
      return 0;
    }
    bool isArchive = false;
    // The answer is not used, since a new file goes in whole either way; the call is made for its
    // warning about a file that merely begins like an archive.
    if (uint32_t error = NewIsArchive(file, &isArchive)) return error;
    diff_.files.push_back({'C', file.name, new_.Whole(file)});
    // Only a file that gets its row is expected. One that was left out above has no expectation at
    // all.
    ExpectWhole(file.name, new_.Whole(file));
    return 0;
  }

  // Chooses between an entry-by-entry comparison and a whole replacement, by whether each side is
  // an archive.
  uint32_t CompareFiles(const TreeFile& oldFile, const TreeFile& newFile) {
    bool oldArchive = false;
    bool newArchive = false;
    if (uint32_t error = ReadMagic(old_.PathOf(oldFile), &oldArchive)) return error;
    // Where OLD has an archive, the magic alone decides for NEW, so a damaged one reaches a check
    // that reports the damage. Where OLD has none, an unreadable index turns NEW's file into a
    // plain one.
    if (uint32_t error = oldArchive ? ReadMagic(new_.PathOf(newFile), &newArchive) : NewIsArchive(newFile, &newArchive)) {
      return error;
    }
    if (oldArchive && newArchive) return CompareArchives(oldFile, newFile);
    if (oldArchive != newArchive) {
      const bool accepted =
          Report(Problem::kKindChange, Shown(newFile.name), "",
                 std::string("the file is an archive in ") + (oldArchive ? "OLD" : "NEW") + " only; " +
                     "it can be replaced whole with an R row, but not entry by entry");
      bool intact = true;
      // The path is checked only after acceptance, so a refused change does not bring a second
      // finding along.
      const bool usable = accepted && RowPathUsable(oldFile.name);
      if (usable) {
        // Matters when NEW's file begins like an archive; for a plain file it returns at once with
        // intact still true.
        if (uint32_t error = NewArchiveIntact(newFile, &intact)) return error;
      }
      if (!usable || !intact) {
        ExpectOld(oldFile);
        return 0;
      }
      // The row carries OLD's name and NEW's bytes, which is how an accepted difference in
      // spelling is carried out.
      diff_.files.push_back({'R', oldFile.name, new_.Whole(newFile)});
      ExpectWhole(oldFile.name, new_.Whole(newFile));
      return 0;
    }
    bool equal = false;
    if (uint32_t error = reader_.Equal(old_.Whole(oldFile), new_.Whole(newFile), &equal)) {
      failedPath_ = reader_.FailedPath();
      return error;
    }
    // The name is tested only when the bytes differ: an unchanged file needs no row, so a blank in
    // its name does no harm.
    if (equal || !RowPathUsable(oldFile.name)) {
      ExpectOld(oldFile);
      return 0;
    }
    diff_.files.push_back({'R', oldFile.name, new_.Whole(newFile)});
    ExpectWhole(oldFile.name, new_.Whole(newFile));
    return 0;
  }

  uint32_t CompareArchives(const TreeFile& oldFile, const TreeFile& newFile) {
    const std::string oldPath = old_.PathOf(oldFile);
    const std::string newPath = new_.PathOf(newFile);
    std::shared_ptr<archive::ParsedIndex> oldIndex;
    std::shared_ptr<archive::ParsedIndex> newIndex;
    std::string damage;
    bool intact = true;
    // Both indexes are read before giving up, so damage on both sides shows in one run.
    if (!ReadArchiveIndex(oldPath, &oldIndex, &damage)) {
      Report(Problem::kDamagedArchive, Shown(oldFile.name), "", "OLD's archive is damaged: " + damage);
      intact = false;
    }
    if (!ReadArchiveIndex(newPath, &newIndex, &damage)) {
      Report(Problem::kDamagedArchive, Shown(newFile.name), "", "NEW's archive is damaged: " + damage);
      intact = false;
    }
    if (!intact) {
      ExpectOld(oldFile);
      return 0;
    }
    const archive::ParsedIndex& olds = *oldIndex;
    const archive::ParsedIndex& news = *newIndex;

    const std::string& archive = oldFile.name;
    ExpectedFile expected;
    expected.name = archive;
    // Tells the proof to look entries up by name, since the updated archive need not match NEW's
    // byte for byte.
    expected.byLookup = true;
    ArchiveChange change{archive, {}};
    change.oldRecords = olds.count;

    // Entries of NEW that no lookup reaches: the update can only add an entry
    // that its lookup does not find already.
    std::set<std::string> oldNames;
    // Takes the names of all rows, including those that a lookup never reaches.
    for (uint32_t i = 0; i < olds.count; ++i) oldNames.insert(NameOf(olds, int32_t(i)));
    for (uint32_t i = 0; i < news.count; ++i) {
      const int32_t first = news.FirstOf(i);
      const std::string name = NameOf(news, int32_t(i));
      // FirstOf gives the row that a lookup of this row's name finds. If rows 2 and 5 meet under
      // the lookup, FirstOf(5) is 2 and row 5 is reported, unless OLD holds a row of exactly that
      // name.
      if (first == int32_t(i) || oldNames.count(name) != 0) continue;
      Report(Problem::kFoldedName, Shown(newFile.name), Shown(name),
             "entry " + std::to_string(i) + " of NEW's archive is never found: the lookup finds entry " +
                 std::to_string(first) + " " + Shown(NameOf(news, first)) + " first; it is left out");
    }

    for (uint32_t i = 0; i < news.count; ++i) {
      // Leaves out the rows a lookup cannot reach, so each name is handled once, by the row that
      // answers for it.
      if (news.FirstOf(i) != int32_t(i)) continue;
      const std::string entryName = NameOf(news, int32_t(i));
      const Stretch data = EntryData(newPath, news, int32_t(i));
      const int32_t oldRow = olds.Find(entryName);
      if (oldRow < 0) {
        if (data.size == 0) {
          Report(Problem::kEmptyEntry, Shown(newFile.name), Shown(entryName),
                 "the entry is new and empty, and the update adds no entry without content");
          // The false says that the entry must be absent after the update, which the proof can
          // then check.
          expected.entries.push_back({entryName, false, {}});
          continue;
        }
        if (!EntryNameUsable(newFile.name, entryName)) {
          expected.entries.push_back({entryName, false, {}});
          continue;
        }
        // The empty field is the source, which NameSources fills in once all sources can be
        // compared.
        change.entries.push_back({entryName, "", true, int32_t(i), data});
        expected.entries.push_back({entryName, true, data});
        continue;
      }
      const std::string oldName = NameOf(olds, oldRow);
      const Stretch oldData = EntryData(oldPath, olds, oldRow);
      std::string name = entryName;
      // The lookup found OLD's entry under a different spelling. When accepted, the row must use
      // OLD's name, because the update writes to that entry.
      if (oldName != entryName) {
        const bool accepted =
            Report(Problem::kFoldedName, Shown(newFile.name), Shown(entryName),
                   "OLD's archive spells the entry " + Shown(oldName) +
                       "; the update cannot rename it and writes to the entry of the old spelling");
        if (!accepted) {
          expected.entries.push_back({oldName, true, oldData});
          continue;
        }
        name = oldName;
      }
      bool equal = false;
      if (uint32_t error = reader_.Equal(oldData, data, &equal)) {
        failedPath_ = reader_.FailedPath();
        return error;
      }
      // Here too the name is checked only when a row is needed. If it cannot be used, OLD's bytes
      // are what the proof must find.
      if (equal || !EntryNameUsable(newFile.name, name)) {
        expected.entries.push_back({name, true, equal ? data : oldData});
        continue;
      }
      change.entries.push_back({name, "", false, int32_t(i), data});
      expected.entries.push_back({name, true, data});
    }
    // Entries that only OLD has: the update cannot remove them, so they are expected with their
    // old data.
    for (uint32_t i = 0; i < olds.count; ++i) {
      if (olds.FirstOf(i) != int32_t(i)) continue;
      const std::string name = NameOf(olds, int32_t(i));
      if (news.Find(name) >= 0) continue;
      Report(Problem::kDeleted, Shown(newFile.name), Shown(name),
             "NEW's archive no longer has the entry; the update cannot remove it");
      expected.entries.push_back({name, true, EntryData(oldPath, olds, int32_t(i))});
    }

    // Throws away both the changes and the entry expectations; the whole file is expected as OLD
    // has it. An archive without changes skips this test, as no row will name it.
    if (!change.entries.empty() && !RowPathUsable(archive)) {
      // No I row can name the archive: it stays as the player has it.
      ExpectOld(oldFile);
      return 0;
    }
    if (!change.entries.empty()) {
      // Both positions are taken just before the elements are appended, so nothing may be added to
      // either list in between. NameSources reads the two vectors in step.
      pendingEntries_.push_back(diff_.archives.size());
      expectedOf_.push_back(diff_.expected.size());
      diff_.archives.push_back(std::move(change));
    }
    // Recorded even when no entry changed, so that unchanged archives have an expectation as well.
    diff_.expected.push_back(std::move(expected));
    return 0;
  }

  // Asks only what a list field can carry. Characters that Windows refuses in file names are
  // allowed here, as NameSources can give the update file another name.
  bool EntryNameUsable(const std::string& archive, const std::string& entry) {
    if (entry.empty() || HasListBlank(entry)) {
      Report(Problem::kUnlistableName, Shown(archive), Shown(entry),
             entry.empty() ? "the entry has an empty name, which no row can carry"
                           : "the entry's name holds a blank or a tab, which end a field of the list");
      return false;
    }
    return true;
  }

  // Field 2 of the I rows: the update file's name, readable in the list
  // ("archive\entry") where the entry's name can name a file and the row
  // stays within the 255 bytes the updater reads, else short
  // ("archive\#index"). No two sources may meet under the pack's lookup.
  void NameSources() {
    std::set<std::string> used;
    // Starts with the files written whole, whose paths are taken as sources already. Keys are used
    // because two spellings can meet under the pack's lookup.
    for (const FileChange& file : diff_.files) used.insert(archive::PackNameKey(file.path));
    for (size_t a = 0; a < pendingEntries_.size(); ++a) {
      ArchiveChange& archive = diff_.archives[pendingEntries_[a]];
      ExpectedFile& expected = diff_.expected[expectedOf_[a]];
      std::vector<EntryChange> kept;
      for (EntryChange& entry : archive.entries) {
        // For entry img/1.png at index 7 of data\a.hrv the readable form holds '/', which no file
        // name can, so the brief form data\a.hrv\#7 is taken.
        const std::string readable = archive.path + "\\" + entry.entry;
        const std::string brief = archive.path + "\\#" + std::to_string(entry.newIndex);
        std::string source = IsFileSystemName(readable) && RowLength(archive.path, readable, entry.entry) <= kMaxListLine
                                 ? readable
                                 : brief;
        const std::string base = source;
        // A name already in use gets ~2, then ~3 and so on, always added to the base and not to
        // the last try.
        for (int k = 2; used.count(archive::PackNameKey(source)) != 0; ++k) source = base + "~" + std::to_string(k);
        // Measured again, because the suffix or the brief form changes the length that was tested
        // above.
        const size_t length = RowLength(archive.path, source, entry.entry);
        if (length > kMaxListLine) {
          Report(Problem::kLongPath, Shown(archive.path), Shown(entry.entry),
                 "its I row would be " + std::to_string(length) + " bytes long, and the updater reads 255");
          // The expectation was made when the entry was still to be written, so it must be turned
          // back or the proof would look for NEW's bytes.
          for (ExpectedEntry& e : expected.entries) {
            if (e.name == entry.entry) RevertToOld(archive.path, e);
          }
          continue;
        }
        used.insert(archive::PackNameKey(source));
        entry.source = source;
        kept.push_back(std::move(entry));
      }
      archive.entries = std::move(kept);
    }
    // Archives that lost all their entries are removed only after the loop; doing it earlier would
    // shift the positions in pendingEntries_.
    diff_.archives.erase(std::remove_if(diff_.archives.begin(), diff_.archives.end(),
                                        [](const ArchiveChange& a) { return a.entries.empty(); }),
                         diff_.archives.end());
  }

  static size_t RowLength(const std::string& archive, const std::string& source, const std::string& entry) {
    // The letter and three tabs make the 4. Archive a.hrv, source a.hrv\x and entry x give 4 + 5 +
    // 7 + 1 = 17 bytes.
    return 4 + archive.size() + source.size() + entry.size();  // I, three tabs
  }

  // An entry left out after all: the player's archive keeps what it has.
  void RevertToOld(const std::string& archivePath, ExpectedEntry& expected) {
    // Reads OLD's index anew, since the one from the comparison was not kept.
    std::shared_ptr<archive::ParsedIndex> oldIndex;
    std::string damage;
    auto file = old_.byKey.find(FileNameKey(archivePath));
    if (file == old_.byKey.end()) return;
    const std::string oldPath = old_.PathOf(*file->second.front());
    if (!ReadArchiveIndex(oldPath, &oldIndex, &damage)) return;
    const int32_t old = oldIndex->Find(expected.name);
    // An entry that NEW would have added is not in OLD, so it becomes one that must be absent; a
    // changed entry gets its old bytes back.
    expected.present = old >= 0;
    if (old >= 0) expected.content = EntryData(oldPath, *oldIndex, old);
  }

  const VersionInputs& inputs_;
  const Acceptances& accept_;
  VersionDiff& diff_;
  // These hold references and pointers into inputs_, which must stay unchanged during the run.
  Version old_;
  Version new_;
  // Shared by all comparisons, so an archive's file can stay open from one entry to the next.
  StretchReader reader_;
  // ANSI path of the read that failed; Run hands it out together with the error code.
  std::string failedPath_;
  // Positions in diff_.archives, valid only until that list is sorted or shortened.
  std::vector<size_t> pendingEntries_;  // archives with entry changes, before their sources are named
  // For the same place in pendingEntries_, the position in diff_.expected of that archive's
  // expectation.
  std::vector<size_t> expectedOf_;
  std::set<std::string> shapeReported_;  // file-name keys of the names whose kind changed, said once
};

}  // namespace

// The fixed names that make prints in brackets. The switch has no default, so a compiler can warn
// when a new Problem is not handled.
const char* ProblemName(Problem problem) {
  switch (problem) {
    case Problem::kDeleted: return "deleted";
    case Problem::kKindChange: return "archive-in-one-version";
    case Problem::kUnlistableName: return "unlistable-name";
    case Problem::kUnencodableName: return "unencodable-name";
    case Problem::kLongPath: return "long-path";
    case Problem::kNewFolder: return "new-folder";
    case Problem::kFoldedName: return "folded-name";
    case Problem::kEmptyEntry: return "empty-entry";
    case Problem::kOutsideLink: return "outside-link";
    case Problem::kDamagedArchive: return "damaged-archive";
    case Problem::kFolderFileChange: return "folder-file-change";
  }
  return "";
}

// Must agree with Differ::Accepted: a problem that can be accepted needs its option here, and an
// empty text means there is none to suggest.
const char* AcceptingOption(Problem problem) {
  switch (problem) {
    case Problem::kDeleted: return "--ignore-deletions";
    case Problem::kKindChange: return "--replace-whole";
    case Problem::kUnlistableName: return "--skip-unlistable-names";
    case Problem::kUnencodableName: return "--skip-unencodable-names";
    case Problem::kLongPath: return "--skip-long-paths";
    case Problem::kNewFolder: return "--skip-new-folders";
    case Problem::kFoldedName: return "--accept-folded-names";
    case Problem::kEmptyEntry: return "--skip-empty-entries";
    case Problem::kOutsideLink: return "--follow-outside-links";
    case Problem::kDamagedArchive:
    case Problem::kFolderFileChange: return "";
  }
  return "";
}

// On success every row has a name and the data of each row a lookup can reach lies within the
// file, which NameOf and EntryData build on. On failure the index is null and *damage says why, a
// failed read included.
bool ReadArchiveIndex(const std::string& path, std::shared_ptr<archive::ParsedIndex>* index, std::string* damage) {
  index->reset();
  std::shared_ptr<archive::ParsedIndex> read;
  if (uint32_t error = archive::ReadPackIndex(path.c_str(), read)) {
    *damage = "its index cannot be read (" + SystemText(error) + ")";
    return false;
  }
  // Has to come before FirstOf is asked in the loop below.
  read->BuildLookup();
  for (uint32_t i = 0; i < read->count; ++i) {
    const PackEntry& row = read->rows[i];
    if (row.pszName == nullptr) {
      *damage = "the name of entry " + std::to_string(i) + " cannot be read";
      return false;
    }
    // Rows that a lookup never reaches need a name but not valid data, because their data is never
    // taken for a comparison or a row.
    if (read->FirstOf(i) != int32_t(i)) continue;
    if (!archive::LiesInFile(row.dwDataOffset, row.dwDataSize, read->fileLength)) {
      *damage = "the data of entry " + std::to_string(i) + " '" + Host().AnsiToUtf8(row.pszName) +
                "' lies beyond the end of the file";
      return false;
    }
  }
  *index = std::move(read);
  return true;
}

// Only describes where the data lies; nothing is opened until a StretchReader reads it. The row
// must be a valid one of this index.
Stretch EntryData(const std::string& path, const archive::ParsedIndex& index, int32_t row) {
  return {path, index.rows[row].dwDataOffset, index.rows[row].dwDataSize};
}

// A single finding that was not accepted is enough; with no findings the answer is false.
bool VersionDiff::Refused() const {
  return std::any_of(findings.begin(), findings.end(), [](const DiffFinding& f) { return !f.accepted; });
}

size_t VersionDiff::EntryRows() const {
  size_t rows = 0;
  for (const ArchiveChange& archive : archives) rows += archive.entries.size();
  return rows;
}

uint32_t CompareVersions(const VersionInputs& inputs, const Acceptances& accept, VersionDiff* diff,
                         std::string* failedPath) {
  *diff = VersionDiff{};
  return Differ(inputs, accept, diff).Run(failedPath);
}

}  // namespace mirelune::bundle
