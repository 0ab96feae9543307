/*
 * Streams a new archive into a temporary file and commits it over the target only after it has
 * been written, finished and passed the optional check. WritePack drives one PackWriter through
 * Begin, an Add per entry and End, in that order, and the first nonzero code ends the run. Names
 * and data go through a shared buffer, so between entries position_ runs ahead of the bytes
 * written to the file by used_. Index records gather in memory and are written after the last
 * entry's data.
 */
#include "archive/pack_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_errors.h"
#include "archive/pack_format.h"
#include "archive/pack_limits.h"
#include "archive/replacement_file.h"
#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace w = win32;

namespace {

constexpr uint32_t kPieceSize = 1 << 20;

// Writes the archive front to back: names and data are gathered in a buffer
// of kPieceSize bytes and written a buffer at a time, so that an archive of
// many small entries costs a few large writes rather than two per entry.
class PackWriter {
 public:
  explicit PackWriter(CFileHandle& file) : file_(file) {}

  // The placeholder header bypasses the buffer, which is still empty, so the first flush lands
  // right behind it.
  uint32_t Begin(const std::array<uint8_t, 10>& reserved) {
    piece_.reset(new (std::nothrow) uint8_t[kPieceSize]);
    if (!piece_) return w::kErrorNotEnoughMemory;
    memcpy(header_.magic, kPackMagic, sizeof kPackMagic);
    memcpy(header_.reserved, reserved.data(), reserved.size());
    // Named by the header only once the index is complete.
    header_.dwIndexOffset = 0;
    header_.dwIndexSize = 0;
    position_ = sizeof header_;
    return WriteExactly(file_, &header_, sizeof header_);
  }

  uint32_t Add(const EntryToWrite& entry) {
    // A copied field must already hold its NUL, while a plain name must not, since one is added
    // below: "a.txt" and a copied "a.txt" with its NUL both take 6 bytes.
    if (entry.copiedField ? entry.name.find('\0') == std::string::npos
                          : entry.name.empty() || entry.name.find('\0') != std::string::npos) {
      return w::kErrorInvalidName;
    }
    if (records_.size() >= kMaxRecords) return w::kErrorFileTooLarge;
    uint64_t size = 0;
    if (uint32_t error = entry.source->Open(&size)) return error;
    const uint64_t nameOffset = position_;
    const uint64_t nameLength = entry.name.size() + (entry.copiedField ? 0 : 1);
    const uint64_t dataOffset = nameOffset + nameLength;
    // The bounds of an insertion: the game reads offsets as signed.
    if (dataOffset > kMaxAddedOffset || size > kMaxEntrySize || dataOffset + size > kMaxIndexOffset) {
      entry.source->Close();
      return w::kErrorFileTooLarge;
    }
    // For a plain name this reads one byte past size(), the terminator that c_str() guarantees.
    uint32_t error = Put(entry.name.c_str(), static_cast<uint32_t>(nameLength));
    if (error == w::kErrorSuccess) error = PutContent(*entry.source, size);
    entry.source->Close();
    if (error != w::kErrorSuccess) return error;
    // Recorded only once the content is complete. After a failed Put or PutContent, stray bytes
    // may be buffered or written while position_ stays put, so the writer cannot go on to another
    // entry.
    records_.push_back({static_cast<uint32_t>(nameOffset), static_cast<uint32_t>(nameLength),
                        static_cast<uint32_t>(dataOffset), static_cast<uint32_t>(size), entry.fifthWord});
    position_ = dataOffset + size;
    return w::kErrorSuccess;
  }

  uint32_t End() {
    // The index is written directly, so buffered data must go out first or it would land behind
    // the index.
    if (uint32_t error = Flush()) return error;
    const uint64_t indexSize = uint64_t{records_.size()} * sizeof(PackIndexEntry);
    if (indexSize > 0) {
      if (uint32_t error = WriteExactly(file_, records_.data(), static_cast<uint32_t>(indexSize))) return error;
    }
    // With a 24-byte header and one entry "a" of 5 bytes, the name is at 24, the data at 26 and
    // the index at 31.
    header_.dwIndexOffset = static_cast<uint32_t>(position_);
    header_.dwIndexSize = static_cast<uint32_t>(indexSize);
    if (uint32_t error = SeekTo(file_, 0)) return error;
    return WriteExactly(file_, &header_, sizeof header_);
  }

 private:
  uint32_t Flush() {
    if (used_ == 0) return w::kErrorSuccess;
    const uint32_t count = used_;
    used_ = 0;
    return WriteExactly(file_, piece_.get(), count);
  }

  // count bytes (a name with its NUL) into the buffer.
  uint32_t Put(const char* bytes, uint32_t count) {
    while (count > 0) {
      // A full buffer is flushed only when more bytes follow. With 6 bytes free, a 10-byte name
      // puts 6 here and 4 at the start of the next piece.
      if (used_ == kPieceSize) {
        if (uint32_t error = Flush()) return error;
      }
      const uint32_t room = std::min(count, kPieceSize - used_);
      memcpy(piece_.get() + used_, bytes, room);
      used_ += room;
      bytes += room;
      count -= room;
    }
    return w::kErrorSuccess;
  }

  // Exactly size bytes of an opened source, read straight into the buffer.
  uint32_t PutContent(EntrySource& source, uint64_t size) {
    for (uint64_t left = size; left > 0;) {
      if (used_ == kPieceSize) {
        if (uint32_t error = Flush()) return error;
      }
      const uint32_t room = static_cast<uint32_t>(std::min<uint64_t>(left, kPieceSize - used_));
      uint32_t got = 0;
      // A short read is fine, as the loop asks again for the rest. Bytes beyond the size given at
      // opening are never requested.
      if (uint32_t error = source.Read(piece_.get() + used_, room, &got)) return error;
      // The content became shorter than it was when opened.
      if (got == 0) return w::kErrorHandleEof;
      used_ += got;
      left -= got;
    }
    return w::kErrorSuccess;
  }

  CFileHandle& file_;
  PackHeader header_{};
  uint64_t position_ = 0;
  std::vector<PackIndexEntry> records_;
  std::unique_ptr<uint8_t[]> piece_;
  uint32_t used_ = 0;
};

}  // namespace

uint32_t WritePack(const std::string& targetPath, const std::vector<EntryToWrite>& entries,
                   const PackWriteOptions& options, PackWriteFailure* failure) {
  PackWriteFailure where;
  // Leaving the lambda destroys output before the failure is reported.
  uint32_t error = [&] {
    ReplacementFile output;
    if (uint32_t created = output.Create(targetPath)) return created;
    PackWriter writer(output.File());
    if (uint32_t begun = writer.Begin(options.reserved)) return begun;
    for (size_t i = 0; i < entries.size(); ++i) {
      where.entry = static_cast<int64_t>(i);
      if (uint32_t added = writer.Add(entries[i])) return added;
    }
    where.entry = -1;
    if (uint32_t ended = writer.End()) return ended;
    if (uint32_t finished = output.Finish()) return finished;
    if (options.checkBeforeCommit) {
      if (uint32_t refused = options.checkBeforeCommit(output.TemporaryPath())) return refused;
    }
    return output.Commit(options.replaceExisting);
  }();
  if (failure != nullptr) *failure = where;
  return error;
}

}  // namespace mirelune::archive
