// Recovering archives whose header names a damaged index: the newest earlier
// index that verifies is found in the bytes that additions left behind, the
// lookups it changes are listed, and making it current writes the header's
// two index fields and nothing else.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/insert_entry.h"
#include "archive/pack_recovery.h"
#include "host/win32_constants.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/pack_builder.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
using archive::ArchiveVerdict;
using archive::IndexPosition;
using archive::RecoveryPlan;
using archive::RecoveryWrite;

// Every name that any state of an archive held, and what the game's lookup
// gives for it (nullopt: not found).
using Lookups = std::map<std::string, std::optional<std::string>>;

constexpr uint32_t kIndexFields = 16;

class PackRecoveryTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    cwd_ = std::make_unique<ScopedCurrentDirectory>(dir_.Root());
  }
  void TearDown() override {
    cwd_.reset();
    ArchiveTest::TearDown();
  }

  // Starts a history from a built archive; every step is kept as bytes.
  void Start(const PackBuilder& builder) {
    states_ = {builder.Build().bytes};
    ASSERT_TRUE(WriteFileBytes(archive_, states_.back()));
    for (const PackIndexEntry& record : LoadIndex(states_.back())) names_.push_back(LoadName(states_.back(), record));
  }
  // One I row's insertion, through the archive code the update uses.
  void Insert(const std::string& entry, const std::string& content) {
    ASSERT_TRUE(WriteFileBytes(Path("source.bin"), content));
    archive::InsertOutcome outcome{};
    ASSERT_EQ(archive::InsertEntry(archive_.c_str(), nullptr, "source.bin", entry.c_str(), &outcome), 0u);
    ASSERT_NE(outcome, archive::InsertOutcome::kUnchanged);
    states_.push_back(*Bytes(archive_));
    names_.push_back(entry);
  }

  Lookups LookupsOf(const std::string& bytes) {
    const std::string path = Path("lookups.hrv");
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    Lookups lookups;
    for (const std::string& name : names_) lookups[name] = ReadPackEntry(path, name.c_str());
    return lookups;
  }
  Lookups ArchiveLookups() { return LookupsOf(*Bytes(archive_)); }

  IndexPosition IndexOf(const std::string& bytes) {
    const PackHeader header = LoadHeader(bytes);
    return {header.dwIndexOffset, header.dwIndexSize};
  }

  // Recovers the damaged bytes; the archive must then hold exactly them
  // with the header naming the found index.
  RecoveryPlan Recover(const std::string& damaged) {
    EXPECT_TRUE(WriteFileBytes(archive_, damaged));
    RecoveryPlan plan = archive::PlanRecovery(archive_.c_str());
    EXPECT_EQ(plan.search.current.verdict, ArchiveVerdict::kDamaged);
    if (!plan.search.found) return plan;
    uint32_t error = 0;
    EXPECT_EQ(archive::MakeIndexCurrent(archive_.c_str(), plan, &error), RecoveryWrite::kDone);
    std::string expected = damaged;
    const uint32_t fields[2] = {plan.search.found->offset, plan.search.found->size};
    expected.replace(kIndexFields, 8, reinterpret_cast<const char*>(fields), 8);
    EXPECT_EQ(*Bytes(archive_), expected);
    EXPECT_EQ(archive::SurveyPack(archive_.c_str()).verdict, ArchiveVerdict::kIntact);
    return plan;
  }

  static std::string WithIndexFieldsOf(std::string bytes, const std::string& from) {
    return bytes.replace(kIndexFields, 8, from.substr(kIndexFields, 8));
  }

  std::string archive_ = Path("game.hrv");
  std::vector<std::string> states_;
  std::vector<std::string> names_;
  std::unique_ptr<ScopedCurrentDirectory> cwd_;
};

PackBuilder Game(PackLayout layout) {
  return PackBuilder()
      .SetLayout(layout)
      .Add("bg\\title.bmp", "old title")
      .Add("\x97\xa7\x82\xbf\x8a\x47.bmp", "old hero")  // 立ち絵.bmp
      .Add("se\\ok.wav", "ok sound");
}

// A run cut off by a power cut, in the ways the disk can keep its writes:
// the header's rewrite landed and some or none of what it names did.
TEST_F(PackRecoveryTest, AnAdditionCutOffGoesBackToTheIndexBeforeIt) {
  for (PackLayout layout : {PackLayout::kIndexLast, PackLayout::kIndexFirst}) {
    for (int additionsBefore : {0, 1, 3}) {
      Start(Game(layout));
      Insert("bg\\title.bmp", "new title, longer");
      for (int i = 0; i < additionsBefore; ++i) {
        Insert("voice\\" + std::to_string(i) + ".ogg", "voice " + std::to_string(i));
        Insert("se\\ok.wav", "ok sound, take " + std::to_string(i));
      }
      const std::string before = states_.back();
      Insert("event\\new.bmp", std::string(5000, 'e'));
      const std::string after = states_.back();
      const size_t appended = after.size() - before.size();
      const struct {
        const char* what;
        std::string bytes;
      } cases[] = {
          {"nothing appended arrived", WithIndexFieldsOf(before, after)},
          {"the appended bytes are zeros", WithIndexFieldsOf(before, after) + std::string(appended, '\0')},
          {"the name and data arrived, the index did not",
           WithIndexFieldsOf(before, after) + after.substr(before.size(), appended - 4 * 20 - 20 * additionsBefore)},
          {"the first half of the new index arrived",
           after.substr(0, after.size() - 40) + std::string(40, '\0')},
          {"the index arrived but for its first record",
           after.substr(0, IndexOf(after).offset) + std::string(20, '\0') + after.substr(IndexOf(after).offset + 20)},
      };
      for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << ", layout " << int(layout) << ", " << additionsBefore
                                          << " additions before");
        const RecoveryPlan plan = Recover(c.bytes);
        ASSERT_TRUE(plan.search.found);
        EXPECT_EQ(*plan.search.found, IndexOf(before));
        EXPECT_EQ(ArchiveLookups(), LookupsOf(before));
        // The added entry is gone when the damaged index could still tell
        // its name; nothing else changes.
        EXPECT_TRUE(plan.goBack.empty());
        EXPECT_LE(plan.disappear.size(), 1u);
        if (!plan.disappear.empty()) {
          EXPECT_EQ(plan.disappear[0].name, "event\\new.bmp");
        }
        EXPECT_EQ(plan.namedRecords, LoadIndex(after).size());
      }
      names_.clear();
    }
  }
}

// A record rewritten in place whose data never arrived damages the current
// index itself; the one before it is the one that the last addition replaced,
// as it was when it was replaced.
TEST_F(PackRecoveryTest, ARedirectWhoseDataNeverArrivedGoesBackToTheIndexBeforeTheLastAddition) {
  Start(Game(PackLayout::kIndexLast));
  Insert("voice\\a.ogg", "voice a");
  Insert("bg\\title.bmp", "new title, longer");
  const std::string replaced = states_.back();
  Insert("voice\\b.ogg", "voice b");
  const std::string beforeRedirect = states_.back();
  Insert("se\\ok.wav", "a new ok sound");
  const RecoveryPlan plan = Recover(states_.back().substr(0, beforeRedirect.size()));
  ASSERT_TRUE(plan.search.found);
  EXPECT_EQ(*plan.search.found, IndexOf(replaced));
  EXPECT_EQ(ArchiveLookups(), LookupsOf(replaced));
  ASSERT_EQ(plan.goBack.size(), 1u);
  EXPECT_EQ(plan.goBack[0].name, "se\\ok.wav");
  EXPECT_EQ(LoadData(*Bytes(archive_), plan.goBack[0].recovered), "ok sound");
  ASSERT_EQ(plan.disappear.size(), 1u);
  EXPECT_EQ(plan.disappear[0].name, "voice\\b.ogg");
  EXPECT_EQ(plan.unreadableRecords, 0u);
}

TEST_F(PackRecoveryTest, NothingIsWrittenWhenThereIsNothingToDoOrNothingVerifies) {
  Start(Game(PackLayout::kIndexLast));
  Insert("voice\\a.ogg", "voice a");
  const std::string intact = states_.back();
  const std::string first = states_.front();
  const struct {
    const char* what;
    std::string bytes;
    ArchiveVerdict verdict;
  } cases[] = {
      {"intact", intact, ArchiveVerdict::kIntact},
      {"not an archive", "MZ" + intact.substr(2), ArchiveVerdict::kNotArchive},
      {"a header and nothing else", intact.substr(0, 24), ArchiveVerdict::kDamaged},
      {"shorter than a header", intact.substr(0, 20), ArchiveVerdict::kDamaged},
      {"the only index is damaged", first.substr(0, first.size() - 20), ArchiveVerdict::kDamaged},
      {"every earlier index is damaged too",
       intact.substr(0, IndexOf(first).offset) + std::string(60, '\x7f') + intact.substr(IndexOf(first).offset + 60, intact.size() - IndexOf(first).offset - 60 - 1),
       ArchiveVerdict::kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes(archive_, c.bytes));
    const RecoveryPlan plan = archive::PlanRecovery(archive_.c_str());
    EXPECT_EQ(plan.search.current.verdict, c.verdict);
    EXPECT_FALSE(plan.search.found);
    uint32_t error = 0;
    EXPECT_EQ(archive::MakeIndexCurrent(archive_.c_str(), plan, &error), RecoveryWrite::kFailed);
    EXPECT_EQ(*Bytes(archive_), c.bytes);
  }
}

// Data that end like an index (a record naming the bytes before it as its
// name and data) are no index unless all of it verifies; the records that
// each addition copies from the index before are no index's end.
TEST_F(PackRecoveryTest, OnlyAnIndexThatVerifiesIsTaken) {
  Start(Game(PackLayout::kIndexLast));
  for (int i = 0; i < 30; ++i) Insert("voice\\" + std::to_string(i) + ".ogg", std::string(i + 1, 'v'));
  // A redirect appends its content after the current index: here one whose
  // last 20 bytes mark the 40 bytes before its end as an index.
  const uint32_t at = static_cast<uint32_t>(states_.back().size());
  std::string decoy(400, 'd');
  const uint32_t fake[5] = {at + 2, 4, at + 6, 354, 0};
  decoy.replace(decoy.size() - 20, 20, reinterpret_cast<const char*>(fake), 20);
  Insert("bg\\title.bmp", decoy);
  const std::string before = states_.back();
  Insert("late.bin", "late");
  const RecoveryPlan plan = Recover(WithIndexFieldsOf(before, states_.back()));
  ASSERT_TRUE(plan.search.found);
  EXPECT_EQ(*plan.search.found, IndexOf(before));
  EXPECT_EQ(ArchiveLookups(), LookupsOf(before));
}

TEST_F(PackRecoveryTest, TheHeaderIsWrittenOnlyOverTheArchiveThatWasSearchedAndOnlyOnceFlushed) {
  Start(Game(PackLayout::kIndexLast));
  Insert("voice\\a.ogg", "voice a");
  const std::string before = states_.back();
  Insert("voice\\b.ogg", "voice b");
  const std::string damaged = WithIndexFieldsOf(before, states_.back());

  // Changed between the search and the write: nothing written.
  ASSERT_TRUE(WriteFileBytes(archive_, damaged));
  RecoveryPlan plan = archive::PlanRecovery(archive_.c_str());
  ASSERT_TRUE(plan.search.found);
  ASSERT_TRUE(WriteFileBytes(archive_, damaged + "x"));
  uint32_t error = 0;
  EXPECT_EQ(archive::MakeIndexCurrent(archive_.c_str(), plan, &error), RecoveryWrite::kChanged);
  EXPECT_EQ(*Bytes(archive_), damaged + "x");

  // A flush or the write that fails leaves the header as it was; the search
  // run again finds the same index.
  FaultInjectingHost faults(NativeHost());
  struct Fault {
    const char* what;
    std::function<void()> arm;
  } faultsToTry[] = {
      {"the flush before the write", [&] { faults.FailFlush(1); }},
      {"the write", [&] { faults.FailWrite(1, WriteFault::kFail, 0, w::kErrorIoDevice); }},
      {"the flush after the write", [&] { faults.FailFlush(2); }},
  };
  for (const Fault& fault : faultsToTry) {
    SCOPED_TRACE(fault.what);
    ASSERT_TRUE(WriteFileBytes(archive_, damaged));
    plan = archive::PlanRecovery(archive_.c_str());
    faults.ClearFaults();
    fault.arm();
    SetHost(&faults);
    const RecoveryWrite result = archive::MakeIndexCurrent(archive_.c_str(), plan, &error);
    SetHost(nullptr);
    EXPECT_EQ(result, RecoveryWrite::kFailed);
    EXPECT_EQ(error, w::kErrorIoDevice);
    const RecoveryPlan again = archive::PlanRecovery(archive_.c_str());
    if (again.search.current.verdict == ArchiveVerdict::kIntact) {
      // The write itself went through before its flush failed.
      EXPECT_EQ(IndexOf(*Bytes(archive_)), IndexOf(before));
    } else {
      EXPECT_EQ(*Bytes(archive_), damaged);
      ASSERT_TRUE(again.search.found);
      EXPECT_EQ(*again.search.found, *plan.search.found);
    }
  }
}

}  // namespace
}  // namespace mirelune::testing
