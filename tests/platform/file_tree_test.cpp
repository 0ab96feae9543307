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

std::string WriteAndClose(HostHandle file, const std::string& content) {
  uint32_t done = 0;
  EXPECT_TRUE(Host().WriteFile(file, content.data(), static_cast<uint32_t>(content.size()), &done));
  EXPECT_TRUE(Host().CloseHandle(file));
  return content;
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

TEST(FileTree, NewFilesAreMovedIntoPlaceWithoutReplacingUnlessAsked) {
  TempDir dir;
  const std::string name = kShin + "\\" + kHyou + "\\" + kSo + ".txt";
  std::string temporary;
  HostHandle file = platform::CreateTreeFileBeside(dir.Root(), name, &temporary);
  ASSERT_NE(file, InvalidHandle());
  EXPECT_EQ(temporary, name + ".hrvpack-0.tmp");
  WriteAndClose(file, "first");
  ASSERT_TRUE(platform::MoveTreeFile(dir.Root(), temporary, name, false));
  EXPECT_EQ(ReadNativeFile(dir, "新/表/ソ.txt"), "first");

  file = platform::CreateTreeFileBeside(dir.Root(), name, &temporary);
  ASSERT_NE(file, InvalidHandle());
  WriteAndClose(file, "second");
  Host().SetLastError(0);
  EXPECT_FALSE(platform::MoveTreeFile(dir.Root(), temporary, name, false));
  EXPECT_EQ(Host().GetLastError(), w::kErrorAlreadyExists);
  EXPECT_EQ(ReadNativeFile(dir, "新/表/ソ.txt"), "first");
  ASSERT_TRUE(platform::MoveTreeFile(dir.Root(), temporary, name, true));
  EXPECT_EQ(ReadNativeFile(dir, "新/表/ソ.txt"), "second");
  EXPECT_FALSE(fs::exists(Native(dir, "新/表/ソ.txt.hrvpack-0.tmp")));

  HostHandle reader = platform::OpenTreeFileForRead(dir.Root(), name);
  ASSERT_NE(reader, InvalidHandle());
  char buffer[16] = {};
  uint32_t done = 0;
  EXPECT_TRUE(Host().ReadFile(reader, buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "second");
  Host().CloseHandle(reader);
}

TEST(FileTree, TemporaryNamesNeverTakeAnExistingFile) {
  TempDir dir;
  MakeNativeFile(dir, "x.bin.hrvpack-0.tmp", "someone's");
  std::string temporary;
  HostHandle file = platform::CreateTreeFileBeside(dir.Root(), "x.bin", &temporary);
  ASSERT_NE(file, InvalidHandle());
  EXPECT_EQ(temporary, "x.bin.hrvpack-1.tmp");
  Host().CloseHandle(file);
  EXPECT_EQ(ReadNativeFile(dir, "x.bin.hrvpack-0.tmp"), "someone's");
  EXPECT_TRUE(platform::DeleteTreeFile(dir.Root(), temporary));
  EXPECT_FALSE(fs::exists(Native(dir, temporary)));
}

TEST(FileTree, NamesThatCannotBecomeFiles) {
  TempDir dir;
  MakeNativeFile(dir, "file.txt", "x");
  std::string temporary;
  struct Case {
    const char* what;
    std::string name;
    uint32_t error;
  };
  const Case cases[] = {
      {"a file on the way", "file.txt\\inner.txt", w::kErrorPathNotFound},
      {"a lead byte alone", "bad\x81.txt", w::kErrorNoUnicodeTranslation},
      {"a folder that climbs", "..\\out.txt", w::kErrorInvalidName},
  };
  for (const Case& c : cases) {
    Host().SetLastError(0);
    EXPECT_EQ(platform::CreateTreeFileBeside(dir.Root(), c.name, &temporary), InvalidHandle()) << c.what;
    EXPECT_EQ(Host().GetLastError(), c.error) << c.what;
  }
  EXPECT_EQ(platform::CheckTreeName("ok\\" + kHyou + ".txt"), 0u);
  EXPECT_EQ(platform::CheckTreeName("bad\x81"), w::kErrorNoUnicodeTranslation);
  EXPECT_EQ(platform::CheckTreeName("bad\xFD.txt"), w::kErrorNoUnicodeTranslation);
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
