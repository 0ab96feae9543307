// The floor of checking and of compacting an archive: what any tool must do,
// done as plainly as the system allows, for tools/bench_hrvpack.py to measure
// hrvpack verify and compact against.
//
//   archive_floor ARCHIVE                  reads ARCHIVE once
//   archive_floor ARCHIVE OUTFILE BYTES    reads ARCHIVE once, then writes
//                                          BYTES bytes (the compacted size)
//                                          to OUTFILE and sends them to the
//                                          disk, as compact sends its file
//
// Reads in pieces of 1 MiB into one buffer.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchmarks/floor_io.h"

using namespace mirelune::floor_io;

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: archive_floor ARCHIVE [OUTFILE BYTES]\n");
    return 2;
  }
  std::vector<char> buffer(kPiece, 'x');
  const uint64_t read = ReadWhole(argv[1], buffer);
  if (argc == 4) WriteSynced(argv[2], std::strtoull(argv[3], nullptr, 10), buffer);
  std::printf("%llu\n", static_cast<unsigned long long>(read));
  return 0;
}
