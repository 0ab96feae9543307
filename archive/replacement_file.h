#pragma once
// A new file written beside the file it is to become, and moved over it only
// once it is complete and on disk: an interruption at any moment leaves
// either the old file, whole, or the new one, whole. The new file starts
// under a free temporary name in the target's folder ("<target>.hrvpack-N.tmp",
// created new, so that nobody's file is ever taken), and is deleted again
// unless it was committed. Temporary files of that form that a run which was
// killed left beside the target (nothing holds them open) are deleted when
// the next one is created.

#include <cstdint>
#include <string>

#include "archive/file_handle.h"

namespace mirelune::archive {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();  // Discard() unless committed
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file beside targetPath, open for reading and
  // writing. 0 or the code.
  uint32_t Create(const std::string& targetPath);
  CFileHandle& File() { return file_; }
  const std::string& TemporaryPath() const { return temporaryPath_; }

  // Sends the written bytes to the disk and closes the file; after this the
  // file can be read back under TemporaryPath() before it is committed.
  uint32_t Finish();
  // Moves the finished file over the target (replacing it, or refusing with
  // ERROR_ALREADY_EXISTS when replace is false and the target exists), with
  // the rename itself on disk before it returns. On failure the temporary
  // file is deleted and the target is as it was.
  uint32_t Commit(bool replace);
  // Closes and deletes the temporary file; the target is not touched.
  void Discard();

 private:
  CFileHandle file_;
  std::string targetPath_;
  std::string temporaryPath_;
  bool pending_ = false;  // a temporary file exists that is ours to delete
};

}  // namespace mirelune::archive
