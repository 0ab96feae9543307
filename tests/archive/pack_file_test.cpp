/*
 * Checks the normal working of CPackFile on small built archives: lookup, reading, redirecting an
 * entry and adding one. The object loads its index once, on first need, and answers lookups from
 * that table, while data are read from the file through a fresh handle. For a change, the new
 * bytes are appended first; then the call makes a record point at them, and the tests compare the
 * file's bytes and read the entry again. Counting opens through a substituted host shows which
 * calls touch the file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

class PackFileTest : public ArchiveTest {
 protected:
  std::string pack_ = Path("data.pak");

  // Replaces the archive and returns the build, whose offsets and records the tests compare with
  // the file. A failed write is reported by EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  BuiltPack Write(const PackBuilder& builder) {
    BuiltPack built = builder.Build();
    EXPECT_TRUE(WriteFileBytes(pack_, built.bytes));
    return built;
  }
  std::string PackBytes() { return Bytes(pack_).value_or("<unreadable>"); }

  // Appends bytes at the end of the archive, as InsertPackEntry does before
  // it calls AddEntry or SetEntryData; returns their offset.
  uint32_t Append(const std::string& bytes) {
    // Rewrites the whole file with the bytes added. Header and index stay as they were, so nothing
    // refers to the new bytes until AddEntry or SetEntryData does.
    std::string all = PackBytes();
    uint32_t offset = static_cast<uint32_t>(all.size());
    EXPECT_TRUE(WriteFileBytes(pack_, all + bytes));
    return offset;
  }
};

TEST_F(PackFileTest, ReadsEveryEntryInBothLayouts) {
  for (PackLayout layout : {PackLayout::kIndexLast, PackLayout::kIndexFirst}) {
    Write(PackBuilder()
              .SetLayout(layout)
              .Add("bg\\title.bmp", "title image")
              .Add("se\\click.wav", std::string("wav\0data", 8))
              .Add("script.txt", "x"));
    CPackFile pack(pack_.c_str());
    EXPECT_EQ(ReadPackEntry(pack, "bg\\title.bmp"), "title image");
    EXPECT_EQ(ReadPackEntry(pack, "se\\click.wav"), std::string("wav\0data", 8));
    EXPECT_EQ(ReadPackEntry(pack, "script.txt"), "x");
    EXPECT_EQ(ReadPackEntry(pack, "script"), std::nullopt);
    EXPECT_EQ(pack.m_nEntryCount, 3);
    EXPECT_EQ(pack.LoadError(), 0u);
    EXPECT_STREQ(pack.m_pEntries[1].pszName, "se\\click.wav");
  }
}

// No archive is written here: the path may name a missing file, since the constructor stores it
// and leaves the opening to the first call that needs the index.
TEST_F(PackFileTest, ConstructionTouchesNothing) {
  FaultInjectingHost host(NativeHost());
  ScopedHost scoped(host);
  CPackFile pack(pack_.c_str());
  EXPECT_STREQ(pack.m_szPath, pack_.c_str());
  EXPECT_FALSE(pack.m_bLoaded);
  EXPECT_EQ(pack.m_nEntryCount, 0);
  EXPECT_EQ(pack.m_pEntries, nullptr);
  EXPECT_EQ(host.OpenCalls(), 0);
}

TEST_F(PackFileTest, LooksNamesUpWithFoldedAsciiLetters) {
  Write(PackBuilder()
            .Add("Data\\One.BIN", "one")
            .Add("\x83\x41" ".txt", "katakana a")   // ア
            .Add("\x82\xA0" ".txt", "hiragana a")   // あ
            .Add("\x83\x80" ".txt", "katakana mu"));
  // Folding adds 0x20 to the bytes 0x41 to 0x5A alone, wherever they stand in a double-byte
  // character: 0x41 becomes 0x61, but 0xA0 does not become 0xC0, nor 0x80 0xA0.
  const struct {
    const char* lookup;
    std::optional<std::string> data;
  } cases[] = {
      {"data\\one.bin", "one"},
      {"DATA\\ONE.BIN", "one"},
      {"\x83\x41" ".TXT", "katakana a"},
      {"\x83\x61" ".txt", "katakana a"},  // ヂ matches ア: its second byte folds
      {"\x82\xA0" ".txt", "hiragana a"},
      {"\x82\xC0" ".txt", std::nullopt},   // 0xA0 is not a capital: no folding
      {"\x83\xA0" ".txt", std::nullopt},   // not ム (0x83 0x80) either
      {"data/one.bin", std::nullopt},
      {"", std::nullopt},
  };
  CPackFile pack(pack_.c_str());
  for (const auto& c : cases) EXPECT_EQ(ReadPackEntry(pack, c.lookup), c.data) << c.lookup;
}

TEST_F(PackFileTest, FirstMatchInIndexOrderWins) {
  BuiltPack built = Write(PackBuilder().Add("a.bin", "first").Add("other", "o").Add("A.BIN", "second"));
  CPackFile pack(pack_.c_str());
  EXPECT_EQ(ReadPackEntry(pack, "A.bin"), "first");
  EXPECT_EQ(pack.FindEntry("a.BIN"), 0);

  // SetEntryData picks its record by the same first-match rule: record 0 moves, although record 2
  // is the one spelled "A.BIN".
  uint32_t offset = Append("redirected");
  ASSERT_TRUE(pack.SetEntryData("A.BIN", offset, 10));
  std::string bytes = PackBytes();
  EXPECT_EQ(LoadRecord(bytes, built.RecordOffset(0)).dwDataOffset, offset);
  EXPECT_EQ(0, memcmp(&built.records[2], bytes.data() + built.RecordOffset(2), sizeof(PackIndexEntry)));
  EXPECT_EQ(ReadPackEntry(pack, "a.bin"), "redirected");
}

TEST_F(PackFileTest, LoadsTheIndexOnceAndReadsWithAFreshHandleEachTime) {
  Write(PackBuilder().Add("a", "1").Add("b", "2"));
  FaultInjectingHost host(NativeHost());
  ScopedHost scoped(host);
  CPackFile pack(pack_.c_str());
  EXPECT_EQ(ReadPackEntry(pack, "a"), "1");
  EXPECT_TRUE(pack.m_bLoaded);
  EXPECT_EQ(host.OpenCalls(), 2);  // the load, then the read
  EXPECT_EQ(ReadPackEntry(pack, "b"), "2");
  EXPECT_EQ(host.OpenCalls(), 3);
  EXPECT_EQ(ReadPackEntry(pack, "c"), std::nullopt);
  EXPECT_EQ(host.OpenCalls(), 3);  // a miss needs no file at all
}

TEST_F(PackFileTest, TheCachedIndexIsUsedEvenWhenTheFileChanges) {
  Write(PackBuilder().Add("a", "1"));
  CPackFile pack(pack_.c_str());
  EXPECT_EQ(ReadPackEntry(pack, "a"), "1");
  Write(PackBuilder().Add("b", "2"));
  EXPECT_EQ(ReadPackEntry(pack, "b"), std::nullopt);
  // The overload that takes a path loads afresh and sees the new file, whereas pack keeps the
  // table from its first lookup.
  EXPECT_EQ(ReadPackEntry(pack_, "b"), "2");
}

TEST_F(PackFileTest, AMissingArchiveStaysEmptyAfterItAppears) {
  CPackFile pack(pack_.c_str());
  Host().SetLastError(0);
  EXPECT_EQ(ReadPackEntry(pack, "a"), std::nullopt);
  EXPECT_EQ(Host().GetLastError(), w::kErrorFileNotFound);
  // A failed load counts as done too, so the archive that appears below is not picked up by this
  // object.
  EXPECT_TRUE(pack.m_bLoaded);
  EXPECT_EQ(pack.m_nEntryCount, 0);
  EXPECT_FALSE(FileExists(pack_));
  Write(PackBuilder().Add("a", "1"));
  EXPECT_EQ(ReadPackEntry(pack, "a"), std::nullopt);
  EXPECT_EQ(pack.m_nEntryCount, 0);
}

TEST_F(PackFileTest, AnEntryOfSizeZeroReadsAsANul) {
  Write(PackBuilder().Add("empty", "").Add("next", "n"));
  CPackFile pack(pack_.c_str());
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 99;
  ASSERT_TRUE(pack.ReadEntry("empty", data, size));
  EXPECT_EQ(size, 0u);
  // Even with nothing to read, the buffer exists and has at least one byte, so data[0] may be
  // read.
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0], 0);
}

TEST_F(PackFileTest, AFailedReadEntryLeavesDataAndSizeAlone) {
  Write(PackBuilder().Add("a", "1"));
  CPackFile pack(pack_.c_str());
  // The bare pointer is kept for comparison. The unique_ptr owns the array, so a failed call may
  // neither free nor replace it.
  auto* sentinel = new uint8_t[1]{42};
  std::unique_ptr<uint8_t[]> data(sentinel);
  uint32_t size = 77;
  EXPECT_FALSE(pack.ReadEntry("missing", data, size));
  EXPECT_EQ(data.get(), sentinel);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(Host().GetLastError(), w::kErrorFileNotFound);
}

// Two records of 20 bytes and a tail of 5 make 45, and 45 / 20 = 2 entries. AddEntry writes whole
// records only, so the tail is not carried over and the size becomes 3 * 20 = 60.
TEST_F(PackFileTest, IndexSizeOf45HoldsTwoEntriesAndAnAddWritesSixtyBytes) {
  BuiltPack built = Write(PackBuilder().Add("one", "1").Add("two", "22").SetIndexTail("TAIL!"));
  ASSERT_EQ(built.indexSize, 45u);
  CPackFile pack(pack_.c_str());
  EXPECT_EQ(ReadPackEntry(pack, "one"), "1");
  EXPECT_EQ(ReadPackEntry(pack, "two"), "22");
  EXPECT_EQ(pack.m_nEntryCount, 2);

  uint32_t nameOffset = Append(std::string("three\0", 6));
  uint32_t dataOffset = Append("333");
  ASSERT_TRUE(pack.AddEntry(nameOffset, 6, dataOffset, 3));
  std::string bytes = PackBytes();
  PackHeader header = LoadHeader(bytes);
  EXPECT_EQ(header.dwIndexSize, 60u);
  EXPECT_EQ(header.dwIndexOffset, dataOffset + 3);
  EXPECT_EQ(bytes.size(), size_t{dataOffset} + 3 + 60);
  std::vector<PackIndexEntry> records = LoadIndex(bytes);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(0, memcmp(records.data(), built.records.data(), 2 * sizeof(PackIndexEntry)));
  EXPECT_EQ(LoadName(bytes, records[2]), "three");
  EXPECT_EQ(ReadPackEntry(pack, "three"), "333");
  EXPECT_EQ(pack.m_nEntryCount, 3);
}

TEST_F(PackFileTest, AddEntryAppendsAWholeIndexAndRewritesOnlyTheIndexFields) {
  BuiltPack built = Write(PackBuilder()
                              .SetReserved("reserved!!")
                              .Add("a", "alpha")
                              .Add("b", "beta")
                              .Override(1, {.fifthWord = 0x12345678}));
  std::string before = PackBytes();
  CPackFile pack(pack_.c_str());
  // Loads the index, so that the check of m_bLoaded below shows AddEntry discarding the table. The
  // next lookup then loads the new one.
  EXPECT_EQ(ReadPackEntry(pack, "a"), "alpha");

  uint32_t nameOffset = Append(std::string("new\0", 4));
  uint32_t dataOffset = Append("fresh");
  const uint64_t L = before.size();
  // Lengths are 64-bit; only their low halves are stored.
  ASSERT_TRUE(pack.AddEntry(nameOffset, 0x100000004ull, dataOffset, 0x200000005ull));
  EXPECT_FALSE(pack.m_bLoaded);

  std::string after = PackBytes();
  const uint64_t newIndexOffset = L + 4 + 5;
  ASSERT_EQ(after.size(), newIndexOffset + 3 * 20);
  // The header's first 16 bytes hold no index field. The offset follows at 16 and the size at 20,
  // and just those 8 bytes may change.
  EXPECT_EQ(after.substr(0, 16), before.substr(0, 16));
  EXPECT_EQ(LoadU32(after, 16), newIndexOffset);
  EXPECT_EQ(LoadU32(after, 20), 60u);
  // The old index is still there, untouched, and the bytes before the append too.
  EXPECT_EQ(after.substr(24, L - 24), before.substr(24, L - 24));
  EXPECT_EQ(after.substr(built.indexOffset, 40), before.substr(built.indexOffset, 40));
  // The new index: the old records as they were, fifth word included, then the new one.
  EXPECT_EQ(after.substr(newIndexOffset, 40), before.substr(built.indexOffset, 40));
  PackIndexEntry added = LoadRecord(after, newIndexOffset + 40);
  EXPECT_EQ(added.dwNameOffset, nameOffset);
  // 0x100000004 keeps its low 32 bits, 4. In the same way the data size 0x200000005 is stored as
  // 5.
  EXPECT_EQ(added.dwNameLength, 4u);
  EXPECT_EQ(added.dwDataOffset, dataOffset);
  EXPECT_EQ(added.dwDataSize, 5u);
  EXPECT_EQ(added.dwReserved, 0u);
  EXPECT_EQ(ReadPackEntry(pack, "new"), "fresh");
  EXPECT_EQ(ReadPackEntry(pack, "b"), "beta");
}

// A duplicate name is accepted and gets a record of its own behind the older one, so a lookup
// cannot reach it. A caller that wants to replace an entry's data has to use SetEntryData.
TEST_F(PackFileTest, AddEntryDoesNotLookAtTheNameOrTheCachedTable) {
  Write(PackBuilder().Add("a", "alpha"));
  CPackFile pack(pack_.c_str());
  EXPECT_EQ(ReadPackEntry(pack, "a"), "alpha");
  uint32_t nameOffset = Append(std::string("A\0", 2));
  uint32_t dataOffset = Append("shadowed");
  ASSERT_TRUE(pack.AddEntry(nameOffset, 2, dataOffset, 8));
  EXPECT_EQ(ReadPackEntry(pack, "a"), "alpha");  // first match in index order
  EXPECT_EQ(pack.m_nEntryCount, 2);
}

TEST_F(PackFileTest, SetEntryDataChangesOnlyTheRecordsTwoWords) {
  BuiltPack built = Write(PackBuilder().Add("a", "alpha").Add("b", "beta").Add("c", "gamma"));
  uint32_t offset = Append("BETA, again");
  std::string before = PackBytes();
  CPackFile pack(pack_.c_str());
  ASSERT_TRUE(pack.SetEntryData("B", offset, 11));
  std::string after = PackBytes();
  ASSERT_EQ(after.size(), before.size());
  // Name offset and name length fill the record's first 8 bytes, so data offset and data size lie
  // at 8 and 12, and those 8 bytes are the ones allowed to differ.
  const size_t changed = built.RecordOffset(1) + 8;
  for (size_t i = 0; i < after.size(); ++i) {
    if (i >= changed && i < changed + 8) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(LoadU32(after, changed), offset);
  EXPECT_EQ(LoadU32(after, changed + 4), 11u);
  EXPECT_EQ(ReadPackEntry(pack, "b"), "BETA, again");  // the cached row follows
  EXPECT_EQ(ReadPackEntry(pack_, "b"), "BETA, again");
}

TEST_F(PackFileTest, SetEntryDataStoresTheLowHalfOfTheSize) {
  Write(PackBuilder().Add("a", "alpha"));
  uint32_t offset = Append("xyz");
  CPackFile pack(pack_.c_str());
  ASSERT_TRUE(pack.SetEntryData("a", offset, 0x300000003ull));
  EXPECT_EQ(ReadPackEntry(pack_, "a"), "xyz");
}

TEST_F(PackFileTest, SetEntryDataOnAMissingNameWritesNothing) {
  Write(PackBuilder().Add("a", "alpha"));
  std::string before = PackBytes();
  FaultInjectingHost host(NativeHost());
  ScopedHost scoped(host);
  CPackFile pack(pack_.c_str());
  // The offset and size are acceptable, so the name alone causes the failure. It is looked up
  // before the file is opened for writing.
  EXPECT_FALSE(pack.SetEntryData("b", 24, 1));
  EXPECT_EQ(Host().GetLastError(), w::kErrorFileNotFound);
  EXPECT_EQ(host.OpenCalls(), 1);  // the load only: never opened for writing
  EXPECT_EQ(PackBytes(), before);
}

// AddEntry accepts offsets up to 0x7FFFFFFF and SetEntryData up to 0xFFFFFFFF. Neither holds the
// offset against the file's length: the accepted values lie far beyond this small archive.
TEST_F(PackFileTest, OffsetBounds) {
  const struct {
    const char* what;
    bool add;  // AddEntry, else SetEntryData
    // Signed and 64 bits wide, so that -1 and values past 32 bits reach the methods as they are.
    // Redirect rows leave the name offset at 0, since SetEntryData takes none.
    int64_t nameOffset;
    int64_t dataOffset;
    bool ok;
    uint32_t error;
  } cases[] = {
      {"redirect to 0xFFFFFFFF", false, 0, 0xFFFFFFFF, true, 0},
      {"redirect to 0x100000000", false, 0, 0x100000000, false, w::kErrorFileTooLarge},
      {"redirect to -1", false, 0, -1, false, w::kErrorInvalidParameter},
      {"add name at 0x7FFFFFFF", true, 0x7FFFFFFF, 24, true, 0},
      {"add data at 0x7FFFFFFF", true, 24, 0x7FFFFFFF, true, 0},
      {"add name at 0x80000000", true, 0x80000000, 24, false, w::kErrorFileTooLarge},
      {"add data at 0x80000000", true, 24, 0x80000000, false, w::kErrorFileTooLarge},
      {"add name at -1", true, -1, 24, false, w::kErrorInvalidParameter},
      {"add data at -1", true, 24, -1, false, w::kErrorInvalidParameter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BuiltPack built = Write(PackBuilder().Add("a", "alpha"));
    std::string before = PackBytes();
    FaultInjectingHost host(NativeHost());
    ScopedHost scoped(host);
    CPackFile pack(pack_.c_str());
    if (c.add) {
      ASSERT_EQ(ReadPackEntry(pack, "a"), "alpha");  // loaded, to see m_bLoaded stay
    }
    int opensBefore = host.OpenCalls();
    Host().SetLastError(0);
    bool ok = c.add ? pack.AddEntry(c.nameOffset, 2, c.dataOffset, 1) : pack.SetEntryData("a", c.dataOffset, 5);
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(Host().GetLastError(), c.error);
    }
    std::string after = PackBytes();
    if (!c.ok) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(host.OpenCalls(), opensBefore);  // neither read nor written
      EXPECT_EQ(pack.m_bLoaded, c.add);          // not even a load; an add leaves it as it was
    } else if (c.add) {
      // AddEntry puts the index at the end of the file with the new record last, so the final 20
      // bytes are that record.
      PackIndexEntry added = LoadRecord(after, after.size() - 20);
      EXPECT_EQ(added.dwNameOffset, static_cast<uint32_t>(c.nameOffset));
      EXPECT_EQ(added.dwDataOffset, static_cast<uint32_t>(c.dataOffset));
    } else {
      EXPECT_EQ(LoadU32(after, built.RecordOffset(0) + 8), 0xFFFFFFFFu);
    }
  }
}

TEST_F(PackFileTest, APathOf999BytesIsKeptWhole) {
  // With its NUL this takes 1000 bytes. No such file has to exist, because the constructor opens
  // nothing.
  std::string path(999, 'p');
  CPackFile pack(path.c_str());
  EXPECT_EQ(std::string(pack.m_szPath), path);
}

TEST_F(PackFileTest, APathOverNineHundredNinetyNineBytesIsRefusedNotCut) {
  // Folders that make the path 1000 bytes long; the archive sits at the path
  // cut to 999 bytes, where a truncating copy would find it.
  std::string folder = dir_.Root();
  std::string separator = dir_.Root().substr(dir_.Root().size() - 1);
  // Each round adds 201 bytes and the loop ends at 780 or more, so from a shorter root the folder
  // stays at 980 or below. That leaves 20 to 220 bytes for the file name, within the usual limit
  // of 255 per component.
  while (folder.size() < 1000 - 220) {
    folder += std::string(200, 'd') + separator;
    MakeDirectory(folder);
  }
  std::string path = folder + std::string(1000 - folder.size(), 'x');
  ASSERT_EQ(path.size(), 1000u);
  std::string cut = path.substr(0, 999);
  bool trapLaid = PackBuilder().Add("a", "alpha").WriteTo(cut);  // not possible on every system

  CPackFile pack(path.c_str());
  // An overlong path leaves an empty one, and the three calls below must report it instead of
  // opening the archive at the cut path.
  EXPECT_EQ(pack.m_szPath[0], '\0');
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
  EXPECT_FALSE(pack.ReadEntry("a", data, size));
  EXPECT_EQ(Host().GetLastError(), w::kErrorFilenameExcedRange);
  EXPECT_FALSE(pack.SetEntryData("a", 24, 1));
  EXPECT_EQ(Host().GetLastError(), w::kErrorFilenameExcedRange);
  EXPECT_FALSE(pack.AddEntry(24, 2, 24, 1));
  EXPECT_EQ(Host().GetLastError(), w::kErrorFilenameExcedRange);
  if (trapLaid) {
    EXPECT_EQ(Bytes(cut), PackBuilder().Add("a", "alpha").Build().bytes);
  }
}

TEST_F(PackFileTest, FreeIndexReleasesTheTable) {
  Write(PackBuilder().Add("a", "alpha"));
  CPackFile pack(pack_.c_str());
  EXPECT_EQ(ReadPackEntry(pack, "a"), "alpha");
  // FreeIndex does not lead to a new load: the file still holds "a", yet the lookup afterwards
  // finds no entry. AddEntry differs, since the lookup after it loads again.
  pack.FreeIndex();
  EXPECT_EQ(pack.m_pEntries, nullptr);
  EXPECT_EQ(ReadPackEntry(pack, "a"), std::nullopt);  // no use of freed rows
}

TEST_F(PackFileTest, ArchivesOpenForWritingElsewhereAreNotWritten) {
  if (!HostEnforcesSharing(Path("probe.bin"))) GTEST_SKIP() << "this host does not enforce sharing yet";
  Write(PackBuilder().Add("a", "alpha"));
  uint32_t offset = Append("zzz");
  std::string before = PackBytes();
  CPackFile pack(pack_.c_str());
  // Loaded before the other handle opens, so the failures below come from opening the file for
  // writing. The other handle only reads, and that is enough to keep writers out.
  EXPECT_EQ(ReadPackEntry(pack, "a"), "alpha");
  CFileHandle other;
  ASSERT_TRUE(other.OpenForRead(pack_.c_str()));
  EXPECT_FALSE(pack.SetEntryData("a", offset, 3));
  EXPECT_EQ(Host().GetLastError(), w::kErrorSharingViolation);
  EXPECT_FALSE(pack.AddEntry(offset, 1, offset, 1));
  EXPECT_EQ(Host().GetLastError(), w::kErrorSharingViolation);
  other.Close();
  EXPECT_EQ(PackBytes(), before);
}

}  // namespace
}  // namespace mirelune::testing
