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

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kPiece = 1 << 20;

[[noreturn]] void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: archive_floor ARCHIVE [OUTFILE BYTES]\n");
    return 2;
  }
  std::vector<char> buffer(kPiece, 'x');
  int in = ::open(argv[1], O_RDONLY);
  if (in < 0) Fail("open " + std::string(argv[1]));
  uint64_t read = 0;
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) Fail("read");
    if (got == 0) break;
    read += static_cast<uint64_t>(got);
  }
  ::close(in);
  if (argc == 4) {
    uint64_t left = std::strtoull(argv[3], nullptr, 10);
    int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail("create " + std::string(argv[2]));
    while (left > 0) {
      size_t count = left < kPiece ? static_cast<size_t>(left) : kPiece;
      ssize_t done = ::write(fd, buffer.data(), count);
      if (done <= 0) Fail("write");
      left -= static_cast<uint64_t>(done);
    }
    if (::fsync(fd) != 0) Fail("fsync");
    ::close(fd);
  }
  std::printf("%llu\n", static_cast<unsigned long long>(read));
  return 0;
}
