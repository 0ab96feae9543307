// Power cuts at every point of an update run, and I/O errors at every call:
// whatever reaches the disk, the next run puts it right.
//
// The bundle: loose files overwritten and created (the install log lists the
// new ones), two archives with entries redirected and added (one of them
// again after an addition), sources on disk and in a pack. Each sweep runs
// the update on files in memory and then a second run on what is left; the
// second run must leave every archive with the lookups of an untroubled
// run, every loose file with its bytes, and the install log with each of its
// lines once.

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <set>

#include "archive/pack_file.h"
#include "archive/pack_survey.h"
#include "engine/archive_write_order.h"
#include "engine/journal_format.h"
#include "engine/journal_recovery.h"
#include "engine/run_state.h"
#include "engine/update_run.h"
#include "host/win32_constants.h"
#include "tests/support/crash_state_host.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/forwarding_host.h"
#include "tests/support/memory_host.h"
#include "tests/support/pack_builder.h"
#include "tests/support/scripted_window_services.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
using Files = CrashStateHost::Files;

constexpr const char* kFolder = "C:\\Game\\";
const std::string kLog = std::string(kFolder) + "Setup.log";
const std::string kJournal = std::string(kFolder) + journal::kJournalName;
const std::vector<std::string> kArchives = {std::string(kFolder) + "game.pak", std::string(kFolder) + "data.pak"};

std::string Game(const std::string& name) { return kFolder + name; }

Files InitialFiles() {
  Files files;
  files[Game("game.pak")] =
      PackBuilder().Add("a.bin", std::string(700, 'a')).Add("b.bin", "old b").Add("c.bin", std::string(300, 'c')).Build().bytes;
  files[Game("data.pak")] = PackBuilder()
                                .SetLayout(PackLayout::kIndexFirst)
                                .Add("x.bin", "old x")
                                .Add("z.bin", std::string(600, 'z'))
                                .Build()
                                .bytes;
  files[kLog] = "F\tC:\\Game\\old.dat\r\n";
  files[Game("readme.txt")] = "old readme";
  files[Game("same.dat")] = "same";
  // The bundle: the current directory of the run.
  files["UpDate.lst"] =
      "C\treadme.txt\nC\tnew1.dat\nI\tgame.pak\ta.bin\nI\tgame.pak\tn.bin\tnew\\n.bin\nP\tupdate.pak\n"
      "I\tdata.pak\tx.bin\nI\tdata.pak\ty.bin\nC\tnew2.dat\nR\tsame.dat\nI\tgame.pak\tb.bin\nC\tnew3.dat\n";
  files["readme.txt"] = "new readme, longer than before";
  files["new1.dat"] = std::string(900, '1');
  files["a.bin"] = std::string(800, 'A');
  files["n.bin"] = "brand new entry";
  files["update.pak"] =
      PackBuilder().Add("x.bin", std::string(550, 'X')).Add("y.bin", "y from pack").Add("new2.dat", "second").Build().bytes;
  files["same.dat"] = "same";
  files["b.bin"] = "new b";
  files["new3.dat"] = "third";
  return files;
}

// One update run on host, as the worker runs it, every Retry/Cancel box
// answered `answer` (Retry at most a few times in a row, then Cancel: a
// pack whose index could not be read stays empty for the rest of the run, as
// the design has it, and a row that needs its entry fails for good).
unsigned RunOn(HostServices& host, int answer = w::kIdCancel) {
  static int ownerTag = 0;
  ScriptedWindowServices windows;
  ScopedWindows scopedWindows(windows);
  windows.SetFolderText(kFolder);
  int retries = 0;
  windows.OnBox([answer, &retries](const RecordedBox& box) {
    if ((box.type & w::kMbRetryCancel) == 0) return 0;
    return answer == w::kIdRetry && ++retries <= 3 ? w::kIdRetry : w::kIdCancel;
  });
  g_bUpdating = 0;
  g_nChangeCount = 0;
  g_pCurrentPack.reset();
  g_updateThread.m_bStop = 0;
  g_hUpdateDlg = reinterpret_cast<WindowHandle>(&ownerTag);
  ScopedHost installed(host);
  const unsigned result = UpdateThreadProc(&g_updateThread);
  g_pCurrentPack.reset();
  return result;
}

// The archive's verdict by the survey, on its bytes alone.
bool Intact(const std::string& bytes) {
  fuzzing::MemoryHost memory;
  memory.File("archive") = bytes;
  HostServices& previous = Host();
  SetHost(&memory);
  const bool intact = archive::SurveyPack("archive").verdict == archive::ArchiveVerdict::kIntact;
  SetHost(&previous);
  return intact;
}

// What the game's lookup finds for every name (ASCII letters folded).
std::map<std::string, std::string> Lookups(const std::string& bytes) {
  std::map<std::string, std::string> found;
  for (const PackIndexEntry& record : LoadIndex(bytes)) {
    std::string name = LoadName(bytes, record);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    found.emplace(name, LoadData(bytes, record));
  }
  return found;
}

// The lines after the first `from` bytes, in order.
std::vector<std::string> LinesAfter(const std::string& log, size_t from) {
  std::vector<std::string> lines;
  for (size_t at = from; at < log.size();) {
    const size_t end = log.find('\n', at);
    lines.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return lines;
}

// The install log holds its lines before the run as they were and then
// each of the untroubled run's lines once. Their order is the run's unless a
// power cut kept a later file's name and lost an earlier one's: the line of
// the file created again then comes last.
//
// With `overwrittenToo`, a line for a file that existed before the run may
// come in addition: a copy row whose destination could not be read takes it
// for missing and lists it once written, as the design has it.
bool SameLogLines(const std::string& after, const std::string& untroubled, const std::string& before,
                  bool overwrittenToo) {
  if (after.compare(0, before.size(), before) != 0) return false;
  std::vector<std::string> got = LinesAfter(after, before.size());
  std::vector<std::string> want = LinesAfter(untroubled, before.size());
  if (overwrittenToo) {
    const std::string overwritten = "F\t" + Game("readme.txt") + "\r\n";
    got.erase(std::remove(got.begin(), got.end(), overwritten), got.end());
  }
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  return got == want;
}

// Why `after` is not what an untroubled run leaves; empty when it is.
std::string Divergence(const Files& after, const Files& untroubled, bool overwrittenListed = false) {
  if (after.count(kJournal) != 0) return "the journal is still there";
  for (const auto& [path, bytes] : untroubled) {
    if (after.count(path) == 0) return path + " is missing";
    const bool isArchive = std::find(kArchives.begin(), kArchives.end(), path) != kArchives.end();
    if (isArchive) {
      if (!Intact(after.at(path))) return path + " does not verify";
      if (Lookups(after.at(path)) != Lookups(bytes)) return path + " has other lookups";
    } else if (path == kLog) {
      if (!SameLogLines(after.at(path), bytes, InitialFiles().at(kLog), overwrittenListed)) return "the install log reads " + after.at(path);
    } else if (after.at(path) != bytes) {
      return path + " holds other bytes: " + after.at(path).substr(0, 80);
    }
  }
  for (const auto& [path, bytes] : after) {
    if (untroubled.count(path) == 0) return path + " should not be there";
  }
  return {};
}

struct Chooser {
  std::string name;
  std::function<size_t(size_t item, size_t versions)> choose;
};

// The orders in which the cached writes may have reached the disk: all of
// them, all but one (each in turn), one a version short, and seeded subsets.
std::vector<Chooser> Choosers(const CrashStateHost& host, int seeds) {
  std::vector<Chooser> choosers;
  const auto newest = [](size_t, size_t versions) { return versions - 1; };
  choosers.push_back({"every write", newest});
  for (size_t dropped = 0; dropped < host.PendingItems(); ++dropped) {
    choosers.push_back({"item " + std::to_string(dropped) + " lost",
                        [dropped](size_t item, size_t versions) { return item == dropped ? 0 : versions - 1; }});
    if (host.VersionsOf(dropped) >= 3) {
      choosers.push_back({"item " + std::to_string(dropped) + " one version short",
                          [dropped](size_t item, size_t versions) { return item == dropped ? versions - 2 : versions - 1; }});
    }
  }
  for (int seed = 1; seed <= seeds; ++seed) {
    auto random = std::make_shared<std::mt19937>(seed);
    choosers.push_back({"seed " + std::to_string(seed), [random](size_t, size_t versions) {
                          return std::uniform_int_distribution<size_t>(0, versions - 1)(*random);
                        }});
  }
  return choosers;
}

class CrashStateSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    initial_ = InitialFiles();
    CrashStateHost clean(initial_);
    ASSERT_EQ(RunOn(clean), 1u);
    untroubled_ = clean.LiveFiles();
    changes_ = clean.Changes();
    ASSERT_EQ(untroubled_.count(kJournal), 0u);
  }
  void TearDown() override { HoldInPlaceWrites(true); }

  // What the game finds right after a power cut, before any run of the
  // updater: every archive surveys as intact, and each entry holds its
  // content from before the run or from after it. Empty when so.
  std::string UnreadableByTheGame(const Files& disk) const {
    for (const std::string& archive : kArchives) {
      if (disk.count(archive) == 0) return archive + " is missing";
      const std::string& bytes = disk.at(archive);
      if (!Intact(bytes)) return archive + " does not survey as intact";
      const auto now = Lookups(bytes);
      const auto before = Lookups(initial_.at(archive));
      const auto after = Lookups(untroubled_.at(archive));
      std::set<std::string> names;
      for (const auto* lookups : {&now, &before, &after}) {
        for (const auto& [name, data] : *lookups) names.insert(name);
      }
      const auto contentIn = [](const std::map<std::string, std::string>& lookups, const std::string& name) {
        auto found = lookups.find(name);
        return found == lookups.end() ? std::optional<std::string>() : found->second;
      };
      for (const std::string& name : names) {
        const std::optional<std::string> content = contentIn(now, name);
        if (content != contentIn(before, name) && content != contentIn(after, name)) {
          return archive + ": " + name + " holds neither its content before the run nor after it";
        }
      }
    }
    return {};
  }

  // After a power cut: the recovery alone brings every archive back to its
  // bytes before the run (or leaves the run's finished work), and the run
  // that follows converges.
  std::string RecoverAndRerun(const Files& disk) {
    CrashStateHost again(disk);
    {
      ScopedHost installed(again);
      RecoveryReport report;
      std::string failed;
      if (uint32_t error = RecoverJournal(kFolder, &report, &failed)) {
        return "the recovery failed with " + std::to_string(error) + " on " + failed;
      }
    }
    const Files recovered = again.LiveFiles();
    for (const std::string& archive : kArchives) {
      const std::string& now = recovered.at(archive);
      if (now != initial_.at(archive) && now != untroubled_.at(archive)) {
        return archive + " is neither as before the run nor as after it once recovered";
      }
    }
    if (RunOn(again) != 1u) return "the next run did not complete";
    return Divergence(again.LiveFiles(), untroubled_);
  }

  struct SweepCounts {
    int states = 0;
    std::vector<std::string> unreadable;  // right after the power cut
    std::vector<std::string> diverged;    // after the recovery and the next run
  };

  // A power cut after every change of a run, each followed by every way the
  // unflushed writes may have reached the disk (`seeds` random ones among
  // them); `converge` also recovers and runs again.
  SweepCounts PowerCutSweep(int seeds, bool converge) {
    SweepCounts counts;
    for (int cut = 0; cut <= changes_; ++cut) {
      CrashStateHost host(initial_);
      host.CutPowerAfter(cut);
      RunOn(host);
      for (const Chooser& chooser : Choosers(host, seeds)) {
        ++counts.states;
        const Files disk = host.SurvivingFiles(chooser.choose);
        const std::string where = "cut after change " + std::to_string(cut) + ", " + chooser.name + ": ";
        if (std::string unreadable = UnreadableByTheGame(disk); !unreadable.empty()) {
          counts.unreadable.push_back(where + unreadable);
        }
        if (!converge) continue;
        if (std::string divergence = RecoverAndRerun(disk); !divergence.empty()) {
          counts.diverged.push_back(where + divergence);
        }
      }
    }
    return counts;
  }

  Files initial_;
  Files untroubled_;
  int changes_ = 0;
};

TEST_F(CrashStateSweep, APowerCutAtAnyPointInAnyOrderIsPutRightByTheNextRun) {
  const SweepCounts counts = PowerCutSweep(6, true);
  std::cout << "[ states   ] " << counts.states << " power cuts over " << changes_ << " changes, "
            << counts.unreadable.size() << " left an archive the game cannot read, " << counts.diverged.size()
            << " did not converge\n";
  EXPECT_GT(counts.states, changes_);
  EXPECT_TRUE(counts.unreadable.empty()) << counts.unreadable.size()
                                         << " failures, the first: " << counts.unreadable.front();
  EXPECT_TRUE(counts.diverged.empty()) << counts.diverged.size() << " failures, the first: " << counts.diverged.front();
}

// The same power cuts with the archives' in-place writes let through as they
// come: a header or a record can reach the disk before what it names, and
// the game is left with an archive it cannot read until the updater runs
// again. This is what the order of the writes is for.
TEST_F(CrashStateSweep, WithoutTheOrderOfTheWritesAPowerCutCanLeaveAnArchiveTheGameCannotRead) {
  HoldInPlaceWrites(false);
  CrashStateHost clean(initial_);
  ASSERT_EQ(RunOn(clean), 1u);
  ASSERT_EQ(clean.LiveFiles(), untroubled_);
  const SweepCounts counts = PowerCutSweep(6, false);
  std::cout << "[ states   ] without the order: " << counts.states << " power cuts, " << counts.unreadable.size()
            << " left an archive the game cannot read\n";
  EXPECT_FALSE(counts.unreadable.empty());
}

// The recovery itself may be cut off by a second power cut, at any point:
// the run after that recovers again and converges all the same, and the
// game can read every archive in every one of these states.
TEST_F(CrashStateSweep, ASecondPowerCutDuringTheRecoveryIsPutRightToo) {
  int states = 0;
  std::vector<std::string> failures;
  for (int cut = 1; cut <= changes_; cut += 3) {
    CrashStateHost first(initial_);
    first.CutPowerAfter(cut);
    RunOn(first);
    std::mt19937 random(cut);
    const auto anyVersion = [&random](size_t, size_t versions) {
      return std::uniform_int_distribution<size_t>(0, versions - 1)(random);
    };
    const Files afterFirst = first.SurvivingFiles(anyVersion);
    CrashStateHost counting(afterFirst);
    RunOn(counting);
    for (int second = 0; second <= counting.Changes(); ++second) {
      CrashStateHost again(afterFirst);
      again.CutPowerAfter(second);
      RunOn(again);
      ++states;
      const Files disk = again.SurvivingFiles(anyVersion);
      const std::string where = "cuts after changes " + std::to_string(cut) + " and " + std::to_string(second) + ": ";
      if (std::string unreadable = UnreadableByTheGame(disk); !unreadable.empty()) {
        failures.push_back(where + unreadable);
      }
      if (std::string divergence = RecoverAndRerun(disk); !divergence.empty()) failures.push_back(where + divergence);
    }
  }
  std::cout << "[ states   ] " << states << " second power cuts, " << failures.size() << " failures\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();
}

// Every file call may fail: once (and the user answers Retry), or from then on
// (and the user answers Cancel, and runs the update again once the fault has
// passed). No archive is ever unsound, and the run after converges.
class FailingCalls final : public ForwardingHost {
 public:
  FailingCalls(fuzzing::MemoryHost& memory, int failAt, bool fromThenOn)
      : ForwardingHost(memory), memory_(memory), failAt_(failAt), fromThenOn_(fromThenOn) {}

  int Calls() const { return calls_; }
  const std::string& Unsound() const { return unsound_; }

  HostHandle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                         uint32_t flags) override {
    if (Fails("CreateFileA")) return InvalidHandle();
    return ForwardingHost::CreateFileA(path, access, share, disposition, flags);
  }
  bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) override {
    if (bytesRead != nullptr) *bytesRead = 0;
    return !Fails("ReadFile") && ForwardingHost::ReadFile(file, buffer, count, bytesRead);
  }
  bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) override {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    return !Fails("WriteFile") && Checked(ForwardingHost::WriteFile(file, buffer, count, bytesWritten));
  }
  uint32_t SetFilePointer(HostHandle file, int32_t low, int32_t* high, uint32_t method) override {
    if (Fails("SetFilePointer")) return w::kInvalidSetFilePointer;
    return ForwardingHost::SetFilePointer(file, low, high, method);
  }
  uint32_t GetFileSize(HostHandle file, uint32_t* sizeHigh) override {
    if (Fails("GetFileSize")) return w::kInvalidFileSize;
    return ForwardingHost::GetFileSize(file, sizeHigh);
  }
  bool SetEndOfFile(HostHandle file) override { return !Fails("SetEndOfFile") && Checked(ForwardingHost::SetEndOfFile(file)); }
  bool WriteDurably(const char* path, uint32_t disposition, const void* bytes, uint32_t count) override {
    return !Fails("WriteDurably") && ForwardingHost::WriteDurably(path, disposition, bytes, count);
  }
  bool FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath) override {
    if (Fails("FlushToDisk")) {
      if (failedPath != nullptr) *failedPath = 0;
      return false;
    }
    return ForwardingHost::FlushToDisk(paths, failedPath);
  }
  bool CopyFileA(const char* from, const char* to, bool failIfExists) override {
    return !Fails("CopyFileA") && ForwardingHost::CopyFileA(from, to, failIfExists);
  }
  bool DeleteFileA(const char* path) override { return !Fails("DeleteFileA") && ForwardingHost::DeleteFileA(path); }
  HostHandle FindFirstFileA(const char* pattern, FindData* data) override {
    if (Fails("FindFirstFileA")) return InvalidHandle();
    return ForwardingHost::FindFirstFileA(pattern, data);
  }

 private:
  // `call` names the call, for a look in a debugger.
  bool Fails([[maybe_unused]] const char* call) {
    ++calls_;
    const bool fails = fromThenOn_ ? calls_ >= failAt_ : calls_ == failAt_;
    if (fails) memory_.SetLastError(w::kErrorIoDevice);
    return fails;
  }
  // After every change: each archive must still verify.
  bool Checked(bool ok) {
    for (const std::string& archive : kArchives) {
      if (unsound_.empty() && memory_.Exists(archive) && !Intact(memory_.File(archive))) {
        unsound_ = archive + " did not verify after call " + std::to_string(calls_);
      }
    }
    return ok;
  }

  fuzzing::MemoryHost& memory_;
  int failAt_;
  bool fromThenOn_;
  int calls_ = 0;
  std::string unsound_;
};

fuzzing::MemoryHost MemoryWith(const Files& files) {
  fuzzing::MemoryHost memory;
  for (const auto& [path, bytes] : files) memory.File(path) = bytes;
  return memory;
}

Files FilesOf(const fuzzing::MemoryHost& memory) {
  Files files;
  auto& host = const_cast<fuzzing::MemoryHost&>(memory);
  for (const std::string& path : memory.Paths()) files[path] = host.File(path);
  return files;
}

TEST(IoErrorSweep, AFailedCallAtAnyPointLeavesEveryArchiveSoundAndTheNextRunConverges) {
  const Files initial = InitialFiles();
  fuzzing::MemoryHost clean = MemoryWith(initial);
  FailingCalls counting(clean, 0, false);
  ASSERT_EQ(RunOn(counting), 1u);
  const Files untroubled = FilesOf(clean);
  const int calls = counting.Calls();

  int states = 0;
  std::vector<std::string> failures;
  for (int failAt = 1; failAt <= calls; ++failAt) {
    for (bool fromThenOn : {false, true}) {
      ++states;
      const std::string what = std::string(fromThenOn ? "every call from " : "call ") + std::to_string(failAt);
      fuzzing::MemoryHost memory = MemoryWith(initial);
      FailingCalls failing(memory, failAt, fromThenOn);
      const unsigned result = RunOn(failing, fromThenOn ? w::kIdCancel : w::kIdRetry);
      if (!failing.Unsound().empty()) failures.push_back(what + ": " + failing.Unsound());
      for (const std::string& archive : kArchives) {
        if (!Intact(memory.File(archive))) failures.push_back(what + ": " + archive + " does not verify after the run");
      }
      if (memory.OpenHandles() != 0) failures.push_back(what + ": handles left open");
      (void)result;
      FailingCalls healed(memory, 0, false);
      if (RunOn(healed) != 1u) {
        failures.push_back(what + ": the run after did not complete");
      } else if (std::string divergence = Divergence(FilesOf(memory), untroubled, true); !divergence.empty()) {
        failures.push_back(what + ", the run after: " + divergence);
      }
    }
  }
  std::cout << "[ states   ] " << states << " failed calls over " << calls << " calls, " << failures.size()
            << " failures\n";
  for (size_t i = 0; i < failures.size() && i < 20; ++i) std::cout << "  " << failures[i] << "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();
}

}  // namespace
}  // namespace mirelune::testing
