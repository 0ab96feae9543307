// The folder text's separators, counted by character, and the description of
// the registry source.

#include "apps/mirelune-update/folder_text.h"

#include <gtest/gtest.h>

#include "host/shift_jis_bytes.h"

namespace mirelune::cli {
namespace {

bool ShiftJisLead(uint8_t byte) { return shift_jis::IsLeadByte(byte); }

struct SeparatorCase {
  const char* text;
  bool endsWithSeparator;
  const char* holder;
};

TEST(FolderText, SeparatorsAreWholeCharacters) {
  const SeparatorCase cases[] = {
      {"C:\\Games\\Mirelune\\", true, "C:\\Games\\Mirelune\\"},
      {"C:\\Games\\Mirelune", false, "C:\\Games\\"},
      {"/home/player/mirelune/", true, "/home/player/mirelune/"},
      {"/home/player/mirelune", false, "/home/player/"},
      {"D:\\", true, "D:\\"},
      {"relative", false, ""},
      {"", false, ""},
      // 表 is 0x95 0x5C: its second byte has the backslash's code.
      {"C:\\\x95\x5C", false, "C:\\"},
      {"C:\\\x95\x5C\\", true, "C:\\\x95\x5C\\"},
      {"C:\\\x95\x5C\x95\x5C", false, "C:\\"},
      {"/srv/\x95\x5C/", true, "/srv/\x95\x5C/"},
      // A lead byte at the very end stands alone; the text still ends with no separator.
      {"C:\\x\x95", false, "C:\\"},
      {"C:\\\x95", false, "C:\\"},
  };
  for (const SeparatorCase& c : cases) {
    EXPECT_EQ(EndsWithFolderSeparator(c.text, ShiftJisLead), c.endsWithSeparator) << c.text;
    EXPECT_EQ(FolderHoldingFiles(c.text, ShiftJisLead), c.holder) << c.text;
  }
}

ui::RegistryValue Text(const char* text) {
  ui::RegistryValue value;
  value.keyOpened = value.valueRead = true;
  value.type = 1;
  value.data = std::string(text) + '\0';
  return value;
}

ui::RegistryValue KeyOnly() {
  ui::RegistryValue value;
  value.keyOpened = true;
  return value;
}

TEST(FolderText, TheDescriptionNamesTheSourceTheDialogUsed) {
  struct Case {
    std::map<std::string, ui::RegistryValue> reads;
    const char* mentioned;
  };
  const Case cases[] = {
      {{{"Directory", Text("C:\\Games\\")}, {"ProgramFilesDir", Text("C:\\Program Files")}}, "\"Directory\""},
      {{{"Directory", KeyOnly()}, {"ProgramFilesDir", Text("C:\\Apps")}}, "\"ProgramFilesDir\""},
      {{{"Directory", {}}, {"ProgramFilesDir", {}}}, "neither registry value"},
      {{}, "neither registry value"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(DescribeRegistrySource(c.reads, "the registry").find(c.mentioned), std::string::npos) << c.mentioned;
  }
}

}  // namespace
}  // namespace mirelune::cli
