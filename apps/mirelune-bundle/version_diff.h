#pragma once
// What it takes to bring one version of the game to another, in the terms of
// UpDate.lst: loose files to create (C) or replace (R), archive entries to add
// or redirect (I), and everything the list cannot express, file by file. Also
// what the updated install must then hold, for the proof.
//
// Files are matched as the file system finds them (ASCII letters folded),
// archive entries as the game's lookup finds them (first match, every byte in
// 'A'..'Z' folded). "Setup.log" at the top is the install's own log and never
// compared.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/mirelune-bundle/install_tree.h"
#include "apps/mirelune-bundle/stretch_reader.h"
#include "archive/parsed_index.h"

namespace mirelune::bundle {

// What make may leave out of, or change about, a bundle when the publisher
// says so; without the option each of these refuses the bundle.
struct Acceptances {
  bool ignoreDeletions = false;       // files and entries NEW no longer has stay with the player
  bool replaceWhole = false;          // a file that is an archive in one version only: an R row of the whole file
  bool skipUnlistableNames = false;   // names a row cannot hold (blanks, tabs, empty, characters Windows forbids)
  bool skipUnencodableNames = false;  // names without a Shift-JIS form
  bool skipLongPaths = false;         // paths longer than the updater takes, rows longer than it reads
  bool skipNewFolders = false;        // files in folders OLD does not have (the updater makes none)
  bool acceptFoldedNames = false;     // names the lookups take for another: written under the name found
  bool skipEmptyEntries = false;      // new entries without content (the update adds none)
  bool followOutsideLinks = false;    // links in NEW to files or folders outside it: their targets taken in
};

enum class Problem {
  kDeleted,          // a file or entry of OLD that NEW does not have
  kKindChange,       // an archive in one version, a plain file in the other
  kUnlistableName,   // a name a row cannot hold
  kUnencodableName,  // a name without a Shift-JIS form
  kLongPath,         // a path or row longer than the updater takes
  kNewFolder,        // a new file in a folder OLD does not have
  kFoldedName,       // a name that a lookup takes for another one
  kEmptyEntry,       // a new, empty archive entry: an insertion of nothing adds nothing
  kOutsideLink,      // a link in NEW to a file or folder outside NEW
  kFolderFileChange, // a folder in one version is a file in the other (never accepted: rows neither make nor remove folders)
  kDamagedArchive,   // an archive whose index or entries cannot be read (never accepted)
};

const char* ProblemName(Problem problem);
// The option that accepts it; empty for damage.
const char* AcceptingOption(Problem problem);

struct DiffFinding {
  Problem problem = Problem::kDeleted;
  std::string file;    // UTF-8, relative
  std::string entry;   // UTF-8; empty for a file
  std::string detail;  // UTF-8
  bool accepted = false;
};

// Something make does that the publisher may not expect, said but not refused.
struct DiffWarning {
  std::string file;    // UTF-8, relative
  std::string detail;  // UTF-8
};

struct FileChange {
  char letter = 'C';  // C: new in NEW; R: changed, or replaced whole
  std::string path;   // field 1: NEW's name for a new file, the player's (OLD's) for a changed one
  Stretch content;    // NEW's file
};

struct EntryChange {
  std::string entry;   // field 3: NEW's name for a new entry, OLD's for a changed one
  std::string source;  // field 2: the name of the update file (pack entry, or loose file in the bundle)
  bool added = false;
  int32_t newIndex = 0;
  Stretch content;  // the entry's data in NEW's archive
};

struct ArchiveChange {
  std::string path;                   // field 1: the player's (OLD's) name of the archive
  std::vector<EntryChange> entries;   // NEW's index order
  // Records in OLD's index: every added entry appends a whole new index one
  // record longer, which is what an archive grows by beyond its contents.
  uint64_t oldRecords = 0;
};

// What the updated install must hold: every file by its exact name, either
// with the given bytes or, for an archive whose entries were compared, with
// lookups that give the given bytes.
struct ExpectedEntry {
  std::string name;
  bool present = true;  // false: no lookup of the name may find anything
  Stretch content;
};

struct ExpectedFile {
  std::string name;
  Stretch content;  // whole file, unless byLookup
  bool byLookup = false;
  std::vector<ExpectedEntry> entries;  // byLookup: one for every name a lookup must find
};

struct VersionDiff {
  std::vector<FileChange> files;        // byte order of path
  std::vector<ArchiveChange> archives;  // byte order of path
  std::vector<DiffFinding> findings;
  std::vector<DiffWarning> warnings;
  std::vector<ExpectedFile> expected;   // byte order of name

  bool Refused() const;  // a finding that no option accepted
  bool Empty() const { return files.empty() && archives.empty(); }
  size_t EntryRows() const;
};

struct VersionInputs {
  std::string oldRoot;  // ANSI, ending with a separator
  std::string newRoot;
  InstallTree oldTree;
  InstallTree newTree;
};

// Reads the archive at path (ANSI) as the update reads it, with its lookup
// built. False with *damage (UTF-8) when the update could not serve its
// entries: the index cannot be read, a name cannot be read, or an entry that
// the lookup reaches has data outside the file. An entry that no lookup
// reaches is never read, so its data may lie anywhere.
bool ReadArchiveIndex(const std::string& path, std::shared_ptr<archive::ParsedIndex>* index, std::string* damage);

// The data of row `row` of the index of the archive at path.
Stretch EntryData(const std::string& path, const archive::ParsedIndex& index, int32_t row);

// 0, or the code of a read that failed with *failedPath (ANSI) naming the file.
uint32_t CompareVersions(const VersionInputs& inputs, const Acceptances& accept, VersionDiff* diff,
                         std::string* failedPath);

}  // namespace mirelune::bundle
