// The cached index at scale: names read in runs wherever they lie, and the
// hash lookup, which must find exactly the row a scan in index order finds.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/pack_file.h"
#include "archive/pack_name.h"
#include "tests/archive/allocation_watch.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/pack_builder.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

class PackIndexTest : public ArchiveTest {
 protected:
  std::string pack_ = Path("index.pak");
};

// The first row whose stored name matches, by the plain rule.
int32_t ScanInIndexOrder(const std::vector<std::string>& names, const std::string& lookup) {
  auto fold = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    return text;
  };
  for (size_t i = 0; i < names.size(); ++i) {
    if (fold(names[i]) == fold(lookup)) return static_cast<int32_t>(i);
  }
  return -1;
}

TEST_F(PackIndexTest, HashLookupFindsTheRowThatAScanInIndexOrderFinds) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    char name[64];
    snprintf(name, sizeof name, "Dir%02d\\File%05d.bin", i % 37, i);
    names.push_back(name);
    if (i % 7 == 0) names.push_back(std::string(name).replace(0, 3, "DIR"));   // later, case-differing
    if (i % 11 == 0) names.push_back(std::string(name) + "\x83\x41");           // ア
    if (i % 13 == 0) names.push_back(std::string(name) + "\x83\x61");           // ヂ: matches the ア one
  }
  PackBuilder builder;
  for (size_t i = 0; i < names.size(); ++i) builder.Add(names[i], std::to_string(i));
  ASSERT_TRUE(builder.WriteTo(pack_));

  std::vector<std::string> lookups = names;
  lookups.push_back("dir00\\file00000.BIN");
  lookups.push_back("no such name");
  lookups.push_back("");
  CPackFile pack(pack_.c_str());
  for (const std::string& lookup : lookups) {
    ASSERT_EQ(pack.FindEntry(lookup.c_str()), ScanInIndexOrder(names, lookup)) << lookup;
  }
  // And ReadEntry follows the same row.
  for (size_t i = 0; i < names.size(); i += 97) {
    int32_t row = ScanInIndexOrder(names, names[i]);
    EXPECT_EQ(ReadPackEntry(pack, names[i].c_str()), std::to_string(row)) << names[i];
  }
}

TEST_F(PackIndexTest, RowsWithUnreadableNamesAreSkippedByTheHashLookupToo) {
  // The first name lies alone, far from the others, so it has a read of its
  // own: the third, after the header and the index.
  ASSERT_TRUE(PackBuilder()
                  .Add("same", "first, but its name is unreadable" + std::string(10000, '.'))
                  .Add("same", "second")
                  .Add("other", "x")
                  .WriteTo(pack_));
  FaultInjectingHost host(NativeHost());
  host.FailRead(3);
  ScopedHost scoped(host);
  CPackFile pack(pack_.c_str());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadPackEntry(pack, "SAME"), "second");
  EXPECT_EQ(pack.m_pEntries[0].pszName, nullptr);
  EXPECT_EQ(ReadPackEntry(pack, "other"), "x");
}

TEST_F(PackIndexTest, NamesAreFoundWhereverTheyLie) {
  // Names beside large data (gaps past any read-ahead), in reverse order of
  // the index, and two records sharing one stored name.
  PackBuilder base;
  const std::string big(10000, 'd');
  for (int i = 0; i < 6; ++i) base.Add("name" + std::to_string(i), big + std::to_string(i));
  BuiltPack built = base.Build();
  PackBuilder shuffled = base;
  for (size_t i = 0; i < 6; ++i) {
    shuffled.Override(i, {.nameOffset = built.records[5 - i].dwNameOffset, .nameLength = built.records[5 - i].dwNameLength});
  }
  shuffled.Add("shared", "s1").Add("shared-too", "s2");
  BuiltPack withShared = shuffled.Build();
  shuffled.Override(7, {.nameOffset = withShared.records[6].dwNameOffset, .nameLength = withShared.records[6].dwNameLength});
  ASSERT_TRUE(shuffled.WriteTo(pack_));

  CPackFile pack(pack_.c_str());
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ReadPackEntry(pack, ("name" + std::to_string(5 - i)).c_str()), big + std::to_string(i));
  }
  EXPECT_EQ(ReadPackEntry(pack, "shared"), "s1");
  EXPECT_EQ(ReadPackEntry(pack, "shared-too"), std::nullopt);
  EXPECT_STREQ(pack.m_pEntries[7].pszName, "shared");
}

TEST_F(PackIndexTest, ManyAdjacentNamesBeyondOneRead) {
  PackBuilder builder;
  builder.SetLayout(PackLayout::kIndexFirst);
  const int count = 40000;  // about 1.3 MB of names: more than one run
  for (int i = 0; i < count; ++i) builder.Add("a fairly long entry name number " + std::to_string(i), "");
  ASSERT_TRUE(builder.WriteTo(pack_));
  CPackFile pack(pack_.c_str());
  pack.ReadIndex();
  ASSERT_EQ(pack.m_nEntryCount, count);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(std::string(pack.m_pEntries[i].pszName), "a fairly long entry name number " + std::to_string(i));
  }
}

TEST_F(PackIndexTest, OverlappingDamagedNamesCostNoMoreThanTheFile) {
  // 2000 records whose names all run to the end of 64 KiB without a NUL:
  // copied one by one they would take 2000 x 32 KiB on average.
  const size_t stretch = 64 * 1024;
  PackBuilder builder;
  builder.SetLayout(PackLayout::kIndexFirst);
  const int count = 2000;
  for (int i = 0; i < count; ++i) builder.Add("n", "");
  BuiltPack plain = builder.Build();
  const uint32_t stretchAt = static_cast<uint32_t>(plain.bytes.size());
  builder.SetFileTail(std::string(stretch, 'z'));
  for (int i = 0; i < count; ++i) {
    const uint32_t at = stretchAt + static_cast<uint32_t>(i * 17);
    builder.Override(i, {.nameOffset = at, .nameLength = stretchAt + static_cast<uint32_t>(stretch) - at});
  }
  BuiltPack built = builder.Build();
  ASSERT_TRUE(WriteFileBytes(pack_, built.bytes));

  ResetLargestAllocation();
  CPackFile pack(pack_.c_str());
  pack.ReadIndex();
  EXPECT_LT(AllocatedBytes(), 4 * built.bytes.size());
  ASSERT_EQ(pack.m_nEntryCount, count);
  EXPECT_EQ(std::string(pack.m_pEntries[0].pszName), std::string(stretch, 'z'));
}

}  // namespace
}  // namespace mirelune::testing
