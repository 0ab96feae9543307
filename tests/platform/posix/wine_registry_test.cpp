// Reading Wine's registry files.

#include "platform/posix/wine_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelune::posix {
namespace {

std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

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
  EXPECT_FALSE(file.HasKey("SOFTWARE\\Tavenor"));
}

TEST(WineRegistry, DamagedLinesAreSkipped) {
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

TEST(WineRegistry, MissingFileIsNothing) {
  EXPECT_FALSE(WineRegistryFile::Load("/nonexistent/system.reg").has_value());
}

}  // namespace
}  // namespace mirelune::posix
