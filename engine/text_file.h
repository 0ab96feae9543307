#pragma once
// Text files as the C runtime's text mode treats them on Windows, over the host
// services, so that every platform reads and appends the same bytes:
// reading turns CR LF into LF and stops at a Ctrl-Z (0x1A); appending drops a
// Ctrl-Z that ends the file and writes LF as CR LF.

#include <cstdint>

#include "host/host_services.h"

namespace mirelune {

// fopen(path, "r") and fgets.
class TextFileReader {
 public:
  TextFileReader() = default;
  ~TextFileReader();
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  bool Open(const char* path);
  // Like fgets: at most capacity - 1 characters, up to and including a line
  // feed, then a NUL. False at the end of input with nothing read.
  bool ReadLine(char* buffer, int capacity);
  // The same, and *length receives the number of characters stored, which
  // tells a piece that ends in a line feed also when it holds a NUL.
  bool ReadLine(char* buffer, int capacity, int* length);

 private:
  int NextRawByte();
  int NextChar();

  HostHandle file_ = nullptr;
  uint8_t buffer_[65536];
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;  // a read failed: no more lines
};

// fopen(path, "a+") on an existing file and fputs: every write goes to the end.
// Unlike "a+", it never creates the file.
class TextFileAppender {
 public:
  TextFileAppender() = default;
  ~TextFileAppender();
  TextFileAppender(const TextFileAppender&) = delete;
  TextFileAppender& operator=(const TextFileAppender&) = delete;

  // Opens an existing file for reading and appending and drops a final Ctrl-Z.
  bool Open(const char* path);
  // Appends text, each LF written as CR LF. False when not all was written:
  // the file is then cut back to its end before the call, and the last-error
  // code is the write's own (left untouched by a write that reported
  // success with fewer bytes).
  bool Write(const char* text, uint32_t length);
  void Close();

 private:
  HostHandle file_ = nullptr;
};

}  // namespace mirelune
