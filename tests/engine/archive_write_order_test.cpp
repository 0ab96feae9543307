// The order of the writing pass's writes to archives: what an insertion
// rewrites in place reaches the file only after a flush of what it names,
// every read of the run sees it meanwhile, and the files end as they always
// have.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/archive_write_order.h"
#include "engine/journal_format.h"
#include "engine/messages.h"
#include "host/win32_constants.h"
#include "tests/engine/run_fixture.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/forwarding_host.h"
#include "tests/support/pack_builder.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
namespace text = messages;

// Notes every write to a file (appended, or in place: within what the file
// held when the run first opened it or when it was last flushed) and every
// flush, and fails the flushes it is told to.
class WriteLog final : public ForwardingHost {
 public:
  struct Event {
    enum Kind { kAppend, kInPlace, kFlush } kind;
    std::vector<std::string> paths;
  };
  using ForwardingHost::ForwardingHost;

  std::vector<Event> events;
  int failFlushes = 0;  // the next this many FlushToDisk calls fail

  HostHandle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                         uint32_t flags) override {
    HostHandle file = ForwardingHost::CreateFileA(path, access, share, disposition, flags);
    if (file != InvalidHandle()) {
      paths_[file] = path;
      const uint32_t size = inner().GetFileSize(file, nullptr);
      length_[path] = size;
      settled_.emplace(path, size);
      if (disposition == w::kCreateAlways) settled_[path] = 0;
    }
    return file;
  }
  bool WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* written) override {
    int32_t high = 0;
    const uint32_t at = inner().SetFilePointer(file, 0, &high, w::kFileCurrent);
    const std::string& path = paths_[file];
    events.push_back({at < settled_[path] ? Event::kInPlace : Event::kAppend, {path}});
    const bool ok = ForwardingHost::WriteFile(file, buffer, count, written);
    length_[path] = std::max<uint64_t>(length_[path], uint64_t{at} + count);
    return ok;
  }
  bool FlushToDisk(const std::vector<std::string>& paths, size_t* failedPath) override {
    events.push_back({Event::kFlush, paths});
    for (const std::string& path : paths) settled_[path] = length_[path];
    if (failFlushes > 0) {
      --failFlushes;
      if (failedPath != nullptr) *failedPath = 0;
      inner().SetLastError(w::kErrorIoDevice);
      return false;
    }
    return ForwardingHost::FlushToDisk(paths, failedPath);
  }
  bool CloseHandle(HostHandle handle) override {
    paths_.erase(handle);
    return ForwardingHost::CloseHandle(handle);
  }

  int Flushes() const {
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [](const Event& e) { return e.kind == Event::kFlush; }));
  }

 private:
  std::map<HostHandle, std::string> paths_;
  std::map<std::string, uint64_t> length_;
  std::map<std::string, uint64_t> settled_;
};

class ArchiveWriteOrderRun : public RunFixture {
 protected:
  void TearDown() override { HoldInPlaceWrites(true); }

  void Prepare() {
    Installed("game.pak", PackBuilder().Add("a.bin", "old a").Add("b.bin", "old b").Build().bytes);
    Installed("data.pak", PackBuilder().SetLayout(PackLayout::kIndexFirst).Add("x.bin", "old x").Build().bytes);
    Installed("readme.txt", "old readme");
    for (const char* name : {"a.bin", "b.bin", "n1.bin", "n2.bin", "x.bin", "y.bin"}) {
      Bundle(name, std::string("new ") + name + std::string(40, '.'));
    }
    Bundle("readme.txt", "new readme");
  }

  // The install folder's files after a run of `list`.
  std::map<std::string, std::string> RunAndRead(const std::string& list, HostServices& host) {
    List(list);
    ScopedHost scoped(host);
    EXPECT_EQ(Run(), 1u);
    std::map<std::string, std::string> files;
    for (const char* name : {"game.pak", "data.pak", "readme.txt"}) files[name] = InstalledFile(name).value_or("");
    return files;
  }
};

TEST_F(ArchiveWriteOrderRun, InPlaceWritesFollowOneFlushOfWhatTheyNamePerStretchOfInsertRows) {
  // Rows that each write: redirections and additions, into both archives.
  const auto stretch = [](int from, int rows) {
    std::string list;
    for (int i = from; i < from + rows; ++i) {
      const std::string n = std::to_string(i);
      list += i % 3 == 0   ? "I\tgame.pak\tn1.bin\tadded" + n + ".bin\n"
              : i % 3 == 1 ? "I\tdata.pak\tn2.bin\tadded" + n + ".bin\n"
                           : std::string(i % 2 ? "I\tgame.pak\ta.bin\n" : "I\tgame.pak\tb.bin\n");
      if (i % 4 == 3) list += "E\nP\n";
    }
    return list;
  };
  const struct {
    const char* what;
    std::string list;
    int flushes;  // barriers and the run's final flush
  } cases[] = {
      {"copy rows only", "C\treadme.txt\n", 1},
      {"5 insert rows", stretch(0, 5), 2},
      {"20 insert rows", stretch(0, 20), 2},
      {"5 insert rows, a copy row, 5 more", stretch(0, 5) + "C\treadme.txt\n" + stretch(5, 5), 3},
      {"20 insert rows, a copy row, 20 more", stretch(0, 20) + "C\treadme.txt\n" + stretch(20, 20), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    HoldInPlaceWrites(false);
    WriteLog unordered(NativeHost());
    const auto asEver = RunAndRead(c.list, unordered);

    Prepare();
    HoldInPlaceWrites(true);
    WriteLog log(NativeHost());
    EXPECT_EQ(RunAndRead(c.list, log), asEver);
    EXPECT_EQ(log.Flushes(), c.flushes);
    // Nothing is appended to an archive between its flush and its writes in place.
    std::map<std::string, bool> appendedSinceFlush;
    for (const WriteLog::Event& event : log.events) {
      if (event.kind == WriteLog::Event::kFlush) {
        for (const std::string& path : event.paths) appendedSinceFlush[path] = false;
      } else if (event.kind == WriteLog::Event::kAppend) {
        appendedSinceFlush[event.paths[0]] = true;
      } else if (event.paths[0].find(".pak") != std::string::npos) {
        EXPECT_FALSE(appendedSinceFlush[event.paths[0]]) << event.paths[0] << " rewritten before a flush";
      }
    }
  }
}

// The bundle lies in the install folder: the pack that a later row reads
// and a loose source are the very archive an earlier row wrote, under
// another path. They read what the earlier row wrote, held or not.
TEST_F(ArchiveWriteOrderRun, APackOrSourceThatIsTheArchiveBeingWrittenReadsWhatTheRunWrote) {
  const std::string list =
      "I\tgame.pak\tone.bin\tfirst.bin\nP\tgame.pak\nI\tgame.pak\tfirst.bin\tsecond.bin\n"
      "P\nI\tgame.pak\tgame.pak\twhole.bin\n";
  windows.SetFolderText(bundle.Root());
  std::map<std::string, std::string> results[2];
  for (bool hold : {false, true}) {
    Bundle("game.pak", PackBuilder().Add("a.bin", "old a").Build().bytes);
    Bundle("one.bin", "the first row's content");
    // What the checks find before the pack has it; the pack's entry wins.
    Bundle("first.bin", "loose");
    HoldInPlaceWrites(hold);
    List(list);
    EXPECT_EQ(Run(), 1u);
    const std::string bytes = ReadFileBytes(bundle.Path("game.pak")).value_or("");
    for (const PackIndexEntry& record : LoadIndex(bytes))
      results[hold][LoadName(bytes, record)] = LoadData(bytes, record);
  }
  EXPECT_EQ(results[true], results[false]);
  EXPECT_EQ(results[true]["second.bin"], "the first row's content");
  EXPECT_EQ(results[true].count("whole.bin"), 1u);
}

// Counts what the run asks to tell files apart; blind, it tells none (the
// run then goes by the paths).
class IdentityQuestions final : public ForwardingHost {
 public:
  IdentityQuestions(HostServices& inner, bool blind) : ForwardingHost(inner), blind_(blind) {}
  int identities = 0;
  int indexes = 0;
  bool GetFileIdentity(HostHandle file, FileIdentity* identity) override {
    ++identities;
    return !blind_ && ForwardingHost::GetFileIdentity(file, identity);
  }
  bool GetFileIndex(HostHandle file, uint64_t* index) override {
    ++indexes;
    return !blind_ && ForwardingHost::GetFileIndex(file, index);
  }

 private:
  bool blind_;
};

// Whether a new handle has an archive being written open is told by the
// file's index at every open; the whole identity (whose volume can cost the
// host a call of its own) is asked of each archive once per stretch of
// insert rows, when it is first opened to be written. The archives end as a
// run by their paths leaves them.
TEST_F(ArchiveWriteOrderRun, EachArchiveAsksItsWholeIdentityOncePerStretchOfInsertRows) {
  const std::string list =
      "I\tgame.pak\ta.bin\nC\treadme.txt\nI\tdata.pak\tx.bin\nI\tgame.pak\tn1.bin\n"
      "I\tdata.pak\ty.bin\nI\tgame.pak\tb.bin\nI\tgame.pak\tn2.bin\n";
  Prepare();
  IdentityQuestions blind(NativeHost(), true);
  const auto byPath = RunAndRead(list, blind);

  Prepare();
  IdentityQuestions host(NativeHost(), false);
  EXPECT_EQ(RunAndRead(list, host), byPath);
  EXPECT_EQ(host.identities, 3) << "game.pak before the copy row; game.pak and data.pak after it";
  EXPECT_GE(host.indexes, 10) << "every open once an archive is watched";
}

// A barrier or a held write that fails is a failed write of the archive:
// the Retry/Cancel box names it; Retry puts everything in, Cancel ends the
// run with the archive readable as it was and leaves the journal, so the
// next run puts the archive back and converges.
TEST_F(ArchiveWriteOrderRun, AFailedBarrierOrHeldWriteAsksRetryOrCancelNamingTheArchive) {
  const std::string list = "I\tgame.pak\ta.bin\nI\tgame.pak\tn1.bin\n";
  Prepare();
  const std::string before = *InstalledFile("game.pak");
  WriteLog clean(NativeHost());
  const std::string untroubled = RunAndRead(list, clean).at("game.pak");

  const struct {
    const char* what;
    bool failBarrier;  // else the held write
  } faults[] = {{"the barrier", true}, {"the held write", false}};
  for (const auto& fault : faults) {
    for (int answer : {w::kIdRetry, w::kIdCancel}) {
      SCOPED_TRACE(std::string(fault.what) + (answer == w::kIdRetry ? ", Retry" : ", Cancel"));
      Prepare();
      ScriptedWindowServices boxes;
      ScopedWindows scopedBoxes(boxes);
      boxes.SetFolderText(install.Root());
      std::string atTheBox;
      boxes.OnBox([&](const RecordedBox& box) {
        if (box.caption != text::kUpdateErrorCaption) return 0;
        atTheBox = InstalledFile("game.pak").value_or("");
        EXPECT_NE(box.text.find("filename:" + install.Path("game.pak") + "\nerrorcode:"), std::string::npos)
            << box.text;
        return answer;
      });
      WriteLog log(NativeHost());
      FaultInjectingHost faulty(log);
      if (fault.failBarrier) {
        log.failFlushes = 1;
      } else {
        // The appended content, name, content and index, then the first write in place.
        faulty.FailWrite(5, WriteFault::kFail);
      }
      List(list);
      {
        ScopedHost scoped(faulty);
        EXPECT_EQ(Run(), answer == w::kIdRetry ? 1u : 0u);
      }
      // The box came with the archive as a power cut would have left it: readable, as before.
      EXPECT_EQ(LoadIndex(atTheBox).size(), LoadIndex(before).size());
      EXPECT_EQ(atTheBox.compare(0, before.size(), before), 0);
      if (answer == w::kIdRetry) {
        EXPECT_EQ(InstalledFile("game.pak"), untroubled);
        continue;
      }
      EXPECT_EQ(boxes.Boxes().back().text, text::kAbortWrite);
      EXPECT_TRUE(InstalledFile(journal::kJournalName).has_value());
      ScriptedWindowServices next;
      ScopedWindows scopedNext(next);
      next.SetFolderText(install.Root());
      EXPECT_EQ(Run(), 1u);
      EXPECT_EQ(InstalledFile("game.pak"), untroubled);
      EXPECT_FALSE(InstalledFile(journal::kJournalName).has_value());
    }
  }
}

}  // namespace
}  // namespace mirelune::testing
