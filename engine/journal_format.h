#pragma once
// The run's rollback journal on disk: what an update run notes, before its
// first write, so that the next run can put back what a power cut or a crash
// left half done.
//
// The file is "UpDate.journal", named like the install log: the install
// folder text immediately followed by the name. All integers are unsigned and
// little-endian; a string is a u32 byte count followed by the bytes (ANSI,
// as the run spells paths; no terminator).
//
//   journal  := signature record*
//   signature = the 8 bytes "MLJRNL01"
//   record   := u32 n, u8 kind, n bytes of payload, u32 CRC-32 of the kind
//               byte and the payload (the CRC of zlib and PNG)
//
// A record whose length runs past the end of the file or whose CRC does not
// match ends the journal there: it was being written when the power went,
// and nothing it guards had been written yet (every record is on the disk
// before the write it guards begins). Kinds and payloads:
//
//   'B' begin      u32 version (1), u32 records (how many records, this one
//                  included, the first write of the journal holds), string
//                  install folder text. Always the first record. A journal
//                  whose first write is not whole guards nothing.
//   'A' archive    string path, u64 length, 24 bytes header, u64 fingerprint,
//                  u32 count, count x (u64 offset, 8 bytes): an archive as
//                  it stood before the run's first write to it: its length,
//                  its header, and the original bytes of each stretch that
//                  the run may rewrite in place (the data offset and size of
//                  a record that an I row may redirect). The fingerprint is
//                  the 64-bit FNV-1a hash of the index's whole records as
//                  they were, with the stretched bytes taken as zeros.
//   'R' released   string path: the run rewrites this file whole; an earlier
//                  'A' record of it no longer holds (a later one does).
//   'L' install log  string path, u64 length, u8 last byte (0 when empty),
//                  u64 hash, u32 count, count x string: the install log as
//                  it stood before the run's first write: its length, its
//                  last byte, the FNV-1a hash of its bytes before the point
//                  where the run appends (its length, or one less when it
//                  ends with a Ctrl-Z, which the first append drops), and
//                  the paths, in list order, of the files that copy rows may
//                  create (missing when the journal was written): each gets
//                  its line "F", tab, path, CR LF once it exists.
//   'E' end        no payload: everything the run wrote is on the disk;
//                  there is nothing to put back.
//
// Paths compare as the file systems of the game's players see them: ASCII
// letters in either case, "\" and "/" alike.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelune::journal {

inline constexpr const char* kJournalName = "UpDate.journal";
inline constexpr char kSignature[8] = {'M', 'L', 'J', 'R', 'N', 'L', '0', '1'};
inline constexpr uint32_t kVersion = 1;

enum RecordKind : uint8_t {
  kBegin = 'B',
  kArchive = 'A',
  kReleased = 'R',
  kInstallLog = 'L',
  kEnd = 'E',
};

// Eight bytes of an archive that the run may rewrite in place, saved as
// they were before the run (a stretch of a file in the plain sense, with
// its original bytes: the bundle's reader has a `Stretch` of its own).
struct SavedStretch {
  uint64_t offset = 0;
  std::array<uint8_t, 8> original{};
};

struct ArchiveRecord {
  std::string path;
  uint64_t length = 0;
  std::array<uint8_t, 24> header{};
  uint64_t fingerprint = 0;
  std::vector<SavedStretch> stretches;
};

struct LogRecord {
  std::string path;
  uint64_t length = 0;
  uint8_t lastByte = 0;
  uint64_t hash = 0;
  std::vector<std::string> created;

  // Where the run's appends begin: a final Ctrl-Z goes with the first one.
  uint64_t AppendsFrom() const { return length > 0 && lastByte == 0x1A ? length - 1 : length; }
};

// One file's state in a journal that has been read: its last 'A' record,
// or released by the run (rewritten whole after its last 'A' record).
struct ArchiveState {
  std::optional<ArchiveRecord> record;
  bool released = false;
};

// What a journal file says, once read.
enum class JournalShape {
  kForeign,     // no journal of this program: not its signature
  kIncomplete,  // its first write is not whole: it guards nothing
  kFinished,    // ends with 'E': nothing to put back
  kOpen,        // an interrupted run's: its records say what to put back
};

struct JournalContents {
  JournalShape shape = JournalShape::kForeign;
  std::string folder;
  // In the order the files first appear; a later record of the same file
  // (paths compared as above) takes the place of an earlier one.
  std::vector<std::pair<std::string, ArchiveState>> archives;
  std::optional<LogRecord> log;
  bool logReleased = false;  // the run rewrote the install log whole
};

// The bytes of records.
std::string EncodeSignature();
std::string EncodeBegin(uint32_t records, std::string_view folder);
std::string EncodeArchive(const ArchiveRecord& record);
std::string EncodeReleased(std::string_view path);
std::string EncodeLog(const LogRecord& record);
std::string EncodeEnd();

// Reads a whole journal file's bytes.
JournalContents DecodeJournal(std::string_view bytes);

// Paths as the players' file systems compare them.
std::string FoldedPath(std::string_view path);
bool SamePath(std::string_view a, std::string_view b);

// FNV-1a, 64 bits, continued from `hash` (start with kFnvStart).
inline constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;
uint64_t Fnv1a(const void* bytes, size_t count, uint64_t hash = kFnvStart);
// CRC-32 (reflected, polynomial 0xEDB88320), as zlib's crc32().
uint32_t Crc32(const void* bytes, size_t count, uint32_t crc = 0);

}  // namespace mirelune::journal
