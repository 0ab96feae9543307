#pragma once
// The plain reads and writes that the floor programs are made of: whole
// files read in pieces of 1 MiB into one buffer, and a file of a given size
// written in the same pieces and sent to the disk. Any failure ends the
// program, since a floor that did less than its work would be no floor.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace mirelune::floor_io {

inline constexpr size_t kPiece = 1 << 20;

[[noreturn]] inline void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

// Reads the file at path once; the bytes read.
inline uint64_t ReadWhole(const std::string& path, std::vector<char>& buffer) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("open " + path);
  uint64_t total = 0;
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) Fail("read " + path);
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
  }
  ::close(fd);
  return total;
}

// Writes bytes bytes of buffer's content to a new file at path and sends
// them to the disk.
inline void WriteSynced(const std::string& path, uint64_t bytes, const std::vector<char>& buffer) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("create " + path);
  while (bytes > 0) {
    size_t count = bytes < buffer.size() ? static_cast<size_t>(bytes) : buffer.size();
    ssize_t done = ::write(fd, buffer.data(), count);
    if (done <= 0) Fail("write " + path);
    bytes -= static_cast<uint64_t>(done);
  }
  if (::fsync(fd) != 0) Fail("fsync " + path);
  ::close(fd);
}

}  // namespace mirelune::floor_io
