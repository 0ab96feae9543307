#include "engine/previous_content.h"

#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune {

namespace w = win32;
using archive::OpenResult;

namespace {

HostHandle CreateForWriting(const char* path) {
  return Host().CreateFileA(path, w::kGenericWrite, w::kFileShareRead, w::kCreateAlways, w::kFileAttributeNormal);
}

}  // namespace

PreviousContent::~PreviousContent() {
  // Reached with a copy aside only when the attempt went through: the copy
  // is no longer needed.
  DropAside();
}

ReadResult PreviousContent::Read(const char* path) {
  uint32_t error = w::kErrorSuccess;
  switch (stream_.OpenFile(path, kMaxContentLength, error)) {
    case OpenResult::kOpened:
      break;
    case OpenResult::kCannotOpen:
      Host().SetLastError(error);
      return ReadResult::kCannotOpen;
    case OpenResult::kFailed:
      Host().SetLastError(error);
      return ReadResult::kFailed;
  }
  length_ = stream_.Length();
  if (length_ > archive::kHeldContentLimit) {
    kind_ = Kind::kInPlace;
    return ReadResult::kRead;
  }
  uint8_t* buffer = archive::HeldBuffer(length_);
  if (buffer == nullptr) {
    Host().SetLastError(w::kErrorNotEnoughMemory);
    return ReadResult::kFailed;
  }
  // One read of the whole content; what it delivers is the content.
  uint32_t got = 0;
  if (uint32_t error = stream_.Read(buffer, length_, &got, w::kErrorInvalidData)) {
    Host().SetLastError(error);
    return ReadResult::kFailed;
  }
  stream_.Close();
  kind_ = Kind::kHeld;
  held_ = buffer;
  length_ = got;
  return ReadResult::kRead;
}

bool PreviousContent::HoldBeside(archive::ContentStream& source) {
  const uint32_t keep = kind_ == Kind::kHeld ? length_ : 0;
  if (uint64_t{keep} + source.Length() > archive::kHeldContentLimit) return true;
  uint8_t* buffer = archive::HeldBuffer(keep + source.Length(), keep);
  // No room to hold it: it is read in pieces, as a larger one is.
  if (buffer == nullptr) return true;
  if (kind_ == Kind::kHeld) held_ = buffer;
  // A failure without a code of its own is bad data, as in a comparison.
  if (uint32_t error = source.Hold(buffer + keep, w::kErrorInvalidData)) {
    Host().SetLastError(error);
    return false;
  }
  return true;
}

void PreviousContent::SetAbsent() { kind_ = Kind::kAbsent; }
void PreviousContent::SetEmpty() { kind_ = Kind::kEmpty; }

archive::Comparison PreviousContent::CompareWith(archive::ContentStream& source) {
  uint32_t error = w::kErrorSuccess;
  archive::Comparison result = kind_ == Kind::kInPlace ? archive::CompareStreams(stream_, source, error)
                                                       : archive::CompareWithHeld(held_, length_, source, error);
  if (result == archive::Comparison::kLeftFailed || result == archive::Comparison::kRightFailed) {
    Host().SetLastError(error);
  }
  return result;
}

bool PreviousContent::Keep(const char* path) {
  if (kind_ != Kind::kInPlace) return true;
  // Our own reading handle would refuse the writer.
  stream_.Close();
  for (char suffix = '0'; suffix <= '9'; ++suffix) {
    std::string aside = std::string(path) + '~' + suffix;
    // Never over a file of someone else's: a name in use is passed over.
    if (Host().CopyFileA(path, aside.c_str(), true)) {
      aside_ = std::move(aside);
      return true;
    }
    const uint32_t error = Host().GetLastError();
    if (error != w::kErrorFileExists && error != w::kErrorAlreadyExists) return false;
  }
  Host().SetLastError(w::kErrorFileExists);
  return false;
}

void PreviousContent::Restore(const char* path) {
  HostServices& host = Host();
  switch (kind_) {
    case Kind::kAbsent:
      host.DeleteFileA(path);
      return;
    case Kind::kHeld:
    case Kind::kEmpty: {
      HostHandle again = CreateForWriting(path);
      if (again == InvalidHandle()) return;
      uint32_t restored = 0;
      host.WriteFile(again, held_, kind_ == Kind::kHeld ? length_ : 0, &restored);
      host.CloseHandle(again);
      return;
    }
    case Kind::kInPlace:
      if (!aside_.empty() && host.CopyFileA(aside_.c_str(), path, false)) DropAside();
      // Otherwise the previous content is still aside, under its name.
      aside_.clear();
      return;
    case Kind::kNone:
      return;
  }
}

void PreviousContent::DropAside() {
  if (aside_.empty()) return;
  Host().DeleteFileA(aside_.c_str());
  aside_.clear();
}

}  // namespace mirelune
