#include "engine/text_file.h"

#include <string>

#include "host/win32_constants.h"

namespace mirelune {

namespace w = win32;

namespace {
constexpr int kEndOfInput = -1;
constexpr uint8_t kCtrlZ = 0x1A;
}  // namespace

TextFileReader::~TextFileReader() {
  if (file_ != nullptr) Host().CloseHandle(file_);
}

bool TextFileReader::Open(const char* path) {
  // The C runtime opens with sharing for both reading and writing.
  HostHandle file = Host().CreateFileA(path, w::kGenericRead, w::kFileShareRead | w::kFileShareWrite,
                                       w::kOpenExisting, w::kFileAttributeNormal);
  if (file == InvalidHandle()) return false;
  file_ = file;
  return true;
}

int TextFileReader::NextRawByte() {
  if (position_ == length_) {
    if (atEnd_ || file_ == nullptr) return kEndOfInput;
    uint32_t got = 0;
    const bool read = Host().ReadFile(file_, buffer_, sizeof buffer_, &got);
    if (!read || got == 0) {
      failed_ = !read;
      atEnd_ = true;
      return kEndOfInput;
    }
    length_ = got;
    position_ = 0;
  }
  return buffer_[position_++];
}

int TextFileReader::NextChar() {
  int c = NextRawByte();
  if (c == kCtrlZ) {
    // Text mode ends the input at Ctrl-Z, whatever follows.
    atEnd_ = true;
    length_ = position_ = 0;
    return kEndOfInput;
  }
  if (c == '\r') {
    int next = NextRawByte();
    if (next == '\n') return '\n';
    if (next == kCtrlZ) {
      atEnd_ = true;
      length_ = position_ = 0;
    } else if (next != kEndOfInput) {
      // Read again as a byte of its own, so that a CR may pair with the LF
      // after it (CR CR LF reads as CR LF). The byte is still in the buffer:
      // a refill for it left it at the start.
      --position_;
    }
  }
  return c;
}

bool TextFileReader::ReadLine(char* buffer, int capacity) {
  int length = 0;
  return ReadLine(buffer, capacity, &length);
}

bool TextFileReader::ReadLine(char* buffer, int capacity, int* length) {
  *length = 0;
  if (capacity <= 0) return false;
  int stored = 0;
  while (stored < capacity - 1) {
    int c = NextChar();
    if (c == kEndOfInput) break;
    buffer[stored++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[stored] = '\0';
  *length = stored;
  // As fgets: a read error gives no line, not even the part read before it.
  return stored > 0 && !failed_;
}

TextFileAppender::~TextFileAppender() { Close(); }

bool TextFileAppender::Open(const char* path) {
  HostServices& host = Host();
  HostHandle file = host.CreateFileA(path, w::kGenericRead | w::kGenericWrite,
                                     w::kFileShareRead | w::kFileShareWrite, w::kOpenExisting,
                                     w::kFileAttributeNormal);
  if (file == InvalidHandle()) return false;
  file_ = file;

  // The C runtime's "a+" drops a Ctrl-Z that ends the file before appending.
  uint32_t sizeHigh = 0;
  uint32_t sizeLow = host.GetFileSize(file_, &sizeHigh);
  uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  if (sizeLow != w::kInvalidFileSize && size > 0) {
    int64_t last = static_cast<int64_t>(size - 1);
    int32_t high = static_cast<int32_t>(last >> 32);
    uint8_t byte = 0;
    uint32_t got = 0;
    host.SetLastError(w::kErrorSuccess);
    host.SetFilePointer(file_, static_cast<int32_t>(last & 0xFFFFFFFF), &high, w::kFileBegin);
    if (host.GetLastError() == w::kErrorSuccess && host.ReadFile(file_, &byte, 1, &got) && got == 1 &&
        byte == kCtrlZ) {
      high = static_cast<int32_t>(last >> 32);
      host.SetFilePointer(file_, static_cast<int32_t>(last & 0xFFFFFFFF), &high, w::kFileBegin);
      host.SetEndOfFile(file_);
    }
  }
  return true;
}

bool TextFileAppender::Write(const char* text, uint32_t length) {
  if (file_ == nullptr) return false;
  HostServices& host = Host();
  std::string translated;
  translated.reserve(length + 8);
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] == '\n') translated.push_back('\r');
    translated.push_back(text[i]);
  }
  int32_t high = 0;
  host.SetLastError(w::kErrorSuccess);
  const uint32_t low = host.SetFilePointer(file_, 0, &high, w::kFileEnd);
  const bool endKnown = host.GetLastError() == w::kErrorSuccess;
  uint32_t written = 0;
  bool ok = host.WriteFile(file_, translated.data(), static_cast<uint32_t>(translated.size()), &written);
  if (ok && written == translated.size()) return true;
  // A part line would run into the next line appended: the file is cut back
  // to where it ended, and the write's own code is kept for the caller.
  const uint32_t error = host.GetLastError();
  if (endKnown && written != 0) {
    int32_t endHigh = high;
    host.SetLastError(w::kErrorSuccess);
    host.SetFilePointer(file_, static_cast<int32_t>(low), &endHigh, w::kFileBegin);
    if (host.GetLastError() == w::kErrorSuccess) host.SetEndOfFile(file_);
  }
  host.SetLastError(error);
  return false;
}

void TextFileAppender::Close() {
  if (file_ != nullptr) {
    Host().CloseHandle(file_);
    file_ = nullptr;
  }
}

}  // namespace mirelune
