// Files below a folder named as archive entries name them: the walk with its
// order and its refusals, files created beside their place and moved into it,
// and the conversions between Shift-JIS names, UTF-8 and host paths. The same
// expectations hold natively and under Wine (code page 932).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/win32_constants.h"
#include "host/file_tree.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
namespace fs = std::filesystem;
using platform::TreeFile;
using platform::TreeListing;
using platform::TreeRefusal;

// Shift-JIS bytes of a few names whose second bytes are 0x5C ("\").
const std::string kHyou = "\x95\x5C";     // 表
const std::string kSo = "\x83\x5C";       // ソ
const std::string kShin = "\x90\x56";     // 新
const std::string kKatakanaA = "\x83\x41";  // ア

// A native file or folder by its UTF-8 name, made without the code under test.
fs::path Native(const TempDir& dir, const std::string& utf8) {
  return fs::path(dir.Root()) / fs::path(std::u8string(utf8.begin(), utf8.end()));
}
void MakeNativeFile(const TempDir& dir, const std::string& utf8, const std::string& content) {
  fs::create_directories(Native(dir, utf8).parent_path());
  std::ofstream(Native(dir, utf8), std::ios::binary) << content;
}
std::string ReadNativeFile(const TempDir& dir, const std::string& utf8) {
  std::ifstream file(Native(dir, utf8), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}


TEST(FileTree, ListsEveryFileInTheOrderOfItsNameBytes) {
  TempDir dir;
  MakeNativeFile(dir, "b.txt", "bee");
  MakeNativeFile(dir, "a/z.dat", "zed");
  MakeNativeFile(dir, "a.txt", "");
  MakeNativeFile(dir, "表/ソ.txt", "katakana");
  MakeNativeFile(dir, "新/ア/深い.bin", "deep");
  fs::create_directories(Native(dir, "empty/folder"));

  TreeListing listing;
  ASSERT_EQ(platform::ListFileTree(dir.Root(), &listing), 0u);
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"a.txt", 0},
      {"a\\z.dat", 3},
      {"b.txt", 3},
      {kShin + "\\" + kKatakanaA + "\\\x90\x5B\x82\xA2.bin", 4},
      {kHyou + "\\" + kSo + ".txt", 8},
  };
  ASSERT_EQ(listing.files.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(listing.files[i].name, expected[i].first) << i;
    EXPECT_EQ(listing.files[i].size, expected[i].second) << i;
  }
  EXPECT_TRUE(listing.refused.empty());
}

TEST(FileTree, RefusesNamesThatShiftJisCannotHold) {
  TempDir dir;
  MakeNativeFile(dir, "ok.txt", "ok");
  MakeNativeFile(dir, "\xF0\x9F\x98\x80.txt", "emoji");  // U+1F600
  MakeNativeFile(dir, "caf\xC3\xA9/inner.txt", "folder");  // é has no Shift-JIS form
  TreeListing listing;
  ASSERT_EQ(platform::ListFileTree(dir.Root(), &listing), 0u);
  ASSERT_EQ(listing.files.size(), 1u);
  EXPECT_EQ(listing.files[0].name, "ok.txt");
  ASSERT_EQ(listing.refused.size(), 2u);
  for (const TreeRefusal& refusal : listing.refused) {
    EXPECT_EQ(refusal.reason, TreeRefusal::Reason::kNotShiftJis) << refusal.path;
  }
}

#ifndef _WIN32
// What only a POSIX file system holds: names with a backslash, links that
// lead back up or nowhere, pipes.
TEST(FileTree, RefusesWhatNoArchiveNameCanStandFor) {
  TempDir dir;
  MakeNativeFile(dir, "a\\b.txt", "backslash");
  MakeNativeFile(dir, "sub/file.txt", "inside");
  fs::create_directory_symlink("..", Native(dir, "sub/up"));
  fs::create_symlink("nowhere", Native(dir, "dangling"));
  fs::create_symlink("sub/file.txt", Native(dir, "link.txt"));
  TreeListing listing;
  ASSERT_EQ(platform::ListFileTree(dir.Root(), &listing), 0u);
  ASSERT_EQ(listing.files.size(), 2u);
  EXPECT_EQ(listing.files[0].name, "link.txt");  // a link to a file is its content
  EXPECT_EQ(listing.files[1].name, "sub\\file.txt");
  std::map<std::string, TreeRefusal::Reason> refused;
  for (const TreeRefusal& refusal : listing.refused) refused[refusal.path] = refusal.reason;
  EXPECT_EQ(refused, (std::map<std::string, TreeRefusal::Reason>{
                         {"a\\b.txt", TreeRefusal::Reason::kBackslash},
                         {"dangling", TreeRefusal::Reason::kNotAFile},
                         {"sub/up", TreeRefusal::Reason::kFolderLoop},
                     }));
}
#endif

TEST(FileTree, RootThatIsNoFolder) {
  TempDir dir;
  MakeNativeFile(dir, "file.txt", "x");
  TreeListing listing;
  EXPECT_EQ(platform::ListFileTree(dir.Path("missing"), &listing), w::kErrorPathNotFound);
  EXPECT_EQ(platform::ListFileTree(dir.Path("file.txt"), &listing), w::kErrorDirectory);
}

// Writes a file below the root through a writer; the result of the step
// that failed, or of the commit.
platform::TreeWriteResult WriteTreeFile(const TempDir& dir, const std::string& name, const std::string& content,
                                        bool replace) {
  platform::TreeFileWriter writer;
  platform::TreeWriteResult created = writer.Create(dir.Root(), name);
  if (!created.Ok()) return created;
  uint32_t done = 0;
  EXPECT_TRUE(Host().WriteFile(writer.File(), content.data(), static_cast<uint32_t>(content.size()), &done));
  return writer.Commit(replace);
}

TEST(FileTree, NewFilesAreMovedIntoPlaceWithoutReplacingUnlessAsked) {
  TempDir dir;
  const std::string name = kShin + "\\" + kHyou + "\\" + kSo + ".txt";
  {
    platform::TreeFileWriter writer;
    ASSERT_TRUE(writer.Create(dir.Root(), name).Ok());
    ASSERT_NE(writer.File(), InvalidHandle());
    EXPECT_TRUE(fs::exists(Native(dir, "新/表/ソ.txt.hrvpack-0.tmp")));
    uint32_t done = 0;
    EXPECT_TRUE(Host().WriteFile(writer.File(), "first", 5, &done));
    ASSERT_TRUE(writer.Commit(false).Ok());
  }
  EXPECT_EQ(ReadNativeFile(dir, "新/表/ソ.txt"), "first");

  platform::TreeWriteResult refused = WriteTreeFile(dir, name, "second", false);
  EXPECT_EQ(refused.problem, platform::TreeWriteProblem::kExists);
  EXPECT_EQ(ReadNativeFile(dir, "新/表/ソ.txt"), "first");
  ASSERT_TRUE(WriteTreeFile(dir, name, "second", true).Ok());
  EXPECT_EQ(ReadNativeFile(dir, "新/表/ソ.txt"), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(Native(dir, "新/表")), fs::directory_iterator()), 1);

  HostHandle reader = platform::OpenTreeFileForRead(dir.Root(), name);
  ASSERT_NE(reader, InvalidHandle());
  char buffer[16] = {};
  uint32_t done = 0;
  EXPECT_TRUE(Host().ReadFile(reader, buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "second");
  Host().CloseHandle(reader);
}

// A temporary name that an open holds is someone's and never taken; one
// that an interrupted run left (nothing holds it) is removed.
TEST(FileTree, TemporaryNamesNeverTakeAFileInUse) {
  TempDir dir;
  MakeNativeFile(dir, "x.bin.hrvpack-0.tmp", "someone's");
  MakeNativeFile(dir, "x.bin.hrvpack-1.tmp", "left by a run that was killed");
  HostHandle held = Host().CreateFileA((dir.Root() + "x.bin.hrvpack-0.tmp").c_str(), w::kGenericRead | w::kGenericWrite,
                                       0, w::kOpenExisting, w::kFileAttributeNormal);
  ASSERT_NE(held, InvalidHandle());
  {
    platform::TreeFileWriter writer;
    ASSERT_TRUE(writer.Create(dir.Root(), "x.bin").Ok());
    EXPECT_TRUE(fs::exists(Native(dir, "x.bin.hrvpack-1.tmp")));  // the new one
    writer.Discard();
  }
  Host().CloseHandle(held);
  EXPECT_EQ(ReadNativeFile(dir, "x.bin.hrvpack-0.tmp"), "someone's");
  EXPECT_FALSE(fs::exists(Native(dir, "x.bin.hrvpack-1.tmp")));
  EXPECT_FALSE(fs::exists(Native(dir, "x.bin")));
}

// A file that is not written leaves none of the folders made for it; those
// that were there stay.
TEST(FileTree, AFileNotWrittenLeavesNoFolderMadeForIt) {
  TempDir dir;
  fs::create_directories(Native(dir, "kept"));
  {
    platform::TreeFileWriter writer;
    ASSERT_TRUE(writer.Create(dir.Root(), "kept\\a\\b\\c\\file.txt").Ok());
    EXPECT_TRUE(fs::exists(Native(dir, "kept/a/b/c")));
  }
  EXPECT_TRUE(fs::exists(Native(dir, "kept")));
  EXPECT_FALSE(fs::exists(Native(dir, "kept/a")));

  // A name too long for the system at its end, thousands of folders deep.
  std::string deep;
  for (int i = 0; i < 64; ++i) deep += "d\\";
  EXPECT_FALSE(WriteTreeFile(dir, deep + std::string(300, 'n'), "x", false).Ok());
  EXPECT_FALSE(fs::exists(Native(dir, "d")));
}

TEST(FileTree, NamesThatCannotBecomeFiles) {
  TempDir dir;
  MakeNativeFile(dir, "file.txt", "x");
  fs::create_directories(Native(dir, "folder"));
  struct Case {
    const char* what;
    std::string name;
    platform::TreeWriteProblem problem;
    uint32_t error;
    std::string at;
  };
  const Case cases[] = {
      {"a file on the way", "file.txt\\inner.txt", platform::TreeWriteProblem::kNotAFolder, 0, "file.txt"},
      {"a folder in the file's place", "folder", platform::TreeWriteProblem::kNotAFolder, 0, "folder"},
      {"a lead byte alone", "bad\x81.txt", platform::TreeWriteProblem::kSystem, w::kErrorNoUnicodeTranslation, ""},
      {"a folder that climbs", "..\\out.txt", platform::TreeWriteProblem::kSystem, w::kErrorInvalidName, ""},
  };
  for (const Case& c : cases) {
    platform::TreeFileWriter writer;
    const platform::TreeWriteResult result = writer.Create(dir.Root(), c.name);
    EXPECT_EQ(result.problem, c.problem) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_EQ(result.at, c.at) << c.what;
  }
  EXPECT_EQ(platform::CheckTreeName("ok\\" + kHyou + ".txt"), 0u);
  EXPECT_EQ(platform::CheckTreeName("bad\x81"), w::kErrorNoUnicodeTranslation);
  EXPECT_EQ(platform::CheckTreeName("bad\xFD.txt"), w::kErrorNoUnicodeTranslation);
}

// Links planted in the tree, to a folder or a file outside it: the write is
// refused where the link stands and nothing outside changes. The links are
// POSIX symbolic links, which Wine shows to a Windows program too.
TEST(FileTree, NothingIsWrittenThroughALink) {
  TempDir dir;
  TempDir outside;
  fs::create_directories(Native(dir, "root/real"));
  fs::create_directories(Native(outside, "target"));
  MakeNativeFile(outside, "victim.txt", "outside");
  const fs::path root = Native(dir, "root");
  std::error_code ignored;
  fs::create_directory_symlink(Native(outside, "target"), root / "link", ignored);
  fs::create_directory_symlink(Native(outside, "target"), root / "real" / "deeper", ignored);
  fs::create_symlink(Native(outside, "victim.txt"), root / "file.txt", ignored);
  if (!fs::is_symlink(root / "link")) GTEST_SKIP() << "this system makes no symbolic links here";
  const std::string rootText = dir.Root() + "root";
  struct Case {
    const char* what;
    std::string name;
    bool replace;
    std::string at;
  };
  const Case cases[] = {
      {"a link on the way", "link\\x.txt", false, "link"},
      {"a link deeper on the way", "real\\deeper\\new\\x.txt", false, "real\\deeper"},
      {"the name is a link", "file.txt", true, "file.txt"},
  };
  for (const Case& c : cases) {
    platform::TreeFileWriter writer;
    const platform::TreeWriteResult result = writer.Create(rootText, c.name);
    EXPECT_EQ(result.problem, platform::TreeWriteProblem::kLink) << c.what;
    EXPECT_EQ(result.at, c.at) << c.what;
  }
  EXPECT_TRUE(fs::is_empty(Native(outside, "target")));
  EXPECT_EQ(ReadNativeFile(outside, "victim.txt"), "outside");
  EXPECT_TRUE(fs::is_empty(root / "real" / "deeper"));
}

TEST(FileTree, ConversionsBetweenShiftJisAndUtf8) {
  EXPECT_EQ(platform::ShiftJisForDisplay(kHyou + "\\" + kSo), "表\\ソ");
  EXPECT_EQ(platform::ShiftJisForDisplay("a\x81"), "a\xEF\xBF\xBD");
  EXPECT_EQ(platform::ShiftJisForDisplay("\xFD" + kKatakanaA), "\xEF\xBF\xBD" "ア");
  EXPECT_EQ(platform::ShiftJisFromUtf8("表\\ソ.txt"), kHyou + "\\" + kSo + ".txt");
  EXPECT_EQ(platform::ShiftJisFromUtf8("\xF0\x9F\x98\x80"), std::nullopt);
  EXPECT_EQ(platform::ShiftJisFromUtf8("caf\xC3\xA9"), std::nullopt);
  // The host's code page is 932 in the tests' Wine prefix, as on the game's systems.
  EXPECT_EQ(platform::HostPathFromUtf8("data\\表.hrv"), "data\\" + kHyou + ".hrv");
  EXPECT_EQ(platform::HostPathFromUtf8("\xF0\x9F\x98\x80.hrv"), std::nullopt);
}

}  // namespace
}  // namespace mirelune::testing
