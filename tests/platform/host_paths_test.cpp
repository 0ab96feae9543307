// How the host reads paths: either separator, names found whatever the case
// of their ASCII letters, folder by folder, and Shift-JIS names whose second
// byte is 0x5C ('\'), which stays part of the character.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/platform/host_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
namespace fs = std::filesystem;

// CP932 bytes of names whose second byte is 0x5C.
const std::string kHyou = "\x95\x5C";                          // 表
// Just the first of the three characters, 83 5C, holds the byte 0x5C. Code that split paths byte
// by byte would break the name after 0x83.
const std::string kSofuto = "\x83\x5C\x83\x74\x83\x67";        // ソフト
const std::string kNouryoku = "\x94\x5C\x97\xCD";              // 能力

// Each test gets one file, two folders deep, stored in mixed case so that all-lower and all-upper
// spellings both differ from it.
class HostPaths : public ::testing::Test {
 protected:
  // Parents are made before what goes into them.
  void SetUp() override {
    ASSERT_TRUE(MakeDirectory(dir_.Path("Data")));
    ASSERT_TRUE(MakeDirectory(dir_.Path("Data\\Sound")));
    ASSERT_TRUE(WriteFileBytes(dir_.Path("Data\\Sound\\Voice.PAK"), "voice"));
  }
  std::string Path(const std::string& relative) const { return dir_.Path(relative); }

  TempDir dir_;
};

// Each spelling is tried in two ways: reading proves that it reaches the file, and searching
// proves that the stored name comes back, not the spelling asked for.
TEST_F(HostPaths, FindsExistingNamesWhateverTheCaseAndSeparator) {
  // In the last spelling the single dot changes nothing, and the double dot undoes the first
  // Sound, which leaves dAtA\Sound\VOICE.pak.
  const char* spellings[] = {
      "Data\\Sound\\Voice.PAK", "data\\sound\\voice.pak", "DATA\\SOUND\\VOICE.PAK", "Data/Sound/Voice.PAK",
      "data/SOUND\\voice.Pak",  "dAtA\\.\\Sound\\..\\Sound\\VOICE.pak",
  };
  for (const char* spelling : spellings) {
    EXPECT_EQ(ReadFileBytes(Path(spelling)), std::string("voice")) << spelling;
    SearchOutcome search = FindAll(Path(spelling));
    ASSERT_TRUE(search.found) << spelling;
    EXPECT_EQ(search.entries, (std::vector<FoundEntry>{{"Voice.PAK", false}})) << "the name as stored: " << spelling;
  }
}

// On a file system that tells case apart, a careless write would create voice.pak beside
// Voice.PAK. The listing must show a single file, still under its first name, with the new
// contents.
TEST_F(HostPaths, ExistingFileIsOverwrittenUnderItsOwnName) {
  ASSERT_TRUE(WriteFileBytes(Path("DATA\\sound\\voice.pak"), "new"));
  SearchOutcome search = FindAll(Path("Data\\Sound\\*"));
  std::vector<FoundEntry> expected = {{".", true}, {"..", true}, {"Voice.PAK", false}};
  EXPECT_EQ(search.entries, expected);
  EXPECT_EQ(ReadFileBytes(Path("Data\\Sound\\Voice.PAK")), std::string("new"));
}

// The folders are matched to the existing Data\Sound, while the new name has nothing to match and
// is stored as given.
TEST_F(HostPaths, CreatedFileKeepsTheSpellingItWasGiven) {
  ASSERT_TRUE(WriteFileBytes(Path("data\\sound\\NewFile.Dat"), "x"));
  SearchOutcome search = FindAll(Path("DATA\\SOUND\\newfile.dat"));
  EXPECT_EQ(search.entries, (std::vector<FoundEntry>{{"NewFile.Dat", false}}));
}

// Names are created, read and searched through the host, then looked up on disk. If 0x5C within a
// character were taken for a separator, the names would fall apart into folders that do not exist.
TEST_F(HostPaths, ShiftJisNamesWithBackslashSecondBytes) {
  HostServices& host = NativeHost();
  std::string folder = Path(kSofuto);
  ASSERT_TRUE(host.CreateDirectoryA(folder.c_str()));
  std::string file = folder + "\\" + kHyou + ".txt";
  ASSERT_TRUE(WriteFileBytes(file, "hyou"));
  ASSERT_TRUE(WriteFileBytes(folder + "/" + kNouryoku + ".dat", "nouryoku"));

  EXPECT_EQ(ReadFileBytes(file), std::string("hyou"));
  EXPECT_EQ(ReadFileBytes(folder + "/" + kHyou + ".TXT"), std::string("hyou"));

  struct Case {
    std::string pattern;
    std::vector<FoundEntry> expected;
  };
  const Case cases[] = {
      {folder + "\\" + kHyou + ".txt", {{kHyou + ".txt", false}}},
      {folder + "\\?.txt", {{kHyou + ".txt", false}}},
      {folder + "\\??.dat", {{kNouryoku + ".dat", false}}},
      {folder + "\\*.*", {{".", true}, {"..", true}, {kNouryoku + ".dat", false}, {kHyou + ".txt", false}}},
      {Path("*") + kSofuto.substr(2), {{kSofuto, true}}},
  };
  for (const Case& c : cases) {
    SearchOutcome search = FindAll(c.pattern);
    ASSERT_TRUE(search.found) << c.pattern;
    // The order of a listing is the file system's; compare as sets.
    std::vector<FoundEntry> entries = search.entries;
    // Orders by name alone, which is enough because no name occurs twice in a listing.
    auto byName = [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; };
    std::sort(entries.begin(), entries.end(), byName);
    std::vector<FoundEntry> expected = c.expected;
    std::sort(expected.begin(), expected.end(), byName);
    EXPECT_EQ(entries, expected) << c.pattern;
  }

  // On disk the names are the characters themselves (UTF-8 natively, UTF-16
  // on Windows), not the CP932 bytes.
  fs::path native = fs::path(dir_.Root()) / fs::path(u8"ソフト");
  // Looks through std::filesystem and not the host, so that a wrong conversion made alike in
  // writing and reading cannot go unnoticed.
  EXPECT_TRUE(fs::is_directory(native));
  EXPECT_TRUE(fs::is_regular_file(native / fs::path(u8"表.txt")));
  EXPECT_TRUE(fs::is_regular_file(native / fs::path(u8"能力.dat")));
}

// The byte 0x5C has to be read by its place: inside 83 5C and 95 5C it belongs to the character,
// and between the two names it stays a backslash.
TEST_F(HostPaths, AnsiToUtf8ShowsShiftJis) {
  HostServices& host = NativeHost();
  // The cast is needed where u8 literals are made of char8_t, as in C++20.
  EXPECT_EQ(host.AnsiToUtf8(kSofuto + "\\" + kHyou), std::string(reinterpret_cast<const char*>(u8"ソフト\\表")));
  EXPECT_EQ(host.AnsiToUtf8("C:\\Games\\"), "C:\\Games\\");
  EXPECT_EQ(host.AnsiToUtf8(""), "");
}

}  // namespace
}  // namespace mirelune::testing
