#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text_file.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // what fgets with a 256-byte buffer gives
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// Every line fgets with a 256-byte buffer would give for the file.
std::vector<std::string> ReadLines(const std::string& path) {
  TextFileReader reader;
  EXPECT_TRUE(reader.Open(path.c_str()));
  std::vector<std::string> lines;
  char line[256];
  while (reader.ReadLine(line, sizeof line)) lines.emplace_back(line);
  return lines;
}

class TextModeRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TextModeRead, TranslatesAsTheRuntimeDoes) {
  const ReadCase& c = GetParam();
  TempDir folder;
  ASSERT_TRUE(WriteFileBytes(folder.Path("list.txt"), c.bytes));
  EXPECT_EQ(ReadLines(folder.Path("list.txt")), c.lines);
}

// The reader's buffer holds 64 KiB: count x bytes fill it up to the byte
// before a tail, and the pieces fgets gives for them come first.
std::string Filled(size_t count, const std::string& tail) { return std::string(count, 'x') + tail; }
std::vector<std::string> Pieces(size_t count, std::vector<std::string> then) {
  std::vector<std::string> lines(count / 255, std::string(255, 'x'));
  if (count % 255 != 0) then.front().insert(0, std::string(count % 255, 'x'));
  lines.insert(lines.end(), then.begin(), then.end());
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, TextModeRead,
    ::testing::Values(
        ReadCase{"CrLfIsOneLineEnd", "a\r\nb\r\n", {"a\n", "b\n"}},
        ReadCase{"LoneCrStays", "a\rb\n", {"a\rb\n"}},
        ReadCase{"CrCrLfKeepsOneCr", "a\r\r\nb\n", {"a\r\n", "b\n"}},
        ReadCase{"CrAtTheEnd", "a\r", {"a\r"}},
        ReadCase{"CrThenCtrlZEndsTheInput", "a\r\x1A" "b\n", {"a\r"}},
        ReadCase{"CtrlZEndsTheInput", "a\n\x1A" "b\n", {"a\n"}},
        // CR last in the buffer, LF first after the refill.
        ReadCase{"CrLfAcrossTheRefill", Filled(65535, "\r\nb"), Pieces(65535, {"\n", "b"})},
        // The second CR is the last byte before the refill.
        ReadCase{"CrCrLfBeforeTheRefill", Filled(65534, "\r\r\nb"), Pieces(65534, {"\r", "\n", "b"})},
        // The second CR is the first byte after the refill.
        ReadCase{"CrCrLfAfterTheRefill", Filled(65535, "\r\r\nb"), Pieces(65535, {"\r\n", "b"})}));

// fgets gives no line when a read fails, not even the part read before it;
// the lines read in full before the failure stand.
TEST(TextFileReader, AReadErrorEndsTheInputWithoutThePartLine) {
  TempDir folder;
  ASSERT_TRUE(WriteFileBytes(folder.Path("list.txt"), Filled(65530, "\nab\ncut") + "off\nnext\n"));
  FaultInjectingHost host(NativeHost());
  host.FailRead(2);  // the refill after the first 64 KiB
  ScopedHost scoped(host);
  EXPECT_EQ(ReadLines(folder.Path("list.txt")), Pieces(65530, {"\n", "ab\n"}));
}

}  // namespace
}  // namespace mirelune::testing
