#pragma once
// Where the content of an entry to be written comes from: a file, a stretch
// of another file (an entry of an archive), or bytes in memory. Content is
// read in pieces, so that an entry of any size costs a fixed amount of
// memory; its size is known when it is opened, before the first byte.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/file_handle.h"

namespace mirelune::archive {

class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // 0 and the content's size, or the code that says why it cannot be read.
  virtual uint32_t Open(uint64_t* size) = 0;
  // Up to count bytes of the content, in order: 0 and *got (0 only at its
  // end), or a code.
  virtual uint32_t Read(void* buffer, uint32_t count, uint32_t* got) = 0;
  virtual void Close() = 0;
};

// A whole file, opened by the function given (which returns a host handle
// open for reading, or InvalidHandle() with the last-error code set).
class OpenedFileSource final : public EntrySource {
 public:
  explicit OpenedFileSource(std::function<HostHandle()> open) : open_(std::move(open)) {}
  uint32_t Open(uint64_t* size) override;
  uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override;
  void Close() override { file_.Close(); }

 private:
  std::function<HostHandle()> open_;
  CFileHandle file_;
};

// A whole file by host path, shared for reading as CFileHandle::OpenForRead opens.
std::unique_ptr<EntrySource> HostFileSource(std::string path);

// size bytes at offset of a file by host path (an entry of another archive).
class FileStretchSource final : public EntrySource {
 public:
  FileStretchSource(std::string path, uint64_t offset, uint64_t size)
      : path_(std::move(path)), offset_(offset), size_(size) {}
  uint32_t Open(uint64_t* size) override;
  uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override;
  void Close() override { file_.Close(); }

 private:
  std::string path_;
  uint64_t offset_;
  uint64_t size_;
  uint64_t done_ = 0;
  CFileHandle file_;
};

class MemorySource final : public EntrySource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint32_t Open(uint64_t* size) override;
  uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override;
  void Close() override {}

 private:
  std::string bytes_;
  size_t done_ = 0;
};

}  // namespace mirelune::archive
