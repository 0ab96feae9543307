#include "apps/mirelune-bundle/bundle_proof.h"

#include <map>
#include <set>

#include "apps/mirelune-bundle/bundle_names.h"
#include "apps/mirelune-bundle/install_tree.h"
#include "apps/shared/shown_text.h"
#include "host/host_services.h"
#include "engine/messages.h"
#include "host/win32_constants.h"

namespace mirelune::bundle {

namespace {

std::string Shown(std::string_view ansi) { return program::EscapeControlCharacters(Host().AnsiToUtf8(ansi)); }

// The files that the bundle's rows write, by their names in the player's
// install. A run opens nothing else for writing but the install log.
std::set<std::string> RowTargets(const VersionDiff& diff) {
  std::set<std::string> targets;
  for (const FileChange& file : diff.files) targets.insert(file.path);
  for (const ArchiveChange& archive : diff.archives) targets.insert(archive.path);
  return targets;
}

bool IsSetupLog(const std::string& name) { return FileNameKey(name) == "setup.log"; }

// The part of the player's install that the bundle works on: OLD's files
// that its rows write and the install log, in the folders that hold them or
// that the new files go into (OLD has those, empty or not), and whatever OLD
// has in a row's way: a file where a row needs a folder, a folder where a
// row writes a file. Files that no row names are left out: the run cannot
// change them, and one that it wrote all the same would appear in the copy
// and be found. The names copied go to *copiedNames.
uint32_t CopyTree(const std::string& from, const InstallTree& tree,
                  const std::set<std::string>& targets, const std::string& to, std::set<std::string>* copiedNames,
                  std::string* failed) {
  std::map<std::string, const TreeFile*> byKey;
  std::set<const TreeFile*> copied;
  for (const TreeFile& file : tree.files) {
    byKey.emplace(FileNameKey(file.name), &file);
    if (targets.count(file.name) != 0 || IsSetupLog(file.name)) copied.insert(&file);
  }
  std::set<std::string> folders;
  for (const std::string& target : targets) {
    for (std::string& folder : ParentFolders(target)) {
      auto file = byKey.find(FileNameKey(folder));
      if (file != byKey.end()) {
        copied.insert(file->second);
        break;
      }
      folders.insert(std::move(folder));
    }
    if (byKey.count(FileNameKey(target)) == 0 && FolderExists(from, target)) folders.insert(target);
  }
  for (const TreeFile* file : copied) {
    for (std::string& folder : ParentFolders(file->name)) folders.insert(std::move(folder));
  }
  // In byte order every folder comes after the folders that hold it.
  for (const std::string& folder : folders) {
    // The same folder may come spelled two ways (OLD's files, NEW's rows).
    if (!Host().CreateDirectoryA((to + folder).c_str()) && Host().GetLastError() != win32::kErrorAlreadyExists) {
      *failed = to + folder;
      return Host().GetLastError();
    }
  }
  for (const TreeFile* file : copied) {
    if (!Host().CopyFileA((from + file->name).c_str(), (to + file->name).c_str(), true)) {
      *failed = to + file->name;
      return Host().GetLastError();
    }
    copiedNames->insert(file->name);
  }
  return 0;
}

class Checker {
 public:
  Checker(const std::string& root, const VersionInputs& versions, const std::set<std::string>& targets,
          ProofReport* report)
      : root_(root), versions_(versions), targets_(targets), report_(*report) {}

  // Compares the files at root with those the rows should have left there;
  // the sizes of what it found go to *sizes.
  void Check(const std::vector<ExpectedFile>& expected, std::map<std::string, uint64_t>* sizes) {
    InstallTree tree;
    std::string failed;
    if (uint32_t error = ListInstallTree(root_, &tree, &failed)) {
      Differ("the updated install cannot be listed (error " + std::to_string(error) + " at " + Shown(failed) + ")");
      return;
    }
    std::map<std::string, const TreeFile*> found;
    for (const TreeFile& file : tree.files) {
      if (IsSetupLog(file.name)) continue;  // the install's own log
      found[file.name] = &file;
      (*sizes)[file.name] = file.size;
    }
    for (const ExpectedFile& file : expected) {
      if (targets_.count(file.name) == 0) continue;
      auto at = found.find(file.name);
      if (at == found.end()) {
        Differ(Shown(file.name) + ": missing");
        continue;
      }
      const Stretch whole{root_ + file.name, 0, at->second->size};
      found.erase(at);
      ++report_.filesChecked;
      if (file.byLookup) {
        CheckArchive(file, whole.path);
        continue;
      }
      bool equal = false;
      if (uint32_t error = reader_.Equal(whole, file.content, &equal)) {
        Differ(Shown(file.name) + ": cannot be compared (error " + std::to_string(error) + ")");
      } else if (!equal) {
        Differ(Shown(file.name) + ": its bytes are not " + Origin(file.content));
      }
    }
    for (const auto& [name, file] : found) Differ(Shown(name) + ": a file that should not be there");
    reader_.CloseAll();
  }

 private:
  void Differ(std::string text) { report_.differences.push_back(std::move(text)); }

  std::string Origin(const Stretch& content) const {
    return content.path.compare(0, versions_.newRoot.size(), versions_.newRoot) == 0 ? "NEW's"
                                                                                      : "the player's (OLD's)";
  }

  void CheckArchive(const ExpectedFile& file, const std::string& path) {
    std::shared_ptr<archive::ParsedIndex> index;
    std::string damage;
    if (!ReadArchiveIndex(path, &index, &damage)) {
      Differ(Shown(file.name) + ": the updated archive is damaged: " + damage);
      return;
    }
    size_t present = 0;
    for (const ExpectedEntry& entry : file.entries) {
      ++report_.entriesChecked;
      const int32_t got = index->Find(entry.name);
      const std::string where = Shown(file.name) + ", entry " + Shown(entry.name) + ": ";
      if (!entry.present) {
        if (got >= 0) Differ(where + "the lookup finds an entry that should not be there");
        continue;
      }
      ++present;
      if (got < 0) {
        Differ(where + "the lookup finds nothing");
        continue;
      }
      bool equal = false;
      if (uint32_t error = reader_.Equal(EntryData(path, *index, got), entry.content, &equal)) {
        Differ(where + "cannot be compared (error " + std::to_string(error) + ")");
      } else if (!equal) {
        Differ(where + "the lookup gives other bytes than " + Origin(entry.content));
      }
    }
    size_t reachable = 0;
    for (uint32_t i = 0; i < index->count; ++i) reachable += index->FirstOf(i) == int32_t(i) ? 1 : 0;
    if (reachable != present) {
      Differ(Shown(file.name) + ": the lookups find " + std::to_string(reachable) + " names, where " +
             std::to_string(present) + " were expected");
    }
  }

  const std::string& root_;
  const VersionInputs& versions_;
  const std::set<std::string>& targets_;
  ProofReport& report_;
  StretchReader reader_;
};

bool IsCompletedWith(const RunOutcome& run, const char* text) {
  return run.completed && !run.boxes.empty() && run.boxes.back().caption == messages::kFinishedCaption &&
         run.boxes.back().text == text;
}

void DescribeRun(const RunOutcome& run, const char* which, ProofReport* report) {
  for (const RunBox& box : run.boxes) {
    if (box.caption == messages::kFinishedCaption) continue;
    report->differences.push_back(std::string(which) + " run: \"" + box.caption + "\": " + box.text);
  }
}

}  // namespace

uint64_t ProofScratchBytes(const VersionInputs& versions, const VersionDiff& diff) {
  constexpr uint64_t kPage = 4096;
  constexpr uint64_t kIndexRecord = 20;
  constexpr uint64_t kLogLine = 512;  // "F", a tab, a destination of at most 255 bytes, CR LF
  const std::set<std::string> targets = RowTargets(diff);
  uint64_t bytes = 0;
  std::set<std::string> folders;
  for (const TreeFile& file : versions.oldTree.files) {
    if (targets.count(file.name) == 0 && !IsSetupLog(file.name)) continue;
    bytes += file.size + kPage;
    for (std::string& folder : ParentFolders(file.name)) folders.insert(std::move(folder));
  }
  for (const FileChange& file : diff.files) {
    bytes += file.content.size + kPage + kLogLine;
    for (std::string& folder : ParentFolders(file.path)) folders.insert(std::move(folder));
  }
  for (const ArchiveChange& archive : diff.archives) {
    uint64_t records = archive.oldRecords;
    for (const EntryChange& entry : archive.entries) {
      bytes += entry.content.size;
      if (entry.added) bytes += entry.entry.size() + 1 + ++records * kIndexRecord;
    }
  }
  return bytes + folders.size() * kPage;
}

ProofReport ProveBundle(const std::string& bundleUtf8, const std::string& scratchRoot, const std::string& folderText,
                        const VersionInputs& versions, const VersionDiff& diff) {
  ProofReport report;
  // What the checks look at: every file of OLD that the proof put in the
  // copy, and every file that a row writes.
  std::set<std::string> targets = RowTargets(diff);
  std::set<std::string> copied;
  if (uint32_t error =
          CopyTree(versions.oldRoot, versions.oldTree, targets, scratchRoot, &copied, &report.errorPath)) {
    report.error = error;
    return report;
  }
  targets.insert(copied.begin(), copied.end());

  report.first = RunUpdateInProcess(bundleUtf8, folderText);
  if (!IsCompletedWith(report.first, messages::kFinishedWithChanges)) {
    DescribeRun(report.first, "the first", &report);
    if (report.differences.empty()) report.differences.push_back("the first run did not complete");
    return report;
  }
  Checker checker(scratchRoot, versions, targets, &report);
  std::map<std::string, uint64_t> sizesAfterFirst;
  checker.Check(diff.expected, &sizesAfterFirst);
  if (!report.differences.empty()) return report;

  report.second = RunUpdateInProcess(bundleUtf8, folderText);
  if (!IsCompletedWith(report.second, messages::kFinishedUpToDate) || report.second.changes != 0) {
    DescribeRun(report.second, "the second", &report);
    report.differences.push_back("the second run wrote " + std::to_string(report.second.changes) +
                                 " files or entries and closed with \"" + report.second.FinalText() +
                                 "\", not with \"" + messages::kFinishedUpToDate + "\"");
    return report;
  }
  std::map<std::string, uint64_t> sizesAfterSecond;
  const size_t files = report.filesChecked;
  const size_t entries = report.entriesChecked;
  checker.Check(diff.expected, &sizesAfterSecond);
  report.filesChecked = files;
  report.entriesChecked = entries;
  if (sizesAfterSecond != sizesAfterFirst) {
    report.differences.push_back("the second run changed the size of a file");
  }
  report.passed = report.differences.empty();
  return report;
}

}  // namespace mirelune::bundle
