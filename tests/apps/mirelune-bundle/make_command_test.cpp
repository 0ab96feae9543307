/*
 * Runs the make command in process on an OLD and a NEW folder and checks its exit code, its two
 * streams of text and what it leaves on disk. The fixture writes both versions into a temporary
 * folder, fills in the options and collects the output; a test then reads OUT or checks that
 * nothing of it is left. Exit code 0 stands for a bundle made, 1 for a refusal or a failed proof,
 * 2 for bad options or a file that cannot be read or written. Faults come from a host that is set
 * just before the run and taken away right after it, before the results are checked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "apps/mirelune-bundle/command_line.h"
#include "apps/mirelune-bundle/install_tree.h"
#include "apps/mirelune-bundle/list_lint.h"
#include "apps/mirelune-bundle/make_command.h"
#include "apps/mirelune-bundle/proof_run.h"
#include "apps/mirelune-bundle/version_diff.h"
#include "apps/mirelune-bundle/work_folder.h"
#include "archive/pack_file.h"
#include "engine/messages.h"
#include "tests/apps/mirelune-bundle/version_pair.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/forwarding_host.h"
#include "tests/support/pack_builder.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

using bundle::MakeOptions;

// The exit code starts at -1, which is none of the codes 0, 1 and 2 that the tests expect from a
// run.
struct MakeRun {
  int exitCode = -1;
  std::string output;
  std::string errors;
};

class MakeCommand : public ::testing::Test {
 protected:
  // An ASSERT that fails in here ends this helper, not the test that called it. The version
  // folders are made first, since WriteTree is given them as existing roots.
  void SetUpVersions(const VersionPairFiles& pair) {
    ASSERT_TRUE(MakeDirectory(dir_.Path("old")));
    ASSERT_TRUE(MakeDirectory(dir_.Path("new")));
    ASSERT_TRUE(WriteTree(dir_.Path("old\\"), pair.oldFiles));
    ASSERT_TRUE(WriteTree(dir_.Path("new\\"), pair.newFiles));
  }

  // Root() ends with a separator, so names are appended directly. What is not set keeps its
  // default, under which the proof runs and the bundle carries update.hrv.
  MakeOptions Options(const std::string& out = "out") const {
    MakeOptions options;
    options.oldFolder = dir_.Root() + "old";
    options.newFolder = dir_.Root() + "new";
    options.outFolder = dir_.Root() + out;
    return options;
  }

  // Appends piece by piece, so text that arrives in several calls ends up in order within its
  // stream. Where the proof works is left to RunMake's own choice.
  static MakeRun Make(const MakeOptions& options) {
    MakeRun run;
    run.exitCode = bundle::RunMake(options, [&](bool toError, std::string_view text) {
      (toError ? run.errors : run.output) += text;
    });
    return run;
  }
  // Lets a test decide where the proof works, which it needs when a fault has to hit a path inside
  // the proof's copy.
  static MakeRun Make(const MakeOptions& options, const bundle::ProofScratchMaker& scratch) {
    MakeRun run;
    run.exitCode = bundle::RunMake(
        options, [&](bool toError, std::string_view text) { (toError ? run.errors : run.output) += text; }, scratch);
    return run;
  }
  // No place elsewhere: the proof works in "p" beside the bundle.
  static std::optional<std::string> BesideOut(uint64_t, size_t) { return std::nullopt; }

  // Nothing of a refused or failed make is left beside OUT.
  void ExpectNothingWritten(const std::string& out = "out") const {
    EXPECT_FALSE(FileExists(dir_.Path(out + "\\UpDate.lst")));
    bundle::InstallTree tree;
    std::string failed;
    ASSERT_EQ(bundle::ListInstallTree(dir_.Root(), &tree, &failed), 0u);
    // rfind with position 0 gives 0 exactly when the name begins with out, so this also catches
    // files in a work folder such as out.partial-1.
    for (const bundle::TreeFile& file : tree.files) EXPECT_NE(file.name.rfind(out, 0), 0u) << file.name;
    // The listing above gives files, so a folder left behind empty would not show in it; OUT and
    // the work folder are therefore asked for by name.
    EXPECT_FALSE(bundle::FolderExists(dir_.Root(), out));
    EXPECT_FALSE(bundle::FolderExists(dir_.Root(), out + ".partial-1"));
  }

  TempDir dir_;
};

// Turns an absent file into a text that no expected content equals, so that a comparison fails
// with a readable message instead of throwing.
std::string Bytes(const std::optional<std::string>& bytes) { return bytes.value_or("<missing>"); }

TEST_F(MakeCommand, MakesAProvenBundleThatTheUpdaterAppliesToNew) {
  VersionPairFiles pair = GeneratedVersionPair(5);
  SetUpVersions(pair);
  MakeRun run = Make(Options());
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find("Proof: passed"), std::string::npos) << run.output;
  EXPECT_TRUE(FileExists(dir_.Path("out\\update.hrv")));
  const std::string list = Bytes(ReadFileBytes(dir_.Path("out\\UpDate.lst")));
  EXPECT_EQ(list.rfind("# UpDate.lst made by mirelune-bundle ", 0), 0u) << list;
  EXPECT_NE(list.find("\r\nP\tupdate.hrv\r\n"), std::string::npos) << list;
  // Looks at the second line: the first CR after the first LF must sit directly before the second
  // LF. In ab CR LF cd CR LF the LFs are at 3 and 7, the CR is found at 6, and 7 - 1 = 6 holds.
  EXPECT_EQ(list.find('\n', list.find('\n') + 1) - 1, list.find('\r', list.find('\n') + 1));  // CR LF
  EXPECT_FALSE(FileExists(dir_.Path("out.partial-1")));

  // The bundle reads clean as the updater reads it.
  {
    // The block ends the change of directory before the steps below go on.
    ScopedCurrentDirectory cwd(dir_.Path("out"));
    bundle::LintResult lint = bundle::LintBundle();
    // The streamed message is evaluated when the check has failed, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(lint.findings.empty()) << lint.findings.front().message;
  }

  // Applied on its own to another copy of OLD, it gives NEW.
  ASSERT_TRUE(MakeDirectory(dir_.Path("player")));
  // A copy apart from old, which make has read, shows that the finished bundle needs nothing but
  // itself and an install of OLD.
  ASSERT_TRUE(WriteTree(dir_.Path("player\\"), pair.oldFiles));
  bundle::RunOutcome outcome = bundle::RunUpdateInProcess(dir_.Root() + "out", dir_.Path("player\\"));
  ASSERT_TRUE(outcome.completed) << outcome.FinalText();
  EXPECT_EQ(outcome.FinalText(), messages::kFinishedWithChanges);
  for (const auto& [name, content] : pair.newFiles) {
    // Setup.log is not carried by a bundle. script.hrv is changed entry by entry, so its bytes
    // need not equal NEW's file; its index and two of its entries are read below instead.
    if (name == "Setup.log" || name == "data\\script.hrv") continue;
    EXPECT_EQ(Bytes(ReadFileBytes(dir_.Path("player\\" + name))), content) << name;
  }
  std::shared_ptr<archive::ParsedIndex> script;
  std::string damage;
  ASSERT_TRUE(bundle::ReadArchiveIndex(dir_.Path("player\\data\\script.hrv"), &script, &damage)) << damage;
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
  CPackFile archive(dir_.Path("player\\data\\script.hrv").c_str());
  // An entry that OLD lacks, in a folder inside the archive and with a Shift-JIS name.
  ASSERT_TRUE(archive.ReadEntry("scene\\" "\x8D\x58\x90\x56" ".txt", data, size));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), size), "added in a folder");
  data.reset();
  // An entry that OLD has and NEW changes to a longer text; the lookup does not mind the case of
  // the name.
  ASSERT_TRUE(archive.ReadEntry("scene02.txt", data, size));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), size), "two, longer now");
}

TEST_F(MakeCommand, TheSameVersionsGiveTheSameBytes) {
  SetUpVersions(GeneratedVersionPair(9));
  MakeOptions first = Options("one");
  MakeOptions second = Options("two");
  // One run proves and the other does not, and they write to different folders: neither the proof
  // nor the name of OUT may leave a trace in the bytes.
  second.noProof = true;
  ASSERT_EQ(Make(first).exitCode, 0);
  MakeRun run = Make(second);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.output.find("Proof: skipped"), std::string::npos);
  for (const char* file : {"UpDate.lst", "update.hrv"}) {
    EXPECT_EQ(Bytes(ReadFileBytes(dir_.Path(std::string("one\\") + file))),
              Bytes(ReadFileBytes(dir_.Path(std::string("two\\") + file))))
        << file;
  }
}

TEST_F(MakeCommand, LooseUpdateFilesAndTheUpdater) {
  SetUpVersions(GeneratedVersionPair(2));
  ASSERT_TRUE(WriteFileBytes(dir_.Path("updater.exe"), "MZ updater"));
  MakeOptions options = Options();
  options.loose = true;
  options.updater = dir_.Root() + "updater.exe";
  MakeRun run = Make(options);
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_FALSE(FileExists(dir_.Path("out\\update.hrv")));
  EXPECT_EQ(Bytes(ReadFileBytes(dir_.Path("out\\updater.exe"))), "MZ updater");
  // Without a pack the update file lies in OUT under the path it has in the install.
  EXPECT_EQ(Bytes(ReadFileBytes(dir_.Path("out\\data\\Config.INI"))), "volume=5\r\nvoice=on\r\n");
  const std::string list = Bytes(ReadFileBytes(dir_.Path("out\\UpDate.lst")));
  // The first line is the # header, so a P row could stand only after a line end, and looking for
  // that pair covers the whole list.
  EXPECT_EQ(list.find("\nP"), std::string::npos) << list;
}

TEST_F(MakeCommand, RefusesWhatTheListCannotExpressAndWritesNothing) {
  VersionPairFiles pair = GeneratedVersionPair(4);
  // Two unrelated refusals in one run: both must be reported, not just the first. The blank
  // matters because the list separates its fields by blanks, so the name would be cut at my.
  pair.newFiles.erase("readme.txt");
  pair.newFiles["docs\\my notes.txt"] = "blank in the name";
  SetUpVersions(pair);
  MakeRun run = Make(Options());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("refused [deleted]: readme.txt"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("(--ignore-deletions accepts it)"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("refused [unlistable-name]: docs\\my notes.txt"), std::string::npos) << run.errors;
  ExpectNothingWritten();

  // Each refusal needs its own option, so one of the two would not be enough. The same OUT can be
  // used again because the refused run left none.
  MakeOptions accepting = Options();
  accepting.accept.ignoreDeletions = true;
  accepting.accept.skipUnlistableNames = true;
  run = Make(accepting);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.output.find("accepted (--ignore-deletions): readme.txt"), std::string::npos) << run.output;
}

TEST_F(MakeCommand, RefusesDamagedArchivesInEitherVersionNamingThem) {
  // The index size reaches far past the end of this small file, so the file is taken for an
  // archive but its index cannot be read.
  const std::string damaged = PackBuilder().Add("title.bmp", "BM").OverrideIndexSize(0xFFFFFFFF).Build().bytes;
  for (const char* version : {"OLD", "NEW"}) {
    VersionPairFiles pair = GeneratedVersionPair(4);
    (std::string(version) == "OLD" ? pair.oldFiles : pair.newFiles)["data\\graphic.hrv"] = damaged;
    // Both folders are emptied so that nothing of the OLD round is left when the NEW round starts.
    bundle::RemoveTree(dir_.Root() + "old");
    bundle::RemoveTree(dir_.Root() + "new");
    SetUpVersions(pair);
    MakeRun run = Make(Options());
    EXPECT_EQ(run.exitCode, 1) << version;
    EXPECT_NE(run.errors.find("refused [damaged-archive]: data\\graphic.hrv: " + std::string(version) +
                              "'s archive is damaged"),
              std::string::npos)
        << run.errors;
    ExpectNothingWritten();
  }
}

// A file of either version that cannot be read ends make before anything is
// written, naming the file.
TEST_F(MakeCommand, AnUnreadableFileIsNamedAndNothingIsWritten) {
  SetUpVersions(GeneratedVersionPair(4));
  // The host sees a path as make puts it together: the folder, this system's separator, then the
  // name with '\' between its folders. The fault and the expected message both use that form.
  const std::string separator(1, dir_.Root().back());
  // The first a file that both versions hold, the second an archive whose
  // magic cannot be read (not an archive in OLD only).
  for (const std::string& file : {"old" + separator + "data\\Config.INI", "new" + separator + "data\\script.hrv"}) {
    FaultInjectingHost host(NativeHost());
    host.FailOpensOf(file, win32::kErrorAccessDenied);
    SetHost(&host);
    MakeRun run = Make(Options());
    // Put back before the checks, which read files through the host themselves, and before the
    // local host goes out of scope.
    SetHost(nullptr);
    EXPECT_EQ(run.exitCode, 2) << file << ": " << run.output << run.errors;
    EXPECT_NE(run.errors.find(file), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("cannot be read"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("nothing was written"), std::string::npos) << run.errors;
    ExpectNothingWritten();
  }
}

TEST_F(MakeCommand, APackInAFolderOfTheBundle) {
  SetUpVersions(GeneratedVersionPair(3));
  MakeOptions options = Options();
  // The folder patch exists in neither version, so make has to create it in the bundle, and the P
  // row has to name the pack with its folder.
  options.pack = "patch\\v2.hrv";
  MakeRun run = Make(options);
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find("Proof: passed"), std::string::npos) << run.output;
  EXPECT_TRUE(FileExists(dir_.Path("out\\patch\\v2.hrv")));
  EXPECT_NE(Bytes(ReadFileBytes(dir_.Path("out\\UpDate.lst"))).find("\r\nP\tpatch\\v2.hrv\r\n"), std::string::npos);
}

TEST_F(MakeCommand, RefusesAnEmptyBundle) {
  VersionPairFiles pair = GeneratedVersionPair(4);
  // With no change to carry there is nothing to list; make counts this as a refusal (1), not as an
  // error in the options (2).
  pair.newFiles = pair.oldFiles;
  SetUpVersions(pair);
  MakeRun run = Make(Options());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("hold the same files"), std::string::npos) << run.errors;
  ExpectNothingWritten();
}

TEST_F(MakeCommand, SetUpErrors) {
  SetUpVersions({{{"a.txt", "a"}}, {{"a.txt", "b"}}});
  ASSERT_TRUE(MakeDirectory(dir_.Path("taken")));
  ASSERT_TRUE(WriteFileBytes(dir_.Path("file.txt"), "x"));
  struct Case {
    // Every case starts from options that work and changes one of them, so the message can be put
    // down to that change.
    const char* name;
    std::function<void(MakeOptions&)> change;
    const char* message;
  };
  // new/bundle is written with '/' and still has to be seen as lying inside NEW. update.LST
  // differs from UpDate.lst in case alone, and would be the same file on Windows.
  const Case cases[] = {
      {"OldMissing", [&](MakeOptions& o) { o.oldFolder = dir_.Root() + "none"; }, "does not exist"},
      {"NewIsAFile", [&](MakeOptions& o) { o.newFolder = dir_.Root() + "file.txt"; }, "is not a folder"},
      {"OutExists", [&](MakeOptions& o) { o.outFolder = dir_.Root() + "taken"; }, "already exists"},
      {"OutInsideNew", [&](MakeOptions& o) { o.outFolder = dir_.Root() + "new/bundle"; }, "lies inside NEW"},
      {"PackWithABlank", [&](MakeOptions& o) { o.pack = "my pack.hrv"; }, "--pack"},
      {"PackOutside", [&](MakeOptions& o) { o.pack = "..\\p.hrv"; }, "--pack"},
      {"PackNamedLikeTheList", [&](MakeOptions& o) { o.pack = "update.LST"; }, "--pack"},
      {"UpdaterMissing", [&](MakeOptions& o) { o.updater = dir_.Root() + "none.exe"; }, "--updater"},
  };
  for (const Case& c : cases) {
    MakeOptions options = Options();
    c.change(options);
    MakeRun run = Make(options);
    EXPECT_EQ(run.exitCode, 2) << c.name << ": " << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.name << ": " << run.errors;
  }
  // One check after the loop is enough here: a round that left OUT behind would still show.
  ExpectNothingWritten();
}

// A full disk at any point of writing the bundle leaves OUT absent, and no
// work folder behind.
TEST_F(MakeCommand, AFullDiskLeavesOutAbsent) {
  SetUpVersions(GeneratedVersionPair(6));
  for (int nth : {1, 2, 3, 5, 8, 10}) {  // the bundle takes 10 writes; later ones are the proof's
    // A new host in each round starts counting writes from 1 again.
    FaultInjectingHost host(NativeHost());
    host.FailWritesFrom(nth, WriteFault::kDiskFull, 0);
    SetHost(&host);
    MakeOptions options = Options();
    MakeRun run = Make(options);
    SetHost(nullptr);
    EXPECT_EQ(run.exitCode, 2) << nth << ": " << run.output << run.errors;
    EXPECT_NE(run.errors.find("was not written"), std::string::npos) << run.errors;
    ExpectNothingWritten();
  }
  // The same promise for loose files, with a write that comes up short instead of a full disk.
  MakeOptions loose = Options();
  loose.loose = true;
  FaultInjectingHost host(NativeHost());
  host.FailWritesFrom(10, WriteFault::kShort, 1);
  SetHost(&host);
  MakeRun run = Make(loose);
  SetHost(nullptr);
  EXPECT_EQ(run.exitCode, 2) << run.errors;
  ExpectNothingWritten();
}

TEST_F(MakeCommand, AFailedProofNamesWhatDiffersAndWritesNothing) {
  SetUpVersions(GeneratedVersionPair(6));
  // The player's copy of one file cannot be written during the proof's run.
  FaultInjectingHost host(NativeHost());
  host.FailOpensOf("p\\data\\Config.INI", 5);
  SetHost(&host);
  // BesideOut gives no folder elsewhere, so the proof's copy lies in p, the folder that the fault
  // above is aimed at.
  MakeRun run = Make(Options(), BesideOut);
  SetHost(nullptr);
  // The updater inside the proof met the error, not make itself, so this counts as a failed proof
  // (1) and not as a failed write (2).
  EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
  EXPECT_NE(run.errors.find("Proof: FAILED"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("Copy File Access Error"), std::string::npos) << run.errors;
  ExpectNothingWritten();
}

// A proof that works in a private folder elsewhere (where a memory-backed
// place puts it) names the folder by its whole path, within the default
// install folder's length, and the folder goes on every way out: a passed
// proof, a failed one, and a bundle that cannot be moved to OUT.
TEST_F(MakeCommand, AProofElsewhereIsRemovedOnEveryWayOut) {
  SetUpVersions(GeneratedVersionPair(6));
  struct Case {
    const char* name;
    bool failProof;
    bool outAppears;  // someone makes OUT while the proof runs
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {"passed", false, false, 0, "Proof: passed"},
      {"failed", true, false, 1, "Proof: FAILED"},
      {"OUT taken meanwhile", false, true, 2, "cannot be moved to"},
  };
  for (const Case& c : cases) {
    // Made anew in each round, as the end of the round removes it.
    ASSERT_TRUE(MakeDirectory(dir_.Path("scratch")));
    // Written as the platform gives folders: with this system's separator.
    const std::string separator(1, dir_.Root().back());
    const std::string folder = dir_.Root() + "scratch" + separator + "q";
    int calls = 0;
    uint64_t askedBytes = 0;
    size_t askedText = 0;
    // Stands in for the place elsewhere: it records what make asks for, creates the folder and
    // hands over its path. The checks after the run use the recorded values.
    const bundle::ProofScratchMaker elsewhere = [&](uint64_t bytes, size_t maxFolderText) -> std::optional<std::string> {
      ++calls;
      askedBytes = bytes;
      askedText = maxFolderText;
      // By the time make asks for this folder it has already found OUT free, so an OUT that
      // appears now is met at the final move, after the proof.
      if (c.outAppears && !MakeDirectory(dir_.Path("out"))) return std::nullopt;
      if (!MakeDirectory(folder)) return std::nullopt;
      return folder;
    };
    FaultInjectingHost host(NativeHost());
    // Only the proof's copy in the folder elsewhere has this path.
    if (c.failProof) host.FailOpensOf("q" + separator + "data\\Config.INI", 5);
    SetHost(&host);
    MakeRun run = Make(Options(), elsewhere);
    SetHost(nullptr);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.output << run.errors;
    // The two streams are joined because a passed proof is reported on one and the failures on the
    // other.
    EXPECT_NE((run.output + run.errors).find(c.message), std::string::npos) << c.name << ": " << run.output << run.errors;
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_GT(askedBytes, 0u) << c.name;
    // The text is 34 characters long, its last separator included. A longer proof folder would
    // give the updater longer paths than a default install does.
    EXPECT_EQ(askedText, std::string_view("C:\\Program Files\\Tavenor\\Mirelune\\").size()) << c.name;
    // make removes the folder it was given and leaves the parent, which it did not get, alone.
    EXPECT_FALSE(bundle::FolderExists(dir_.Root(), "scratch\\q")) << c.name;
    EXPECT_TRUE(bundle::FolderExists(dir_.Root(), "scratch")) << c.name;
    EXPECT_FALSE(bundle::FolderExists(dir_.Root(), "out.partial-1")) << c.name;
    // OUT is there either because make moved the bundle to it or because the round created it; a
    // failed proof must leave none.
    EXPECT_EQ(bundle::FolderExists(dir_.Root(), "out"), c.exitCode == 0 || c.outAppears) << c.name;
    if (c.exitCode == 0) {
      EXPECT_TRUE(FileExists(dir_.Path("out\\UpDate.lst"))) << c.name;
    }
    if (bundle::FolderExists(dir_.Root(), "out")) {
      ASSERT_TRUE(bundle::RemoveTree(dir_.Path("out")));
    }
    ASSERT_TRUE(bundle::RemoveTree(dir_.Path("scratch")));
  }
}

// A host on which one file of NEW is written to just before make first
// opens it (an open without write sharing would keep other writers out on
// Windows), as a publisher's build might still be writing it.
class ChangingHost final : public ForwardingHost {
 public:
  ChangingHost(HostServices& inner, std::string path) : ForwardingHost(inner), path_(std::move(path)) {}
  HostHandle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                         uint32_t flags) override {
    // Compares the path byte for byte, so the test has to spell it just as make does.
    if (!changed_ && path_ == path) {
      // Set before the write, so the file grows once however often it is opened. The temporary
      // stream closes at the end of its statement, which puts the added bytes on disk before the
      // open below is passed on.
      changed_ = true;
      // Another program, which the host's sharing rules do not see.
      std::ofstream(std::filesystem::u8path(path_), std::ios::binary | std::ios::app) << "more";
    }
    return ForwardingHost::CreateFileA(path, access, share, disposition, flags);
  }

 private:
  std::string path_;
  bool changed_ = false;
};

// A file of NEW that changes while make reads it ends make with nothing
// written, naming the file.
TEST_F(MakeCommand, AFileThatChangesWhileMadeIsNamedAndNothingIsWritten) {
  SetUpVersions({{{"a.txt", "a"}, {"b.txt", "b"}}, {{"a.txt", "new a"}, {"b.txt", "new b"}}});
  MakeOptions options = Options();
  // The folder, this system's separator and the name, as make joins them. b.txt holds 5 bytes when
  // make starts and 9 once this host has appended to it.
  ChangingHost host(NativeHost(), options.newFolder + std::string(1, dir_.Root().back()) + "b.txt");
  SetHost(&host);
  MakeRun run = Make(options);
  SetHost(nullptr);
  // A changing source counts as an input that could not be read properly (2), not as a refusal
  // (1).
  EXPECT_EQ(run.exitCode, 2) << run.output << run.errors;
  EXPECT_NE(run.errors.find("NEW: b.txt changed while make read it"), std::string::npos) << run.errors;
  ExpectNothingWritten();
}

}  // namespace
}  // namespace mirelune::testing
