// The floor of making a bundle: what any tool that compares two versions of
// the game and writes their difference must do, done as plainly as the
// system allows, for tools/bench_bundle_make.py to measure make against.
//
//   bundle_floor OLD NEW OUTFILE BYTES
//
// Reads every file below OLD and below NEW once, in pieces of 1 MiB into one
// buffer, then writes BYTES bytes (the size of the bundle that make wrote) to
// OUTFILE and sends them to the disk, as make sends its bundle.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr size_t kPiece = 1 << 20;

[[noreturn]] void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

uint64_t ReadTree(const std::filesystem::path& root, std::vector<char>& buffer) {
  uint64_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    int fd = ::open(entry.path().c_str(), O_RDONLY);
    if (fd < 0) Fail("open " + entry.path().string());
    for (;;) {
      ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got < 0) Fail("read " + entry.path().string());
      if (got == 0) break;
      total += static_cast<uint64_t>(got);
    }
    ::close(fd);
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
  uint64_t read = ReadTree(argv[1], buffer) + ReadTree(argv[2], buffer);
  uint64_t left = std::strtoull(argv[4], nullptr, 10);
  int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("create " + std::string(argv[3]));
  while (left > 0) {
    size_t count = left < kPiece ? static_cast<size_t>(left) : kPiece;
    ssize_t done = ::write(fd, buffer.data(), count);
    if (done <= 0) Fail("write");
    left -= static_cast<uint64_t>(done);
  }
  if (::fsync(fd) != 0) Fail("fsync");
  ::close(fd);
  std::printf("%llu\n", static_cast<unsigned long long>(read));
  return 0;
}
