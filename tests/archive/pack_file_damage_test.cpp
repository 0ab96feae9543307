/*
 * Feeds CPackFile small archives with a damaged header, index or entry and checks that calls fail
 * with an error code, allocate little and leave the file readable as before. One table of byte
 * strings, each with its expected load error and entry contents, drives both the reading test and
 * the test that refuses changes. The index is loaded by the first call that needs it, so LoadError
 * is asked after a lookup. Further tests cover odd names, an empty index and writes that a
 * fault-injecting host breaks off.
 */
#include <gtest/gtest.h>

#include <string>

#include "archive/pack_file.h"
#include "host/host_services.h"
#include "host/win32_constants.h"
#include "tests/archive/allocation_watch.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/pack_builder.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;

// No damaged size may cost more memory than this: the archives here are tiny,
// so anything larger came from a size taken on trust.
constexpr size_t kAllocationLimit = 64 * 1024;

// Built anew on each call, so that a case can chain its own overrides. Override takes the record
// number: 0, 1 and 2 are "one", "two" and "three".
PackBuilder ThreeEntries() { return PackBuilder().Add("one", "1111").Add("two", "22").Add("three", "333"); }

struct DamageCase {
  const char* what;
  std::string bytes;
  uint32_t loadError;  // 0: the index loads, the entries below tell the rest
  // Without a value, the entry must be unreadable. An empty string is a read that succeeds with no
  // bytes, as for the zero-size entry whose offset lies beyond the file.
  std::optional<std::string> one, two, three;
};

std::vector<DamageCase> DamageCases() {
  // The undamaged build supplies the lengths for cases that miss by one byte: a data size of file
  // length minus data offset plus 1 ends one byte past the end.
  const BuiltPack good = ThreeEntries().Build();
  // Large enough to wrap a 32-bit sum: 24 + 0xFFFFFFF0 comes out as 8, which would pass for a
  // position inside the file.
  const uint32_t hugeSize = 0xFFFFFFF0;
  auto with = [](PackBuilder builder) { return builder.Build().bytes; };
  // The index counts in whole records of 20 bytes, so a size of 39 gives 39 / 20 = 1 entry. A bad
  // index range fails the load, while damage to one record costs at most that entry. The wrapping
  // cases need 64-bit sums: in 32 bits, 0xFFFFFFF0 + 0x40 would be 0x30 and 0xFFFFFFFF + 2 would
  // be 1.
  return {
      {"empty file", "", w::kErrorBadFormat, {}, {}, {}},
      {"shorter than a header", good.bytes.substr(0, 23), w::kErrorBadFormat, {}, {}, {}},
      {"index offset beyond the file", with(ThreeEntries().OverrideIndexOffset(0x7FFFFFF0)), w::kErrorFileCorrupt, {}, {}, {}},
      {"index size beyond the file", with(ThreeEntries().OverrideIndexSize(hugeSize)), w::kErrorFileCorrupt, {}, {}, {}},
      {"index end past 4 GiB", with(ThreeEntries().OverrideIndexOffset(0xFFFFFFF0).OverrideIndexSize(0x40)),
       w::kErrorFileCorrupt, {}, {}, {}},
      {"index one byte too long", with(ThreeEntries().OverrideIndexSize(good.indexSize + 1)), w::kErrorFileCorrupt,
       {}, {}, {}},
      {"index over the header", with(ThreeEntries().OverrideIndexOffset(8)), w::kErrorFileCorrupt, {}, {}, {}},
      {"index cut to one record", with(ThreeEntries().OverrideIndexSize(39)), 0, "1111", {}, {}},
      {"empty index", with(ThreeEntries().OverrideIndexSize(0)), 0, {}, {}, {}},
      {"empty index at offset 0", with(ThreeEntries().OverrideIndexOffset(0).OverrideIndexSize(0)), 0, {}, {}, {}},
      {"empty index beyond the file", with(ThreeEntries().OverrideIndexOffset(0x7FFFFFF0).OverrideIndexSize(0)), 0,
       {}, {}, {}},
      // The read of the name comes up short; the bytes it got hold the stored name and its NUL.
      {"name length beyond the file", with(ThreeEntries().Override(1, {.nameLength = hugeSize})), 0, "1111", "22", "333"},
      {"name length one past the end", with(ThreeEntries().Override(2, {.nameOffset = static_cast<uint32_t>(good.bytes.size() - 3), .nameLength = 4})),
       0, "1111", "22", {}},
      {"name offset beyond the file", with(ThreeEntries().Override(0, {.nameOffset = 0xFFFFFFFF})), 0, {}, "22", "333"},
      {"data size beyond the file", with(ThreeEntries().Override(0, {.dataSize = hugeSize})), 0, {}, "22", "333"},
      {"data one byte short", with(ThreeEntries().Override(2, {.dataSize = static_cast<uint32_t>(good.bytes.size() - good.records[2].dwDataOffset + 1)})),
       0, "1111", "22", {}},
      {"data offset beyond the file", with(ThreeEntries().Override(1, {.dataOffset = 0xFFFFFFFF})), 0, "1111", {}, "333"},
      {"empty entry beyond the file", with(ThreeEntries().Override(1, {.dataOffset = 0xFFFFFFFF, .dataSize = 0})), 0,
       "1111", "", "333"},
      {"data offset and size wrap 32 bits", with(ThreeEntries().Override(1, {.dataOffset = 0xFFFFFFFF, .dataSize = 2})), 0, "1111", {}, "333"},
  };
}

class PackFileDamageTest : public ArchiveTest {
 protected:
  std::string pack_ = Path("damaged.pak");
};

TEST_F(PackFileDamageTest, DamagedArchivesAndEntriesCountAsUnreadable) {
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes(pack_, c.bytes));
    // Reset after the archive is written, so that the peak covers only the load and the reads that
    // follow.
    ResetLargestAllocation();
    CPackFile pack(pack_.c_str());
    EXPECT_EQ(ReadPackEntry(pack, "one"), c.one);
    EXPECT_EQ(pack.LoadError(), c.loadError);
    EXPECT_EQ(ReadPackEntry(pack, "two"), c.two);
    EXPECT_EQ(ReadPackEntry(pack, "three"), c.three);
    EXPECT_LT(LargestAllocation(), kAllocationLimit);
    if (c.loadError != 0) {
      std::unique_ptr<uint8_t[]> data;
      uint32_t size = 0;
      // Cleared so that the code seen below must come from this call: the load failed earlier, and
      // a later read has to report that failure again.
      Host().SetLastError(0);
      EXPECT_FALSE(pack.ReadEntry("one", data, size));
      EXPECT_EQ(Host().GetLastError(), c.loadError);
    }
  }
}

TEST_F(PackFileDamageTest, AnUnreadableEntryFailsWithACode) {
  ASSERT_TRUE(ThreeEntries().Override(0, {.dataSize = 0xFFFFFFFF}).WriteTo(pack_));
  CPackFile pack(pack_.c_str());
  Host().SetLastError(0);
  EXPECT_EQ(ReadPackEntry(pack, "one"), std::nullopt);
  EXPECT_EQ(Host().GetLastError(), w::kErrorFileCorrupt);
}

TEST_F(PackFileDamageTest, DamagedArchivesAreNeitherRedirectedNorExtended) {
  for (const DamageCase& c : DamageCases()) {
    if (c.loadError == 0) continue;
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes(pack_, c.bytes));
    ResetLargestAllocation();
    CPackFile pack(pack_.c_str());
    Host().SetLastError(0);
    // Offset and size are within the accepted ranges, so the error can only be the load's.
    // AddEntry, called next on the same object, must report the same code.
    EXPECT_FALSE(pack.SetEntryData("one", 0, 1));
    EXPECT_EQ(Host().GetLastError(), c.loadError);
    Host().SetLastError(0);
    EXPECT_FALSE(pack.AddEntry(0, 1, 0, 1));
    EXPECT_EQ(Host().GetLastError(), c.loadError);
    EXPECT_EQ(Bytes(pack_), c.bytes);
    EXPECT_LT(LargestAllocation(), kAllocationLimit);
  }
}

// A name is what the read at its offset delivers: cut short by the end of
// the file, it keeps the bytes before the end; past the end, it is empty.
TEST_F(PackFileDamageTest, NamesCutByTheEndOfTheFileKeepWhatWasRead) {
  // Built once just to learn the length. Overrides replace fields of fixed size, so the archive
  // written below is equally long and its tail "thr" starts at end - 3.
  const uint32_t end = static_cast<uint32_t>(ThreeEntries().SetFileTail("thr").Build().bytes.size());
  ASSERT_TRUE(ThreeEntries()
                  .SetFileTail("thr")
                  .Override(2, {.nameOffset = end - 3, .nameLength = 10})
                  .Override(0, {.nameOffset = end + 100, .nameLength = 4})
                  .WriteTo(pack_));
  CPackFile pack(pack_.c_str());
  // Ten bytes were asked for and three were there, so the name is "thr" with no stored NUL, and
  // the lookup folds case.
  EXPECT_EQ(ReadPackEntry(pack, "THR"), "333");
  EXPECT_EQ(ReadPackEntry(pack, "three"), std::nullopt);
  EXPECT_EQ(ReadPackEntry(pack, ""), "1111");
  EXPECT_EQ(ReadPackEntry(pack, "two"), "22");
}

// An empty index needs no bytes, so its offset does not matter; the next
// added entry gets a new index at the end of the file.
TEST_F(PackFileDamageTest, AnEmptyIndexBeyondTheFileTakesANewEntry) {
  BuiltPack built = PackBuilder().OverrideIndexOffset(0x7FFFFFF0).OverrideIndexSize(0).Build();
  const uint32_t nameOffset = static_cast<uint32_t>(built.bytes.size());
  ASSERT_TRUE(WriteFileBytes(pack_, built.bytes + std::string("new\0", 4) + "data"));
  CPackFile pack(pack_.c_str());
  EXPECT_EQ(ReadPackEntry(pack, "new"), std::nullopt);
  EXPECT_EQ(pack.LoadError(), 0u);
  EXPECT_TRUE(pack.AddEntry(nameOffset, 4, nameOffset + 4, 4));
  EXPECT_EQ(ReadPackEntry(pack, "new"), "data");
}

TEST_F(PackFileDamageTest, StoredNamesWithoutOrWithSeveralNuls) {
  // AddStored keeps the name field as given, with no NUL added, so "bare" has only its stored
  // length to end it.
  ASSERT_TRUE(PackBuilder()
                  .AddStored("bare", "no NUL stored")
                  .AddStored(std::string("cut\0tail\0", 9), "stops at the first NUL")
                  .AddStored("", "empty name")
                  .WriteTo(pack_));
  CPackFile pack(pack_.c_str());
  EXPECT_EQ(ReadPackEntry(pack, "bare"), "no NUL stored");
  EXPECT_EQ(ReadPackEntry(pack, "cut"), "stops at the first NUL");
  // The literal is taken as a C string and ends at its first NUL, so this looks up "cut" again.
  EXPECT_EQ(ReadPackEntry(pack, "cut\0tail"), "stops at the first NUL");
  EXPECT_EQ(ReadPackEntry(pack, ""), "empty name");
}

// Each write of SetEntryData and AddEntry made to fail in each way: the call
// fails with a code, and the archive reads exactly as before.
TEST_F(PackFileDamageTest, FailedWritesLeaveTheArchiveReadingAsBefore) {
  // AddEntry writes the new index first and the header second, so nth picks the step that fails.
  // The SetEntryData rows fail its first write, the one to the record.
  const struct {
    const char* what;
    bool add;
    int nth;  // which write of the call
    WriteFault kind;
    uint32_t bytes;
    uint32_t error;
  } cases[] = {
      {"record rewrite, short", false, 1, WriteFault::kShort, 4, w::kErrorDiskFull},
      {"record rewrite, nothing written", false, 1, WriteFault::kShort, 0, w::kErrorDiskFull},
      {"record rewrite, disk full", false, 1, WriteFault::kDiskFull, 3, w::kErrorDiskFull},
      {"record rewrite, failed", false, 1, WriteFault::kFail, 0, w::kErrorIoDevice},
      {"new index, short", true, 1, WriteFault::kShort, 21, w::kErrorDiskFull},
      {"new index, disk full", true, 1, WriteFault::kDiskFull, 0, w::kErrorDiskFull},
      {"new index, failed", true, 1, WriteFault::kFail, 0, w::kErrorWriteProtect},
      {"header, short", true, 2, WriteFault::kShort, 2, w::kErrorDiskFull},
      {"header, disk full", true, 2, WriteFault::kDiskFull, 5, w::kErrorDiskFull},
      {"header, failed", true, 2, WriteFault::kFail, 0, w::kErrorIoDevice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BuiltPack built = ThreeEntries().Build();
    std::string appended = std::string("four\0", 5) + "4444";
    ASSERT_TRUE(WriteFileBytes(pack_, built.bytes + appended));
    const std::string before = *Bytes(pack_);
    const uint32_t nameOffset = static_cast<uint32_t>(built.bytes.size());

    FaultInjectingHost host(NativeHost());
    ScopedHost scoped(host);
    CPackFile pack(pack_.c_str());
    // Loads the index before the fault is armed and caches the row that the last check of the loop
    // reads.
    ASSERT_EQ(ReadPackEntry(pack, "two"), "22");
    // Only the kFail rows hand over a code of their own. The short and disk-full rows pass 0 and
    // still expect kErrorDiskFull.
    host.FailWrite(c.nth, c.kind, c.bytes, c.error == w::kErrorDiskFull ? 0 : c.error);
    Host().SetLastError(0);
    bool ok = c.add ? pack.AddEntry(nameOffset, 5, nameOffset + 5, 4) : pack.SetEntryData("two", nameOffset + 5, 4);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Host().GetLastError(), c.error);

    std::string after = *Bytes(pack_);
    // A write cut off inside the old bytes, such as after 4 bytes of a record, has to be put back.
    // A partial new index may stay behind, since the header still points at the old one.
    EXPECT_EQ(after.substr(0, before.size()), before);  // only appended bytes may be new
    CPackFile fresh(pack_.c_str());
    EXPECT_EQ(ReadPackEntry(fresh, "one"), "1111");
    EXPECT_EQ(ReadPackEntry(fresh, "two"), "22");
    EXPECT_EQ(ReadPackEntry(fresh, "three"), "333");
    EXPECT_EQ(ReadPackEntry(fresh, "four"), std::nullopt);
    EXPECT_EQ(ReadPackEntry(pack, "two"), "22");  // the cached row did not move either
  }
}

}  // namespace
}  // namespace mirelune::testing
