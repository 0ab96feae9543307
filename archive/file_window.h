#pragma once
// Reads stretches of one open file through a window of a few hundred KiB:
// stretches that lie near each other in the file (an archive's entries, read
// in index order) cost one read between them instead of a seek and a read
// each.

#include <cstdint>
#include <memory>

#include "archive/file_handle.h"

namespace mirelune::archive {

class FileWindow {
 public:
  // file stays the caller's and must stay open while the window is used.
  explicit FileWindow(CFileHandle& file) : file_(file) {}
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;

  // 0 and a run of *got bytes (1 to want) of the file from offset on, valid
  // until the next call; or a code (ERROR_HANDLE_EOF where the file ends
  // before offset + 1 bytes).
  uint32_t Fetch(uint64_t offset, uint32_t want, const uint8_t** data, uint32_t* got);
  // Copies exactly count bytes at offset.
  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count);
  // Forgets what it holds (after the file was written through another handle).
  void Forget() { held_ = 0; }

  static constexpr uint32_t kSize = 512u << 10;

 private:
  CFileHandle& file_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t start_ = 0;
  uint32_t held_ = 0;
};

}  // namespace mirelune::archive
