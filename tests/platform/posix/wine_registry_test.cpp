// Reading Wine's registry files: the format, and files that are damaged,
// huge or no files at all.

#include "platform/posix/wine_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace mirelune::posix {
namespace {

// Feeds registry text to WineRegistryFile, from memory through Parse and from disk through Read
// and Probe, and checks which keys and values come out. ReadString returns an optional, and
// missing, damaged and non-string values all come back as nothing, so a bad line does not spoil
// the good ones after it. Parse and Read can be given a list of wanted keys and then keep no
// others. Read and Probe report through the read, missing and problem fields instead. The later
// fixture writes its files into a temp folder.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// One sample holds the format's odd cases: typed values, escapes, a string and a hex value
// continued over two lines, a default value, a CR LF blank line and an escaped bracket in a key
// name.
const char kSystemReg[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1702610000\n"
    "#time=1da2f1e8d5a6e2c\n"
    "\"CommonFilesDir\"=\"C:\\\\Program Files\\\\Common Files\"\n"
    "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n"
    "\"ProgramFilesPath\"=str(2):\"%ProgramFiles%\"\n"
    "\"Size\"=dword:00000010\n"
    "\n"
    "[Software\\\\Tavenor\\\\Mirelune] 1702610001\n"
    "\"Directory\"=\"C:\\\\Games\\\\\\x30df\\x30ec\\x30eb\\x30fc\\x30cd\\\\\"\n"
    "\"Quoted\"=\"say \\\"hi\\\"\\tnow\"\n"
    "\"Long\"=\"first \\\n"
    "  second\"\n"
    "\"Digits\"=\"\\x30c7\\x0031x\"\n"
    "@=\"default\"\n"
    "\"Binary\"=hex:01,02,\\\n"
    "  03\n"
    "\r\n"
    "[Software\\\\Odd\\]Name] 1\n"
    "\"X\"=\"y\"\n";

TEST(WineRegistry, ReadsStringValues) {
  WineRegistryFile file = WineRegistryFile::Parse(kSystemReg);
  struct Case {
    const char* key;
    const char* value;
    std::optional<std::string> expected;
  };
  // Keys match without regard to case or to a backslash at either end. A str(2) value comes back
  // unexpanded, while dword and hex values give nothing. "Long" loses the backslash, the line end
  // and the two spaces of indent, which leaves "first second". An escape takes up to four hex
  // digits, so \x0031x is "1" and then "x". The empty value name reads the "@" line.
  const Case cases[] = {
      {"Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "C:\\Program Files"},
      {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "programfilesdir", "C:\\Program Files"},
      {"\\Software\\Microsoft\\Windows\\CurrentVersion\\", "ProgramFilesDir", "C:\\Program Files"},
      {"Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesPath", "%ProgramFiles%"},
      {"Software\\Microsoft\\Windows\\CurrentVersion", "Size", std::nullopt},
      {"Software\\Microsoft\\Windows\\CurrentVersion", "Missing", std::nullopt},
      {"Software\\Tavenor\\Mirelune", "Directory", U8(u8"C:\\Games\\ミレルーネ\\")},
      {"software\\tavenor\\mirelune", "DIRECTORY", U8(u8"C:\\Games\\ミレルーネ\\")},
      {"Software\\Tavenor\\Mirelune", "Quoted", "say \"hi\"\tnow"},
      {"Software\\Tavenor\\Mirelune", "Long", "first second"},
      {"Software\\Tavenor\\Mirelune", "Digits", U8(u8"デ1x")},
      {"Software\\Tavenor\\Mirelune", "", "default"},
      {"Software\\Tavenor\\Mirelune", "Binary", std::nullopt},
      {"Software\\Odd]Name", "X", "y"},
      {"Software\\Tavenor", "Directory", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file.ReadString(c.key, c.value), c.expected) << c.key << " / " << c.value;
  }
  EXPECT_TRUE(file.HasKey("SOFTWARE\\Tavenor\\Mirelune"));
  // The parent of a key has no section of its own in the text, so it does not count as a key.
  EXPECT_FALSE(file.HasKey("SOFTWARE\\Tavenor"));
}

TEST(WineRegistry, DamagedLinesAreSkipped) {
  // "Open" has no closing quote, and \xd800 is half of a surrogate pair, which stands for no
  // character alone. "Good" after them must still be read.
  WineRegistryFile file = WineRegistryFile::Parse(
      "[Software\\\\A] 1\n"
      "\"Open\"=\"no end\n"
      "\"Bad\"=\"\\xd800\"\n"
      "\"Good\"=\"ok\"\n"
      "not a value\n"
      "[Unclosed\n"
      "\"Orphan\"=\"x\"\n");
  EXPECT_EQ(file.ReadString("Software\\A", "Open"), std::nullopt);
  EXPECT_EQ(file.ReadString("Software\\A", "Bad"), std::nullopt);
  EXPECT_EQ(file.ReadString("Software\\A", "Good"), std::optional<std::string>("ok"));
  EXPECT_EQ(file.ReadString("Unclosed", "Orphan"), std::nullopt);
}

TEST(WineRegistry, OnlyTheKeysAskedForAreKept) {
  // The wanted key is spelled in another case than in the text, so the filter has to compare as
  // the lookups do.
  WineRegistryFile file = WineRegistryFile::Parse(kSystemReg, {"SOFTWARE\\TAVENOR\\Mirelune"});
  EXPECT_TRUE(file.HasKey("Software\\Tavenor\\Mirelune"));
  EXPECT_EQ(file.ReadString("Software\\Tavenor\\Mirelune", "Long"), std::optional<std::string>("first second"));
  EXPECT_FALSE(file.HasKey("Software\\Microsoft\\Windows\\CurrentVersion"));
  EXPECT_TRUE(file.Is64Bit());
  EXPECT_FALSE(WineRegistryFile::Parse("#arch=win32\n[A] 1\n").Is64Bit());
  EXPECT_FALSE(WineRegistryFile::Parse("[A] 1\n#arch=win64\n").Is64Bit()) << "only the head names the architecture";

  // Names spelled differently, near misses, and a name that needs decoding.
  WineRegistryFile some = WineRegistryFile::Parse(
      "[\\\\Software\\\\A\\\\] 1\n\"V\"=\"a\"\n"
      "[Software\\\\AB] 1\n\"V\"=\"ab\"\n"
      "[Software] 1\n\"V\"=\"s\"\n"
      "[Software\\\\\\x30df] 1\n\"V\"=\"mi\"\n"
      "[Software\\\\\\x0041] 1\n\"W\"=\"escaped A\"\n",
      {"software\\a", U8(u8"SOFTWARE\\ミ")});
  // Two sections name this key once decoded: one with outer backslashes, one with \x0041 for "A".
  // Their values are merged, so V comes from the first and W from the second.
  EXPECT_EQ(some.ReadString("Software\\A", "V"), std::optional<std::string>("a"));
  EXPECT_EQ(some.ReadString("Software\\A", "W"), std::optional<std::string>("escaped A"));
  EXPECT_EQ(some.ReadString(U8(u8"Software\\ミ"), "V"), std::optional<std::string>("mi"));
  // "Software\AB" begins like the wanted key and "Software" is its parent, so the filter must
  // compare whole names.
  EXPECT_FALSE(some.HasKey("Software\\AB"));
  EXPECT_FALSE(some.HasKey("Software"));
}

TEST(WineRegistry, ThirtyTwoBitViewOfAKey) {
  // Wow6432Node goes in right after the first part, which is written in capitals whatever its case
  // was. A key under another root, or with nothing below SOFTWARE, gives an empty string.
  EXPECT_EQ(KeyInThirtyTwoBitView("SOFTWARE\\Tavenor\\Mirelune"), "SOFTWARE\\Wow6432Node\\Tavenor\\Mirelune");
  EXPECT_EQ(KeyInThirtyTwoBitView("software\\x"), "SOFTWARE\\Wow6432Node\\x");
  EXPECT_EQ(KeyInThirtyTwoBitView("System\\x"), "");
  EXPECT_EQ(KeyInThirtyTwoBitView("SOFTWARE\\"), "");
}

namespace fs = std::filesystem;

class RegistryFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_.Root() + name;
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  mirelune::testing::TempDir dir_;
};

TEST_F(RegistryFileTest, ReadingAFileGivesTheSameAsParsingItsText) {
  // Keys and values at every distance from the reader's 64 KiB pieces, a
  // continued line across a piece's end, and CR LF line ends.
  std::string text = "WINE REGISTRY Version 2\r\n#arch=win64\n";
  // The value length runs from 0 to 96 and shifts the lines against the piece borders; the text
  // comes to about 350,000 bytes, more than five pieces.
  for (int i = 0; i < 3000; ++i) {
    text += "[Software\\\\K" + std::to_string(i) + "] 1\n\"V\"=\"" + std::string(static_cast<size_t>(i % 97), 'x') +
            "\"\r\n\"Hex\"=hex:01,\\\n  02\n\"Joined\"=\"a\\\n  b" + std::to_string(i) + "\"\n";
  }
  const std::string path = Write("system.reg", text);
  // The first section, one from the middle and the last, so a reader that stops early or loses its
  // place is noticed.
  RegistryFileRead read = WineRegistryFile::Read(path, {"Software\\K0", "Software\\K1234", "Software\\K2999"});
  ASSERT_TRUE(read.read) << read.problem;
  EXPECT_TRUE(read.file.Is64Bit());
  for (int i : {0, 1234, 2999}) {
    const std::string key = "Software\\K" + std::to_string(i);
    // For 0 the expected value is an empty string, which must differ from nothing; 1234 gives 70
    // letters and 2999 gives 89.
    EXPECT_EQ(read.file.ReadString(key, "V"), std::string(static_cast<size_t>(i % 97), 'x')) << i;
    EXPECT_EQ(read.file.ReadString(key, "Joined"), "ab" + std::to_string(i)) << i;
    EXPECT_EQ(read.file.ReadString(key, "Hex"), std::nullopt) << i;
  }
  // K1 is in the file and begins the name K1234, but it was not asked for.
  EXPECT_FALSE(read.file.HasKey("Software\\K1"));
  WineRegistryFile parsed = WineRegistryFile::Parse(text, {"Software\\K1234"});
  EXPECT_EQ(parsed.ReadString("Software\\K1234", "Joined"), std::optional<std::string>("ab1234"));
}

TEST_F(RegistryFileTest, AnOverlongLineIsSkippedAndTheRestIsRead) {
  // Longer than the limit even before the name and the quotes are added.
  const std::string huge(WineRegistryFile::kMaxLineBytes + 10, 'z');
  const std::string path = Write("system.reg",
                                 "WINE REGISTRY Version 2\n"
                                 "[Software\\\\A] 1\n"
                                 "\"Big\"=\"" + huge + "\"\n"
                                 "\"After\"=\"ok\"\n"
                                 "\"Continued\"=\"" + huge + "\\\n  tail\"\n"
                                 "\"Last\"=\"fine\"\n"
                                 "[Software\\\\" + huge + "] 1\n"
                                 "\"Orphan\"=\"x\"\n"
                                 "[Software\\\\B] 1\n"
                                 "\"B\"=\"b\"\n");
  RegistryFileRead read = WineRegistryFile::Read(path, {"Software\\A", "Software\\B"});
  ASSERT_TRUE(read.read) << read.problem;
  // An overlong value is dropped whole; a shortened text would pass for the real one.
  EXPECT_EQ(read.file.ReadString("Software\\A", "Big"), std::nullopt);
  EXPECT_EQ(read.file.ReadString("Software\\A", "After"), std::optional<std::string>("ok"));
  // The line that continues the overlong one has to go with it, and reading picks up again at
  // "Last".
  EXPECT_EQ(read.file.ReadString("Software\\A", "Continued"), std::nullopt);
  EXPECT_EQ(read.file.ReadString("Software\\A", "Last"), std::optional<std::string>("fine"));
  EXPECT_EQ(read.file.ReadString("Software\\A", "Orphan"), std::nullopt) << "a key whose name was cut ends key A";
  EXPECT_EQ(read.file.ReadString("Software\\B", "B"), std::optional<std::string>("b"));
}

TEST_F(RegistryFileTest, FilesThatAreNoRegistryGiveAReason) {
  const std::string folder = dir_.Root() + "folder";
  fs::create_directory(folder);
  const std::string pipe = dir_.Root() + "pipe";
  // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string loop = dir_.Root() + "loop";
  fs::create_symlink(loop, loop);
  const std::string huge = dir_.Root() + "huge.reg";
  { std::ofstream(huge) << "WINE REGISTRY Version 2\n"; }
  // Grows the file to one byte over the limit as a hole that takes hardly any disk space. The
  // header is valid, so the size is the only ground for refusal.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(WineRegistryFile::kMaxFileBytes + 1)), 0);  // sparse

  struct Case {
    const char* name;
    std::string path;
    bool missing;
    const char* reason;
  };
  // Only the absent path counts as missing; the looping link exists and is a failure of another
  // kind. The binary row passes its length, 7, because the text holds NUL bytes. "Version 23"
  // begins with the accepted header, so the whole line must be compared.
  const Case cases[] = {
      {"missing", dir_.Root() + "none.reg", true, "does not exist"},
      {"folder", folder, false, "folder"},
      {"named pipe", pipe, false, "not a regular file"},
      {"link that loops", loop, false, "loops"},
      {"huge", huge, false, "MiB"},
      {"empty", Write("empty.reg", ""), false, "not a Wine registry file"},
      {"binary", Write("binary.reg", std::string("\x7f" "ELF\0\0\x01", 7)), false, "not a Wine registry file"},
      {"another version", Write("v1.reg", "WINE REGISTRY Version 1\n[A] 1\n"), false, "not a Wine registry file"},
      {"header with more", Write("more.reg", "WINE REGISTRY Version 23\n"), false, "not a Wine registry file"},
  };
  for (const Case& c : cases) {
    // Probe and Read must agree on each bad file, on the reason as well as on the missing flag.
    for (bool probe : {false, true}) {
      RegistryFileRead read =
          probe ? WineRegistryFile::Probe(c.path) : WineRegistryFile::Read(c.path, {"Software\\A"});
      EXPECT_FALSE(read.read) << c.name;
      EXPECT_EQ(read.missing, c.missing) << c.name;
      EXPECT_NE(read.problem.find(c.reason), std::string::npos) << c.name << ": " << read.problem;
    }
  }
  // The header may end at the end of the file, with LF or with CR LF, and needs no keys after it.
  for (const char* good : {"WINE REGISTRY Version 2", "WINE REGISTRY Version 2\n", "WINE REGISTRY Version 2\r\n[A] 1\n"}) {
    const std::string path = Write("good.reg", good);
    EXPECT_TRUE(WineRegistryFile::Read(path, {"A"}).read) << good;
    EXPECT_TRUE(WineRegistryFile::Probe(path).read) << good;
  }
}

}  // namespace
}  // namespace mirelune::posix
