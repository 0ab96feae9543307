// The floor of making a bundle: what any tool that compares two versions of
// the game and writes their difference must do, done as plainly as the
// system allows, for tools/bench_bundle_make.py to measure make against.
//
//   bundle_floor OLD NEW OUTFILE BYTES
//
// Reads every file below OLD and below NEW once, in pieces of 1 MiB into one
// buffer, then writes BYTES bytes (the size of the bundle that make wrote) to
// OUTFILE and sends them to the disk, as make sends its bundle.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "benchmarks/floor_io.h"

using namespace mirelune::floor_io;

namespace {

uint64_t ReadTree(const std::filesystem::path& root, std::vector<char>& buffer) {
  uint64_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) total += ReadWhole(entry.path().string(), buffer);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bundle_floor OLD NEW OUTFILE BYTES\n");
    return 2;
  }
  std::vector<char> buffer(kPiece, 'x');
  const uint64_t read = ReadTree(argv[1], buffer) + ReadTree(argv[2], buffer);
  WriteSynced(argv[3], std::strtoull(argv[4], nullptr, 10), buffer);
  std::printf("%llu\n", static_cast<unsigned long long>(read));
  return 0;
}
