/*
 * Runs make from start to end: resolve the folders, list both versions, compare them, lay the
 * bundle out, write it to a work folder, prove it there, check that OLD and NEW have not changed,
 * and commit. RunMake builds a Maker and calls Run, whose steps share the paths and listings in
 * the Maker's members, so they must keep their order. A step that fails prints its reason through
 * Fail, and its exit code ends the run. Until Commit succeeds nothing has the name OUT, so an
 * earlier return leaves no half-made bundle there.
 */
#include "apps/mirelune-bundle/make_command.h"

#include <map>
#include <string>
#include <tuple>

#include "apps/mirelune-bundle/bundle_layout.h"
#include "apps/mirelune-bundle/bundle_names.h"
#include "apps/mirelune-bundle/bundle_proof.h"
#include "apps/mirelune-bundle/bundle_writer.h"
#include "apps/mirelune-bundle/exit_codes.h"
#include "apps/mirelune-bundle/install_tree.h"
#include "apps/mirelune-bundle/version_diff.h"
#include "apps/mirelune-bundle/work_folder.h"
#include "apps/shared/system_text.h"
#include "apps/shared/shown_text.h"
#include "archive/relative_path.h"
#include "host/host_services.h"
#include "engine/messages.h"
#include "engine/update_list.h"
#include "host/console.h"
#include "host/file_tree.h"
#include "host/scratch_folder.h"
#include "host/shift_jis_bytes.h"
#include "host/tool_files.h"

#ifndef MIRELUNE_VERSION
#error "MIRELUNE_VERSION comes from the build"
#endif

namespace mirelune::bundle {

namespace {

using program::SystemText;
// Paths are kept in ANSI and printed as UTF-8; escaping after the conversion keeps a control
// character in a file name from breaking up the output's lines.
std::string Shown(std::string_view ansi) { return program::EscapeControlCharacters(Host().AnsiToUtf8(ansi)); }


// Groups digits in threes for the messages: 1234567 gets a comma at 4, then at 1, and becomes
// 1,234,567.
std::string Count(uint64_t n) {
  std::string digits = std::to_string(n);
  // Going from right to left keeps the positions still to come valid, since an insertion shifts
  // only the digits after it. The index is signed because it runs below zero, and i > 0 keeps 123
  // from getting a leading comma.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

// The state of a single make run. It is used as a temporary by RunMake and keeps references to its
// arguments.
class Maker {
 public:
  Maker(const MakeOptions& options, const OutputSink& out, const ProofScratchMaker& scratch)
      : options_(options), out_(out), scratch_(scratch) {}

  // Returns the exit code. ResolvePaths fills the roots that ListVersions reads, and the listings
  // serve both the comparison and the later CheckUnchanged.
  int Run() {
    if (int code = ResolvePaths(); code != kExitOk) return code;
    if (int code = ListVersions(); code != kExitOk) return code;

    VersionDiff diff;
    std::string failed;
    // A nonzero code here means a file could not be read. Differences that the list cannot express
    // are no error at this point; they come back as findings in diff.
    if (uint32_t error = CompareVersions(versions_, options_.accept, &diff, &failed)) {
      return Fail(kExitSetup, Shown(failed) + " cannot be read (" + SystemText(error) + "); nothing was written");
    }
    // Printed before the refusal below, whose text points to the findings above it.
    ReportFindings(diff);
    if (diff.Refused()) {
      size_t refused = 0;
      // Accepted findings do not count: three findings with one accepted are reported as 2
      // differences.
      for (const DiffFinding& finding : diff.findings) refused += finding.accepted ? 0 : 1;
      return Fail(kExitRefused, Count(refused) + (refused == 1 ? " difference" : " differences") +
                                    " that the list cannot express (see above); nothing was written");
    }
    // Refused was tested first, so findings that remain here were all accepted; the message
    // mentions them because they explain why two differing folders leave nothing to write.
    if (diff.Empty()) {
      return Fail(kExitRefused, "OLD and NEW hold the same files" +
                                    std::string(diff.findings.empty() ? "" : " apart from what was accepted above") +
                                    " (Setup.log is not compared): an empty bundle is not made; nothing was written");
    }

    BundleLayout layout;
    std::string problem;
    // With --loose no pack name is passed on, and Summarise later prints the pack line only for a
    // layout that has one.
    if (!LayOutBundle(diff, options_.loose ? std::string() : packName_, &layout, &problem)) {
      return Fail(kExitRefused, problem + "; nothing was written");
    }

    // From here to Commit a return leaves OUT unmade, which the failure messages below rely on
    // when they say that it was not written.
    WorkFolder work;
    if (uint32_t error = work.Create(out_path_)) {
      return Fail(kExitSetup, "a work folder beside " + options_.outFolder + " cannot be made (" + SystemText(error) +
                                  "); nothing was written");
    }
    WrittenBundle written;
    if (uint32_t error =
            WriteBundle(work.BundleRoot(), layout, ListBytes(layout, MIRELUNE_VERSION), updater_, &written, &failed)) {
      return Fail(kExitSetup, "writing the bundle failed at " + Shown(failed) + " (" + SystemText(error) +
                                  "); " + options_.outFolder + " was not written");
    }
    // The figures come before the proof, so they are on the screen even when the proof fails.
    Summarise(diff, layout, written);

    if (options_.noProof) {
      Line("Proof: skipped (--no-proof)");
    } else if (int code = Prove(work, diff); code != kExitOk) {
      return code;
    }
    // Runs with or without the proof, and after it, because the proof reads OLD and NEW once more
    // and a change during that time counts too.
    if (int code = CheckUnchanged(); code != kExitOk) return code;
    // Must stay the last step that can fail: once it succeeds OUT exists, and no failure message
    // could still say otherwise.
    if (uint32_t error = work.Commit()) {
      return Fail(kExitSetup, "the bundle cannot be moved to " + options_.outFolder + " (" + SystemText(error) +
                                  "); it was not written");
    }
    Line("Wrote " + options_.outFolder);
    return kExitOk;
  }

 private:
  void Line(const std::string& text) { out_(false, text + "\n"); }
  // Prints to the error stream and gives the code back, so a caller can report and return in one
  // statement.
  int Fail(int code, const std::string& text) {
    out_(true, "mirelune-bundle make: " + text + "\n");
    return code;
  }

  // A folder argument as a host path (ANSI, absolute); separator added when asked.
  bool HostPath(const std::string& argument, const char* what, bool withSeparator, std::string* path) {
    // Converts the argument and reports a failure itself, so callers need only return kExitSetup
    // on false.
    console::FolderArgument folder = console::FolderTextFromArgument(argument);
    if (!folder.error.empty()) {
      Fail(kExitSetup, std::string(what) + ": " + folder.error);
      return false;
    }
    *path = folder.ansi;
    while (path->size() > 1 && (path->back() == '\\' || path->back() == '/')) path->pop_back();
    // Closing separators were stripped above, so one is added in the argument's own style. Roots
    // that end this way can be joined to a listed name by plain concatenation.
    if (withSeparator) *path += folder.windowsStyle ? "\\" : "/";
    return true;
  }

  // Fills the path members and refuses folders that cannot work together, before anything is
  // listed or written.
  int ResolvePaths() {
    // The chain stops at the first bad argument, which HostPath has already reported.
    if (!HostPath(options_.oldFolder, "OLD", true, &versions_.oldRoot) ||
        !HostPath(options_.newFolder, "NEW", true, &versions_.newRoot) ||
        !HostPath(options_.outFolder, "OUT", false, &out_path_)) {
      return kExitSetup;
    }
    for (auto [argument, root, what] : {std::tuple{&options_.oldFolder, &versions_.oldRoot, "OLD"},
                                        std::tuple{&options_.newFolder, &versions_.newRoot, "NEW"}}) {
      // Inspected without the separator, which Windows refuses after a file's name.
      switch (console::InspectFolder(root->substr(0, root->size() - 1))) {
        case console::FolderState::kFolder: break;
        case console::FolderState::kMissing: return Fail(kExitSetup, std::string(what) + " " + *argument + " does not exist");
        case console::FolderState::kNotFolder: return Fail(kExitSetup, std::string(what) + " " + *argument + " is not a folder");
      }
    }
    // Both tests must agree that the name is free: one that InspectFolder calls missing is still
    // refused when NameIsTaken finds it in use.
    if (console::InspectFolder(out_path_) != console::FolderState::kMissing || platform::NameIsTaken(out_path_)) {
      return Fail(kExitSetup, "OUT " + options_.outFolder + " already exists; make writes a new bundle folder");
    }
    // The added separator lets OUT be compared with the roots, which end in one. Without it a
    // prefix test could take game2 for something inside game.
    const std::string outKey = FileNameKey(out_path_) + "/";
    for (const std::string* root : {&versions_.oldRoot, &versions_.newRoot}) {
      std::string key = FileNameKey(*root);
      for (char& c : key) c = c == '\\' ? '/' : c;
      std::string out = outKey;
      for (char& c : out) c = c == '\\' ? '/' : c;
      // OUT lies inside a root when the root's key is a prefix of its own: game/ is one of
      // game/patch/ but not of game2/patch/. Both keys use '/' by now, so the style of the
      // arguments does not matter.
      if (out.compare(0, key.size(), key) == 0) {
        return Fail(kExitSetup, "OUT " + options_.outFolder + " lies inside " +
                                    (root == &versions_.oldRoot ? "OLD" : "NEW") + "; put the bundle elsewhere");
      }
    }
    // One version inside the other: each would list the other's files as
    // its own, and the difference would read as files added or deleted.
    std::string oldKey = FileNameKey(versions_.oldRoot);
    std::string newKey = FileNameKey(versions_.newRoot);
    for (std::string* key : {&oldKey, &newKey}) {
      for (char& c : *key) c = c == '\\' ? '/' : c;
    }
    // Equal keys pass, since one folder given twice is no nesting. For others a prefix either way
    // means that one folder holds the other.
    if (oldKey != newKey && (newKey.compare(0, oldKey.size(), oldKey) == 0 || oldKey.compare(0, newKey.size(), newKey) == 0)) {
      // Where one key is a prefix of the other, the longer one belongs to the inner folder.
      const bool newInOld = newKey.size() > oldKey.size();
      return Fail(kExitSetup, std::string(newInOld ? "NEW " + options_.newFolder + " lies inside OLD " + options_.oldFolder
                                                   : "OLD " + options_.oldFolder + " lies inside NEW " + options_.newFolder) +
                                  "; give two folders side by side");
    }
    if (options_.updater) {
      if (!HostPath(*options_.updater, "--updater", false, &updater_)) return kExitSetup;
      // kNotFolder is the wanted answer here: something exists under that name and it is not a
      // folder.
      if (console::InspectFolder(updater_) != console::FolderState::kNotFolder) {
        return Fail(kExitSetup, "--updater " + *options_.updater + " is not a file");
      }
    }
    if (!options_.loose) {
      std::optional<std::string> name = platform::ShiftJisFromUtf8(options_.pack);
      // "patch/v2.hrv" as a shell gives it: the list separates folders with '\'.
      if (name) {
        for (size_t i = 0; i < name->size(); ++i) {
          // A lead byte takes its second byte with it, so only a separator standing as its own
          // character is turned.
          if (shift_jis::IsLeadByte(static_cast<unsigned char>((*name)[i]))) ++i;
          else if ((*name)[i] == '/') (*name)[i] = '\\';
        }
      }
      // The first test that hits gives the reason, and the order matters: a missing name must be
      // caught before the later tests dereference it. The length limit leaves two bytes of the
      // longest list line for what stands beside the name. The last test compares by file-name
      // key, so another spelling of the list's or the updater's name is refused too.
      const std::string_view reason = !name                                            ? "has no Shift-JIS form"
                                      : name->empty() || HasListBlank(*name)           ? "is empty or holds a blank"
                                      : !archive::CheckRelativePath(*name).StaysInside() ? "does not stay in the bundle folder"
                                      : name->size() > kMaxListLine - 2                ? "is too long for a row"
                                      : FileNameKey(*name) == FileNameKey(kUpdateListFileName) ||
                                                FileNameKey(*name) == FileNameKey(kUpdaterFileName)
                                          ? "is taken by the bundle's own files"
                                          : "";
      if (!reason.empty()) return Fail(kExitSetup, "--pack " + options_.pack + " " + std::string(reason));
      packName_ = *name;
    }
    return kExitOk;
  }

  // Takes the listings on which the whole run is based. CheckUnchanged compares the folders with
  // them again at the end.
  int ListVersions() {
    for (auto [root, tree, what] : {std::tuple{&versions_.oldRoot, &versions_.oldTree, "OLD"},
                                    std::tuple{&versions_.newRoot, &versions_.newTree, "NEW"}}) {
      std::string failed;
      // Links out of NEW would take files from elsewhere into the bundle:
      // followed only when accepted. OLD is read for comparison only.
      const bool followOutside = tree == &versions_.oldTree || options_.accept.followOutsideLinks;
      if (uint32_t error = ListInstallTree(*root, tree, &failed, followOutside)) {
        return Fail(kExitSetup, std::string(what) + ": " + Shown(*root + failed) + " cannot be read (" +
                                    SystemText(error) + "); nothing was written");
      }
      Line(std::string(what) + ": " + Shown(*root) + " (" + Count(tree->files.size()) + " files)");
    }
    return kExitOk;
  }

  // Every file of OLD and NEW as it was listed, once everything has been
  // read from them: a file that changed meanwhile may have given the bundle
  // (or its proof) bytes that are neither the old nor the new ones.
  int CheckUnchanged() {
    for (auto [root, tree, what] : {std::tuple{&versions_.oldRoot, &versions_.oldTree, "OLD"},
                                    std::tuple{&versions_.newRoot, &versions_.newTree, "NEW"}}) {
      InstallTree now;
      std::string failed;
      // Must be the same choice as in ListVersions; otherwise files behind outside links would
      // seem to have appeared or vanished.
      const bool followOutside = tree == &versions_.oldTree || options_.accept.followOutsideLinks;
      if (uint32_t error = ListInstallTree(*root, &now, &failed, followOutside)) {
        return Fail(kExitSetup, std::string(what) + ": " + Shown(*root + failed) + " cannot be read (" +
                                    SystemText(error) + "); " + options_.outFolder + " was not written");
      }
      // Holds pointers into now.files, so now must stay alive and unchanged while the map is used.
      std::map<std::string, const TreeFile*> found;
      for (const TreeFile& file : now.files) found.emplace(file.name, &file);
      std::string changed;
      for (const TreeFile& file : tree->files) {
        if (FileNameKey(file.name) == "setup.log") continue;  // never compared
        auto at = found.find(file.name);
        // Size and modification time decide; the contents are not read again. A file that has gone
        // counts as changed.
        if (at == found.end() || at->second->size != file.size || at->second->modified != file.modified) {
          changed = file.name;
          break;
        }
        // Taking out what matched leaves the files that were not there at the first listing.
        found.erase(at);
      }
      for (const auto& [name, file] : found) {
        // Setup.log needs its own test here, because the loop above skips it without erasing it.
        // The first new file in name order is reported, unless a changed one was found already.
        if (changed.empty() && FileNameKey(name) != "setup.log") changed = name;
      }
      if (!changed.empty()) {
        return Fail(kExitSetup, std::string(what) + ": " + Shown(changed) +
                                    " changed while make read it (it is not as the listing found it); " +
                                    options_.outFolder + " was not written");
      }
    }
    return kExitOk;
  }

  // Accepted findings go to normal output as a record of what was waived; warnings and refused
  // findings go to the error stream. Warnings do not stop the run.
  void ReportFindings(const VersionDiff& diff) {
    for (const DiffWarning& warning : diff.warnings) {
      out_(true, "  warning: " + warning.file + ": " + warning.detail + "\n");
    }
    for (const DiffFinding& finding : diff.findings) {
      std::string where = finding.file + (finding.entry.empty() ? "" : ", entry " + finding.entry);
      std::string option = AcceptingOption(finding.problem);
      if (finding.accepted) {
        Line("  accepted (" + option + "): " + where + ": " + finding.detail);
      } else {
        // Problems that no option can accept have an empty option, and the hint at the end is then
        // left out.
        out_(true, "  refused [" + std::string(ProblemName(finding.problem)) + "]: " + where + ": " + finding.detail +
                       (option.empty() ? "" : " (" + option + " accepts it)") + "\n");
      }
    }
  }

  // Counts from the diff what the rows will do, and takes the byte counts from what was actually
  // written.
  void Summarise(const VersionDiff& diff, const BundleLayout& layout, const WrittenBundle& written) {
    size_t copies = 0;
    size_t replaces = 0;
    // The conditional picks the counter itself, so a single += serves both. The comparison makes
    // only C and R changes here, so what is not C is an R.
    for (const FileChange& file : diff.files) (file.letter == 'C' ? copies : replaces) += 1;
    size_t added = 0;
    for (const ArchiveChange& archive : diff.archives) {
      for (const EntryChange& entry : archive.entries) added += entry.added ? 1 : 0;
    }
    // Changed entries are the remainder: 12 entry rows with 5 added print as 12 I (5 added, 7
    // changed entries).
    Line("Rows: " + Count(copies) + " C (new files), " + Count(replaces) + " R (changed files), " +
         Count(diff.EntryRows()) + " I (" + Count(added) + " added, " + Count(diff.EntryRows() - added) +
         " changed entries) in " + Count(diff.archives.size()) + (diff.archives.size() == 1 ? " archive" : " archives"));
    if (!layout.packName.empty()) {
      Line("Pack: " + Shown(layout.packName) + ", " + Count(layout.packed.size()) + " update files, " +
           Count(written.packBytes) + " bytes");
    }
    if (!layout.loose.empty()) {
      Line("Loose update files: " + Count(layout.loose.size()) + ", " + Count(written.looseBytes) + " bytes");
    }
    if (written.updaterBytes > 0) Line("Updater: " + std::string(kUpdaterFileName) + " copied in");
  }

  // Applies the bundle to a copy of OLD and returns kExitOk only when the result holds what the
  // diff expects of NEW.
  int Prove(WorkFolder& work, const VersionDiff& diff) {
    // Removing the copy once the runs have rewritten it can cost more than
    // the whole proof on a disk (see host/scratch_folder.h), so it goes
    // to a memory-backed place when there is room. The folder text must stay
    // as short as the default install folder: the rows were measured by it.
    const uint64_t bytes = ProofScratchBytes(versions_, diff);
    // A folder from scratch_ is handed over to work, so RemoveProofRoot below serves for both
    // places. When scratch_ gives none, the copy is made in a folder that work creates itself.
    if (std::optional<std::string> elsewhere = scratch_(bytes, kDefaultInstallFolder.size())) {
      work.AdoptProofRoot(*elsewhere);
    } else if (uint32_t error = work.CreateProofRoot()) {
      return Fail(kExitSetup, "the proof's folder cannot be made (" + SystemText(error) + "); " + options_.outFolder +
                                  " was not written");
    }
    std::string bundle = work.BundleRoot();
    bundle.pop_back();
    ProofReport report =
        ProveBundle(Host().AnsiToUtf8(bundle), work.ProofRoot(), work.ProofFolderText(), versions_, diff);
    // Removed before the report is judged, so that the failure returns below need no clean-up of
    // their own.
    work.RemoveProofRoot();
    // An error means the proof could not be carried out and gives the setup code; a proof that ran
    // and found differences gives the refusal code further down.
    if (report.error != 0) {
      return Fail(kExitSetup, "the proof could not copy OLD (" + SystemText(report.error) + " at " +
                                  Shown(report.errorPath) + "); " + options_.outFolder + " was not written");
    }
    if (!report.passed) {
      out_(true, "Proof: FAILED. Applied to a copy of OLD, the bundle does not give NEW:\n");
      constexpr size_t kShown = 30;
      // Long lists are cut: of 45 differences 30 are printed, followed by a line for the 15 more.
      for (size_t i = 0; i < report.differences.size() && i < kShown; ++i) out_(true, "  " + report.differences[i] + "\n");
      if (report.differences.size() > kShown) {
        out_(true, "  ... and " + Count(report.differences.size() - kShown) + " more\n");
      }
      return Fail(kExitRefused, "the proof failed; " + options_.outFolder + " was not written");
    }
    Line("Proof: passed. The updater's run, applied to a copy of OLD's files that the rows write, wrote " +
         Count(report.first.changes) + " files and entries; then those " + Count(report.filesChecked) +
         " files held NEW's bytes (" + Count(report.entriesChecked) +
         " archive entries compared by lookup), and a second run changed nothing (\"" +
         messages::kFinishedUpToDate + "\")");
    return kExitOk;
  }

  // These three refer to the caller's objects, which must outlive the Maker.
  const MakeOptions& options_;
  const OutputSink& out_;
  const ProofScratchMaker& scratch_;
  // Both roots end in a separator. The trees are filled by ListVersions, and the diff is made from
  // them.
  VersionInputs versions_;
  // OUT as an ANSI path without a closing separator; messages print options_.outFolder, the text
  // as it was given.
  std::string out_path_;
  // Stays empty without --updater.
  std::string updater_;
  // Shift-JIS with '\' between folders; set only after all checks passed, and left empty with
  // --loose.
  std::string packName_;
};

}  // namespace

int RunMake(const MakeOptions& options, const OutputSink& out, const ProofScratchMaker& scratch) {
  // The temporary lives until Run has returned, so the references it holds stay valid throughout.
  return Maker(options, out, scratch).Run();
}

// Uses the platform's memory-backed folder; the other overload lets a caller decide where the
// proof's copy goes.
int RunMake(const MakeOptions& options, const OutputSink& out) {
  return RunMake(options, out, platform::CreateMemoryScratchFolder);
}

}  // namespace mirelune::bundle
