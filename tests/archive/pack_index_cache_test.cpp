// The cache of parsed indexes: an archive's index is read once while its file
// stays as the cache knows it, a change by anyone else is seen, the writes of
// CPackFile keep it current, and the bytes written are those of a pack object
// without a cache.

#include "archive/pack_index_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "archive/file_handle.h"
#include "archive/pack_file.h"
#include "host/host_services.h"
#include "host/win32_constants.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/pack_builder.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
using archive::PackIndexCache;

PackBuilder ThreeEntries() { return PackBuilder().Add("a.dat", "alpha").Add("b.dat", "bravo").Add("c.dat", "charlie"); }

// Appends bytes at the end of a file, as an insertion does before it points
// an entry at them; returns where they went.
int64_t Append(const std::string& path, const std::string& bytes) {
  CFileHandle file;
  EXPECT_TRUE(file.OpenForWrite(path.c_str()));
  EXPECT_TRUE(file.Seek(0, w::kFileEnd));
  const int64_t at = file.GetPosition();
  EXPECT_EQ(file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
  return at;
}

// A redirection as an insertion does it: the data appended, then the entry
// pointed at it.
void Redirect(CPackFile& pack, const std::string& path, const char* entry, const std::string& data) {
  const int64_t at = Append(path, data);
  ASSERT_TRUE(pack.SetEntryData(entry, at, data.size()));
}

// An addition as an insertion does it: the name with its NUL and the data
// appended, then a new index naming them.
void Add(CPackFile& pack, const std::string& path, const std::string& name, const std::string& data) {
  const int64_t nameAt = Append(path, std::string(name.c_str(), name.size() + 1));
  const int64_t dataAt = Append(path, data);
  ASSERT_TRUE(pack.AddEntry(nameAt, name.size() + 1, dataAt, data.size()));
}

class PackIndexCacheTest : public ArchiveTest {
 protected:
  std::string archive_ = Path("game.pak");
};

TEST_F(PackIndexCacheTest, AnIndexIsReadOnceWhileItsFileStaysAsItWas) {
  ASSERT_TRUE(ThreeEntries().WriteTo(archive_));
  PackIndexCache cache;
  FaultInjectingHost host(NativeHost());
  ScopedHost scoped(host);
  {
    CPackFile first(archive_.c_str(), &cache);
    EXPECT_EQ(ReadPackEntry(first, "B.DAT"), "bravo");
  }
  for (int i = 0; i < 3; ++i) {
    const int reads = host.ReadCalls();
    const int opens = host.OpenCalls();
    CPackFile again(archive_.c_str(), &cache);
    EXPECT_EQ(again.FindEntry("c.dat"), 2);
    // One open and one read of the header, to see that the file is unchanged.
    EXPECT_EQ(host.ReadCalls() - reads, 1);
    EXPECT_EQ(host.OpenCalls() - opens, 1);
  }
  EXPECT_EQ(cache.KeptCount(), 1u);
}

TEST_F(PackIndexCacheTest, AChangeByAnyoneElseIsSeen) {
  const struct {
    const char* what;
    PackBuilder after;
    const char* entry;
    std::optional<std::string> data;
  } cases[] = {
      {"an entry more", ThreeEntries().Add("d.dat", "delta"), "d.dat", "delta"},
      {"the same length, another header",
       PackBuilder().Add("a.dat", "alpha").Add("x.dat", "bravo").Add("c.dat", "charlie").SetLayout(PackLayout::kIndexFirst),
       "x.dat", "bravo"},
      {"the same length and header, other data", PackBuilder().Add("a.dat", "ALPHA").Add("b.dat", "bravo").Add("c.dat", "charlie"),
       "a.dat", "ALPHA"},
      {"no archive any more", ThreeEntries().OverrideIndexSize(0x7FFFFFFF), "a.dat", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ThreeEntries().WriteTo(archive_));
    PackIndexCache cache;
    {
      CPackFile before(archive_.c_str(), &cache);
      ASSERT_EQ(ReadPackEntry(before, "a.dat"), "alpha");
    }
    ASSERT_TRUE(c.after.WriteTo(archive_));
    CPackFile after(archive_.c_str(), &cache);
    EXPECT_EQ(ReadPackEntry(after, c.entry), c.data);
    CPackFile uncached(archive_.c_str());
    EXPECT_EQ(after.LoadError(), (uncached.FindEntry("a.dat"), uncached.LoadError()));
  }
}

TEST_F(PackIndexCacheTest, LoadFailuresGiveTheCodesOfAnObjectWithoutCache) {
  const struct {
    const char* what;
    std::optional<std::string> bytes;  // nullopt: no file
  } cases[] = {
      {"missing", std::nullopt},
      {"shorter than a header", "HRV001 short"},
      {"index beyond the file", ThreeEntries().OverrideIndexSize(4000).Build().bytes},
      {"index over the header", ThreeEntries().OverrideIndexOffset(4).Build().bytes},
      {"empty index", PackBuilder().Build().bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NativeHost().DeleteFileA(archive_.c_str());
    if (c.bytes) {
      ASSERT_TRUE(WriteFileBytes(archive_, *c.bytes));
    }
    PackIndexCache cache;
    CPackFile cached(archive_.c_str(), &cache);
    CPackFile uncached(archive_.c_str());
    EXPECT_EQ(cached.FindEntry("a.dat"), uncached.FindEntry("a.dat"));
    EXPECT_EQ(cached.LoadError(), uncached.LoadError());
    EXPECT_EQ(cache.KeptCount(), uncached.LoadError() == 0 ? 1u : 0u);
  }
}

// The same writes through pack objects with and without a cache, on two
// copies of one archive.
TEST_F(PackIndexCacheTest, WritesThroughTheCacheLeaveTheSameBytesAndKeepItCurrent) {
  const std::string plain = Path("plain.pak");
  ASSERT_TRUE(ThreeEntries().WriteTo(archive_));
  ASSERT_TRUE(ThreeEntries().WriteTo(plain));
  PackIndexCache cache;
  const std::function<void(CPackFile&, const std::string&)> steps[] = {
      [](CPackFile& pack, const std::string& path) { Redirect(pack, path, "B.DAT", "bravo two"); },
      [](CPackFile& pack, const std::string& path) { Add(pack, path, "new\\one.dat", "one"); },
      [](CPackFile& pack, const std::string& path) { Redirect(pack, path, "new\\ONE.dat", "one, longer"); },
      [](CPackFile& pack, const std::string& path) { Add(pack, path, "two.dat", ""); },
      [](CPackFile& pack, const std::string& path) { Redirect(pack, path, "a.dat", ""); },
  };
  for (const auto& step : steps) {
    {
      CPackFile cached(archive_.c_str(), &cache);
      ASSERT_GE(cached.FindEntry("c.dat"), 0);  // loaded before the write, as an insertion has it
      step(cached, archive_);
      CPackFile uncached(plain.c_str());
      ASSERT_GE(uncached.FindEntry("c.dat"), 0);
      step(uncached, plain);
    }
    ASSERT_EQ(Bytes(archive_), Bytes(plain));
    // The kept index is the file's: nothing is read again but the header.
    FaultInjectingHost host(NativeHost());
    ScopedHost scoped(host);
    CPackFile check(archive_.c_str(), &cache);
    CPackFile fresh(plain.c_str());
    for (const char* name : {"a.dat", "b.dat", "c.dat", "new\\one.dat", "two.dat", "three.dat"}) {
      EXPECT_EQ(check.FindEntry(name), fresh.FindEntry(name)) << name;
    }
    EXPECT_EQ(check.m_nEntryCount, fresh.m_nEntryCount);
    for (int32_t i = 0; i < check.m_nEntryCount; ++i) {
      EXPECT_EQ(check.m_pEntries[i].dwDataOffset, fresh.m_pEntries[i].dwDataOffset);
      EXPECT_EQ(check.m_pEntries[i].dwDataSize, fresh.m_pEntries[i].dwDataSize);
    }
  }
  CPackFile end(archive_.c_str(), &cache);
  EXPECT_EQ(ReadPackEntry(end, "new\\one.dat"), "one, longer");
  EXPECT_EQ(ReadPackEntry(end, "two.dat"), "");
  EXPECT_EQ(ReadPackEntry(end, "a.dat"), "");
}

TEST_F(PackIndexCacheTest, NamesThatAWriteChangesAreReadAgain) {
  // Damaged archives whose stored names our own writes change: one that runs
  // past the end of the file (an append lengthens it), one over the record
  // that a redirection rewrites, one over the header's index fields that an
  // addition rewrites. After each write the kept index is what a fresh load
  // reads.
  const BuiltPack plain = ThreeEntries().Build();
  const uint32_t end = static_cast<uint32_t>(plain.bytes.size());
  const struct {
    const char* what;
    PackBuilder archive;
  } cases[] = {
      {"a name past the end", ThreeEntries().SetFileTail("xy").Override(2, {.nameOffset = end, .nameLength = 40})},
      // Each starts at a word that the write changes: the record's data
      // offset, the header's index offset.
      {"a name over the records", ThreeEntries().Override(1, {.nameOffset = plain.RecordOffset(0) + 8, .nameLength = 12})},
      {"a name over the header", ThreeEntries().Override(1, {.nameOffset = 16, .nameLength = 12})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.archive.WriteTo(archive_));
    PackIndexCache cache;
    const std::function<void(CPackFile&)> writes[] = {
        [&](CPackFile& pack) { Redirect(pack, archive_, "a.dat", "redirected"); },
        [&](CPackFile& pack) { Add(pack, archive_, "d.dat", "added"); },
    };
    for (const auto& write : writes) {
      {
        CPackFile writer(archive_.c_str(), &cache);
        ASSERT_GE(writer.FindEntry("a.dat"), 0);
        write(writer);
      }
      CPackFile kept(archive_.c_str(), &cache);
      CPackFile fresh(archive_.c_str());
      ASSERT_EQ(kept.FindEntry("a.dat"), fresh.FindEntry("a.dat"));
      ASSERT_EQ(kept.m_nEntryCount, fresh.m_nEntryCount);
      for (int32_t i = 0; i < kept.m_nEntryCount; ++i) {
        ASSERT_NE(kept.m_pEntries[i].pszName, nullptr);
        EXPECT_STREQ(kept.m_pEntries[i].pszName, fresh.m_pEntries[i].pszName) << i;
        EXPECT_EQ(kept.m_pEntries[i].dwDataOffset, fresh.m_pEntries[i].dwDataOffset) << i;
      }
    }
  }
}

TEST_F(PackIndexCacheTest, AnotherHolderKeepsTheRowsItRead) {
  // A pack object keeps its index for its lifetime, as one without a cache
  // would: a write through another object on the same path does not change it.
  ASSERT_TRUE(ThreeEntries().WriteTo(archive_));
  PackIndexCache cache;
  CPackFile holder(archive_.c_str(), &cache);
  ASSERT_EQ(ReadPackEntry(holder, "b.dat"), "bravo");
  {
    CPackFile writer(archive_.c_str(), &cache);
    ASSERT_GE(writer.FindEntry("b.dat"), 0);
    Redirect(writer, archive_, "b.dat", "bravo two");
    EXPECT_EQ(ReadPackEntry(writer, "b.dat"), "bravo two");
  }
  {
    CPackFile writer(archive_.c_str(), &cache);
    ASSERT_LT(writer.FindEntry("d.dat"), 0);
    Add(writer, archive_, "d.dat", "delta");
  }
  EXPECT_EQ(ReadPackEntry(holder, "b.dat"), "bravo");
  EXPECT_EQ(holder.FindEntry("d.dat"), -1);
  CPackFile later(archive_.c_str(), &cache);
  EXPECT_EQ(ReadPackEntry(later, "b.dat"), "bravo two");
  EXPECT_EQ(ReadPackEntry(later, "d.dat"), "delta");
}

TEST_F(PackIndexCacheTest, ARedirectionToEmptyDataIsSeenUnderAnotherSpellingOfThePath) {
  // Nothing is appended, so the file keeps its length and header: an index
  // kept under another spelling could not tell. It is dropped instead.
  ASSERT_TRUE(ThreeEntries().WriteTo(archive_));
  const std::string other = Path("GAME.PAK");
  PackIndexCache cache;
  {
    CPackFile elsewhere(other.c_str(), &cache);
    ASSERT_EQ(ReadPackEntry(elsewhere, "a.dat"), "alpha");
  }
  {
    CPackFile writer(archive_.c_str(), &cache);
    ASSERT_GE(writer.FindEntry("a.dat"), 0);
    Redirect(writer, archive_, "a.dat", "");
  }
  CPackFile again(other.c_str(), &cache);
  EXPECT_EQ(ReadPackEntry(again, "a.dat"), "");
}

TEST_F(PackIndexCacheTest, OverItsBudgetTheCacheDropsWhatNobodyHolds) {
  for (const char* name : {"one.pak", "two.pak", "three.pak"}) ASSERT_TRUE(ThreeEntries().WriteTo(Path(name)));
  PackIndexCache cache(1);  // every index is over this budget
  CPackFile held(Path("one.pak").c_str(), &cache);
  ASSERT_GE(held.FindEntry("a.dat"), 0);
  {
    CPackFile passing(Path("two.pak").c_str(), &cache);
    ASSERT_GE(passing.FindEntry("a.dat"), 0);
  }
  CPackFile last(Path("three.pak").c_str(), &cache);
  ASSERT_GE(last.FindEntry("a.dat"), 0);
  // two.pak went; the held one and the one just read stay.
  EXPECT_EQ(cache.KeptCount(), 2u);
  EXPECT_NE(cache.Peek(Path("one.pak").c_str()), nullptr);
  EXPECT_EQ(cache.Peek(Path("two.pak").c_str()), nullptr);
}

TEST_F(PackIndexCacheTest, LookupsAfterManyAdditionsFindTheFirstMatch) {
  // Enough additions to grow the hash several times, one of them a name that
  // matches an existing entry: a scan in index order finds the older one.
  ASSERT_TRUE(ThreeEntries().WriteTo(archive_));
  PackIndexCache cache;
  for (int i = 0; i < 40; ++i) {
    CPackFile writer(archive_.c_str(), &cache);
    ASSERT_GE(writer.FindEntry("a.dat"), 0);
    Add(writer, archive_, i == 20 ? "B.dat" : "added" + std::to_string(i), "data " + std::to_string(i));
  }
  CPackFile cached(archive_.c_str(), &cache);
  CPackFile plain(archive_.c_str());
  for (int i = 0; i < 40; ++i) {
    const std::string name = i == 20 ? "b.DAT" : "ADDED" + std::to_string(i);
    EXPECT_EQ(cached.FindEntry(name.c_str()), plain.FindEntry(name.c_str())) << name;
  }
  EXPECT_EQ(cached.m_nEntryCount, 43);
  EXPECT_EQ(ReadPackEntry(cached, "b.dat"), "bravo");
}

}  // namespace
}  // namespace mirelune::testing
