/*
 * Pins down which relative paths CheckRelativePath accepts, which problem it names for the others
 * and at which byte that problem begins. A table pairs each spelling with its expected verdict,
 * and one loop runs the whole table through the function. A second test asks PathProblemText for
 * the wording of each listed problem. Paths are raw bytes, with Shift-JIS names written as hex
 * escapes, so offsets count bytes and not characters.
 */
#include "archive/relative_path.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelune::archive {
namespace {

using P = PathProblem;

TEST(RelativePath, EachSpellingIsJudged) {
  const struct {
    std::string path;
    PathProblem problem;
    // Byte where the offending component or wildcard character starts, 0 for accepted paths. In
    // data\..\..\x it is 5, just past data\, so the first climb is reported and not the second; in
    // a?.txt it is 1, the question mark itself.
    size_t offset;
  } cases[] = {
      // Inside.
      {"a.dat", P::kNone, 0},
      {"data\\bgm.dat", P::kNone, 0},
      {"data/bgm.dat", P::kNone, 0},
      {".\\data\\a.dat", P::kNone, 0},
      {"data\\.\\a.dat", P::kNone, 0},
      {"data\\\\a.dat", P::kNone, 0},  // a doubled separator is read as one
      {"data\\", P::kNone, 0},         // the folder data
      {"a..b\\c.", P::kNone, 0},       // dots inside names climb nothing
      {".hidden", P::kNone, 0},
      {"ab:c", P::kNone, 0},           // a stream of the file ab, not a drive
      {"data\\a:b", P::kNone, 0},
      {"console.txt", P::kNone, 0},
      {"com10", P::kNone, 0},
      {"lpt", P::kNone, 0},
      // Shift-JIS: 表 and ソ end in 0x5C, which is no separator there.
      {"\x95\x5C\\a.dat", P::kNone, 0},
      {"\x95\x5C..\\a.dat", P::kNone, 0},     // the component is 表..
      {"\x83\x5C\x95\x5C", P::kNone, 0},      // ソ表
      {"data\\\x83\x5C.dat", P::kNone, 0},
      {"\x81\x48.txt", P::kNone, 0},           // ？ (full-width) is no wildcard
      // Names nothing.
      {"", P::kEmpty, 0},
      {".", P::kEmpty, 0},
      {".\\.\\", P::kEmpty, 0},
      // Climbs.
      {"..", P::kParentComponent, 0},
      {"..\\..\\outside\\victim.txt", P::kParentComponent, 0},
      {"data\\..\\..\\x", P::kParentComponent, 5},
      {"data/../x", P::kParentComponent, 5},
      {"data\\..", P::kParentComponent, 5},
      {"data\\...\\x", P::kParentComponent, 5},
      {"data\\.. \\x", P::kParentComponent, 5},
      {"\x95\x5C\\..\\x", P::kParentComponent, 3},  // 表 then a real ..
      {"a\\\x95\x5C\\..", P::kParentComponent, 5},
      // Rooted, drives, UNC and devices.
      {"\\windows\\x", P::kRooted, 0},
      {"/etc/passwd", P::kRooted, 0},
      {"C:", P::kDrive, 0},
      {"C:\\x", P::kDrive, 0},
      {"c:x", P::kDrive, 0},
      {"z:/x", P::kDrive, 0},
      {"\\\\server\\share\\x", P::kUncOrDevice, 0},
      {"\\\\?\\C:\\x", P::kUncOrDevice, 0},
      {"\\\\.\\PhysicalDrive0", P::kUncOrDevice, 0},
      {"//server/share", P::kUncOrDevice, 0},
      {"\\/x", P::kUncOrDevice, 0},
      {"CON", P::kReservedDeviceName, 0},
      {"data\\nul", P::kReservedDeviceName, 5},
      {"data\\Nul.txt", P::kReservedDeviceName, 5},
      {"aux .dat", P::kReservedDeviceName, 0},
      {"COM1", P::kReservedDeviceName, 0},
      {"lpt9.log", P::kReservedDeviceName, 0},
      {"prn:", P::kReservedDeviceName, 0},
      {"conout$", P::kReservedDeviceName, 0},
      // Wildcards.
      {"data\\*.dat", P::kWildcard, 5},
      {"a?.txt", P::kWildcard, 1},
      {"*", P::kWildcard, 0},
      {"\x95\x5C*", P::kWildcard, 2},
  };
  for (const auto& c : cases) {
    // All rows share one loop, so this trace is what ties a failure to its path.
    SCOPED_TRACE("path \"" + c.path + "\"");
    const PathVerdict verdict = CheckRelativePath(c.path);
    EXPECT_EQ(verdict.problem, c.problem);
    EXPECT_EQ(verdict.offset, c.offset);
    // StaysInside has to agree with kNone on every row, which makes an empty path a refusal too,
    // although it climbs nowhere.
    EXPECT_EQ(verdict.StaysInside(), c.problem == P::kNone);
  }
}

TEST(RelativePath, EveryProblemHasAText) {
  // The problems are listed by hand, so a new enumerator is covered only once it is added here.
  for (PathProblem problem : {P::kNone, P::kEmpty, P::kParentComponent, P::kRooted, P::kDrive, P::kUncOrDevice,
                              P::kReservedDeviceName, P::kWildcard}) {
    // More than five characters rules out an empty or token text.
    EXPECT_GT(std::string(PathProblemText(problem)).size(), 5u);
  }
  EXPECT_STREQ(PathProblemText(P::kParentComponent), "has a \"..\" component");
}

}  // namespace
}  // namespace mirelune::archive
