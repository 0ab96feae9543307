#pragma once
// Reading and comparing stretches of files in fixed pieces: whole loose files
// and the data of archive entries, however large, in bounded memory. The last
// few files stay open between calls, since an archive's entries are read one
// after another.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/file_handle.h"

namespace mirelune::bundle {

// size bytes at offset of the file at path (ANSI).
struct Stretch {
  std::string path;
  uint64_t offset = 0;
  uint64_t size = 0;
};

class StretchReader {
 public:
  StretchReader();
  ~StretchReader();
  StretchReader(const StretchReader&) = delete;
  StretchReader& operator=(const StretchReader&) = delete;

  // Hands the stretch to sink piece by piece; a sink that returns a code ends
  // the read with it. 0, or the code of the read that failed (a file shorter
  // than the stretch gives ERROR_HANDLE_EOF).
  using Sink = std::function<uint32_t(const uint8_t* data, uint32_t size)>;
  uint32_t Read(const Stretch& stretch, const Sink& sink);

  // *equal: same size and bytes. Stops at the first difference.
  uint32_t Equal(const Stretch& a, const Stretch& b, bool* equal);

  // Closes every file (before anyone else writes to them).
  void CloseAll();

  // The file (ANSI) whose open or read failed last.
  const std::string& FailedPath() const { return failedPath_; }

 private:
  CFileHandle* OpenFile(const std::string& path, uint32_t* error);
  uint32_t ReadAt(const Stretch& stretch, uint64_t position, uint8_t* buffer, uint32_t count);

  static constexpr int kOpenFiles = 4;
  static constexpr uint32_t kPiece = 1 << 20;
  struct Slot {
    std::string path;
    std::unique_ptr<CFileHandle> file;
    uint64_t lastUse = 0;
  };
  Slot slots_[kOpenFiles];
  uint64_t uses_ = 0;
  std::unique_ptr<uint8_t[]> left_;
  std::unique_ptr<uint8_t[]> right_;
  std::string failedPath_;
};

}  // namespace mirelune::bundle
