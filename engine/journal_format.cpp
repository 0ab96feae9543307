/*
 * Turns journal records into bytes and reads a whole journal back into one state per file. Each
 * Encode function lays its fields into a payload with the Put helpers, and Frame wraps that
 * payload with its length, kind and checksum. DecodeJournal walks the frames in order, checks each
 * one before a Reader takes its payload apart, and folds the records into JournalContents, so a
 * later record changes what an earlier one left. The field order in an Encode function and its
 * reading counterpart must stay the same. The path and hash helpers at the end keep no state
 * between calls, apart from a constant CRC table.
 */
#include "engine/journal_format.h"

#include <cstring>

namespace mirelune::journal {

namespace {

// Shifting instead of copying memory keeps the file little-endian on any host: 0x01020304 goes out
// as 04 03 02 01.
void PutU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutU64(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutString(std::string& out, std::string_view text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

std::string Frame(RecordKind kind, const std::string& payload) {
  std::string record;
  PutU32(record, static_cast<uint32_t>(payload.size()));
  const char kindByte = static_cast<char>(kind);
  record.push_back(kindByte);
  record.append(payload);
  // The checksum starts at offset 4, past the length, and spans the kind byte and the payload,
  // hence size + 1. DecodeJournal checks the same span.
  PutU32(record, Crc32(record.data() + 4, payload.size() + 1));
  return record;
}

// Reads a payload front to back; any read past its end makes it unsound.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool U8(uint8_t& value) { return Take(&value, 1); }
  bool U32(uint32_t& value) {
    uint8_t raw[4];
    if (!Take(raw, 4)) return false;
    value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | raw[i];
    return true;
  }
  bool U64(uint64_t& value) {
    uint8_t raw[8];
    if (!Take(raw, 8)) return false;
    value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | raw[i];
    return true;
  }
  bool String(std::string& text) {
    uint32_t length = 0;
    // Subtracting from the size cannot wrap, because position_ never passes the end; adding length
    // to position_ could overflow where size_t is 32 bits.
    if (!U32(length) || length > bytes_.size() - position_) return false;
    text.assign(bytes_.substr(position_, length));
    position_ += length;
    return true;
  }
  bool Take(void* out, size_t count) {
    if (count > bytes_.size() - position_) return false;
    memcpy(out, bytes_.data() + position_, count);
    position_ += count;
    return true;
  }
  bool AtEnd() const { return position_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
};

// The stretch count is not used to reserve memory: a count larger than the payload holds simply
// fails at the first stretch that is missing. Bytes left over after the last stretch also make the
// record unsound.
bool DecodeArchive(Reader& in, ArchiveRecord& record) {
  uint32_t count = 0;
  if (!in.String(record.path) || !in.U64(record.length) || !in.Take(record.header.data(), 24) ||
      !in.U64(record.fingerprint) || !in.U32(count)) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    SavedStretch stretch;
    if (!in.U64(stretch.offset) || !in.Take(stretch.original.data(), 8)) return false;
    record.stretches.push_back(stretch);
  }
  return in.AtEnd();
}

bool DecodeLog(Reader& in, LogRecord& record) {
  uint32_t count = 0;
  if (!in.String(record.path) || !in.U64(record.length) || !in.U8(record.lastByte) || !in.U64(record.hash) ||
      !in.U32(count)) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    std::string path;
    if (!in.String(path)) return false;
    record.created.push_back(std::move(path));
  }
  return in.AtEnd();
}

// Finds the file's state, or adds an empty one that keeps the spelling first seen. The reference
// points into the vector, so it holds only until the next file is added.
ArchiveState& StateOf(JournalContents& contents, const std::string& path) {
  for (auto& [known, state] : contents.archives) {
    if (SamePath(known, path)) return state;
  }
  contents.archives.emplace_back(path, ArchiveState{});
  return contents.archives.back().second;
}

}  // namespace

// The array has no terminating zero, so its size must be passed along.
std::string EncodeSignature() { return std::string(kSignature, sizeof kSignature); }

std::string EncodeBegin(uint32_t records, std::string_view folder) {
  std::string payload;
  PutU32(payload, kVersion);
  PutU32(payload, records);
  PutString(payload, folder);
  return Frame(kBegin, payload);
}

std::string EncodeArchive(const ArchiveRecord& record) {
  std::string payload;
  PutString(payload, record.path);
  PutU64(payload, record.length);
  payload.append(reinterpret_cast<const char*>(record.header.data()), record.header.size());
  PutU64(payload, record.fingerprint);
  PutU32(payload, static_cast<uint32_t>(record.stretches.size()));
  for (const SavedStretch& stretch : record.stretches) {
    PutU64(payload, stretch.offset);
    payload.append(reinterpret_cast<const char*>(stretch.original.data()), stretch.original.size());
  }
  return Frame(kArchive, payload);
}

std::string EncodeReleased(std::string_view path) {
  std::string payload;
  PutString(payload, path);
  return Frame(kReleased, payload);
}

std::string EncodeLog(const LogRecord& record) {
  std::string payload;
  PutString(payload, record.path);
  PutU64(payload, record.length);
  payload.push_back(static_cast<char>(record.lastByte));
  PutU64(payload, record.hash);
  PutU32(payload, static_cast<uint32_t>(record.created.size()));
  for (const std::string& path : record.created) PutString(payload, path);
  return Frame(kInstallLog, payload);
}

std::string EncodeEnd() { return Frame(kEnd, {}); }

JournalContents DecodeJournal(std::string_view bytes) {
  JournalContents contents;
  // An empty file also counts as incomplete, since the signature starts with an empty text; short
  // bytes that differ from the signature stay foreign.
  if (bytes.size() < sizeof kSignature) {
    // Created and not yet written (or written in part) when the run was cut
    // off: its own journal, before its first write.
    if (std::string_view(kSignature, sizeof kSignature).starts_with(bytes)) contents.shape = JournalShape::kIncomplete;
    return contents;
  }
  if (memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) return contents;
  contents.shape = JournalShape::kIncomplete;
  size_t position = sizeof kSignature;
  uint32_t firstWrite = 0;  // records the first write holds
  uint32_t read = 0;
  bool ended = false;
  // Nine bytes is the smallest frame: 4 of length, 1 of kind, 4 of CRC. With at least that many
  // left, the subtraction of 9 below cannot wrap.
  while (bytes.size() - position >= 9) {
    Reader frame(bytes.substr(position));
    uint32_t length = 0;
    uint8_t kind = 0;
    frame.U32(length);
    frame.U8(kind);
    if (length > bytes.size() - position - 9) break;
    std::string_view payload = bytes.substr(position + 5, length);
    Reader crcReader(bytes.substr(position + 5 + length, 4));
    uint32_t crc = 0;
    crcReader.U32(crc);
    if (Crc32(bytes.data() + position + 4, size_t{length} + 1) != crc) break;
    position += size_t{length} + 9;

    Reader in(payload);
    // The begin record must come first and count at least itself; otherwise the journal stays
    // incomplete and nothing after it is read.
    if (read == 0) {
      uint32_t version = 0;
      if (kind != kBegin || !in.U32(version) || version != kVersion || !in.U32(firstWrite) ||
          !in.String(contents.folder) || !in.AtEnd() || firstWrite == 0) {
        return contents;
      }
      ++read;
      continue;
    }
    ++read;
    if (kind == kArchive) {
      ArchiveRecord record;
      if (!DecodeArchive(in, record)) break;
      ArchiveState& state = StateOf(contents, record.path);
      state.record = std::move(record);
      // A new record of the file describes it as it stands after the rewrite, so it cancels an
      // earlier release.
      state.released = false;
    } else if (kind == kReleased) {
      std::string path;
      if (!in.String(path) || !in.AtEnd()) break;
      // A release applies to the install log only when the log's record came before it; otherwise
      // the path is taken as an archive's.
      if (contents.log && SamePath(path, contents.log->path)) {
        contents.logReleased = true;
      } else {
        StateOf(contents, path).released = true;
      }
    } else if (kind == kInstallLog) {
      LogRecord record;
      if (!DecodeLog(in, record)) break;
      contents.log = std::move(record);
    } else if (kind == kEnd) {
      // Reading stops here, so bytes after the end record have no effect.
      ended = true;
      break;
    } else {
      break;
    }
  }
  // With a begin record that announces 3 records and only 2 read, the journal stays incomplete,
  // and what those records filled in is dropped so that no caller acts on it.
  if (read == 0 || read < firstWrite) {
    // The first write never reached the disk whole: no write of the run
    // followed it.
    contents.archives.clear();
    contents.log.reset();
    return contents;
  }
  contents.shape = ended ? JournalShape::kFinished : JournalShape::kOpen;
  return contents;
}

// Only A to Z are folded, independent of the locale, and the length never changes: "C:/Data/A.bin"
// becomes "c:\data\a.bin".
std::string FoldedPath(std::string_view path) {
  std::string folded(path);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c == '/') c = '\\';
  }
  return folded;
}

// Folding keeps the length, so different sizes settle the answer without building the two copies.
bool SamePath(std::string_view a, std::string_view b) { return a.size() == b.size() && FoldedPath(a) == FoldedPath(b); }

// Hashing a text in consecutive pieces, each call given the previous result, equals hashing it in
// one go; a count of 0 returns the hash unchanged.
uint64_t Fnv1a(const void* bytes, size_t count, uint64_t hash) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

uint32_t Crc32(const void* bytes, size_t count, uint32_t crc) {
  // Built once, on the first call: each entry is the effect of one byte value after its eight bit
  // steps.
  static const auto table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  const auto* p = static_cast<const uint8_t*>(bytes);
  // The complement here undoes the one on return, so a previous result can be passed in to
  // continue over more bytes. With no bytes and the default start the result is 0.
  crc = ~crc;
  for (size_t i = 0; i < count; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace mirelune::journal
