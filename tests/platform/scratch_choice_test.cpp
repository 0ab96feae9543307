// Which memory-backed place takes short-lived work: room with a margin, a
// modest share of memory, a folder text short enough, and plain ASCII.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/scratch_folder.h"

namespace mirelune::platform {
namespace {

// The shift is done on a 64-bit one because sizes such as 24 * kGiB below do not fit in 32 bits.
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(ScratchChoice, TakesTheFirstPlaceThatHoldsTheWorkWithAMargin) {
  // Large enough that memory decides nothing in the rows using it: a quarter of 24 GiB is 6 GiB,
  // and those rows ask for 500 MiB at most.
  const MemoryFigures plenty{24 * kGiB, 20 * kGiB};
  const ScratchPlace shm{"/dev/shm", true, 24 * kGiB};
  const ScratchPlace small{"/run/user/1000", true, 600 * kMiB};
  const ScratchPlace disk{"/var/tmp", false, 200 * kGiB};
  struct Case {
    const char* name;
    std::vector<ScratchPlace> places;
    MemoryFigures memory;
    uint64_t bytes;
    size_t maxFolderText;
    // Index into places, or nullopt when the work must go elsewhere.
    std::optional<size_t> chosen;
  };
  // Several rows sit on a boundary. With 600 MiB free, 400 MiB is accepted and 500 MiB refused.
  // "/dev/shm" has 8 characters, and its text fits at 8 + kScratchNameLength + 2 but not at one
  // less. By that sum the limit of 34 suits the other rows only while the name length is 13 to 18.
  // In the overflow row, adding a margin to the bytes would wrap to a small number, which must not
  // pass as fitting.
  const Case cases[] = {
      {"room", {shm}, plenty, 500 * kMiB, 34, 0},
      {"nothing to copy still takes a folder", {shm}, plenty, 0, 34, 0},
      {"no place at all", {}, plenty, 500 * kMiB, 34, std::nullopt},
      {"not memory-backed", {disk}, plenty, 500 * kMiB, 34, std::nullopt},
      {"the first is too small for the margin", {small, shm}, plenty, 500 * kMiB, 34, 1},
      {"the first holds it", {small, shm}, plenty, 400 * kMiB, 34, 0},
      {"no room anywhere", {small}, plenty, 500 * kMiB, 34, std::nullopt},
      {"no room for the fixed margin", {{"/dev/shm", true, 100 * kMiB}}, plenty, 40 * kMiB, 34, std::nullopt},
      {"more than a quarter of physical memory", {shm}, {8 * kGiB, 8 * kGiB}, 2 * kGiB + 1, 34, std::nullopt},
      {"more than half of what is available", {shm}, {24 * kGiB, 2 * kGiB}, 900 * kMiB, 34, std::nullopt},
      {"memory unknown", {shm}, {}, 1, 34, std::nullopt},
      {"folder text just fits", {shm}, plenty, kMiB, 8 + 1 + kScratchNameLength + 1, 0},
      {"folder text too long", {shm}, plenty, kMiB, 8 + kScratchNameLength + 1, std::nullopt},
      {"too long, then short enough", {{"/run/user/1000000000", true, 24 * kGiB}, shm}, plenty, kMiB, 34, 1},
      {"not plain ASCII", {{"/dev/\xE3\x81\x82", true, 24 * kGiB}}, plenty, kMiB, 34, std::nullopt},
      {"a backslash", {{"/dev/a\\b", true, 24 * kGiB}}, plenty, kMiB, 34, std::nullopt},
      {"a blank", {{"/dev/a b", true, 24 * kGiB}}, plenty, kMiB, 34, std::nullopt},
      {"figures that would overflow", {shm}, {~uint64_t{0}, ~uint64_t{0}}, ~uint64_t{0} - 1, 34, std::nullopt},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the name tells which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseScratchPlace(c.places, c.memory, c.bytes, c.maxFolderText), c.chosen) << c.name;
  }
}

}  // namespace
}  // namespace mirelune::platform
