#include "archive/insert_entry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_errors.h"
#include "archive/content_stream.h"
#include "archive/file_handle.h"
#include "archive/pack_file.h"
#include "archive/pack_format.h"
#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune::archive {
namespace {

namespace w = win32;
using mirelune::archive::Comparison;

constexpr size_t kMaxArchivePath = sizeof(CPackFile::m_szPath) - 1;
constexpr uint64_t kMaxEntrySize = 0xFFFFFFFF;
constexpr uint64_t kMaxAddedOffset = 0x7FFFFFFF;
constexpr uint64_t kMaxIndexOffset = 0xFFFFFFFF;
constexpr uint64_t kMaxRedirectOffset = 0xFFFFFFFF;

// The new content of an insertion: its source, held whole in memory when it
// is small enough, so that no handle on it stays open while the archive is
// written (a pack may be the very archive) and a source that cannot be read
// fails the call before anything is appended; a larger one is read in pieces
// while it is compared and appended, so that memory stays bounded.
struct Source {
  ContentStream stream;
  const uint8_t* held = nullptr;  // the whole content, when held
  uint32_t size = 0;
};

// The destination is written only when it is an archive: a missing file would
// otherwise be created, and a file of another kind would get an index and a
// header written into it. `file` stays open, for the index to be read through.
uint32_t CheckDestination(const char* path, CFileHandle& file) {
  if (!file.OpenForRead(path)) return LastErrorOr(w::kErrorFileNotFound);
  PackHeader header{};
  if (uint32_t error = ReadExactly(file, &header, sizeof header, w::kErrorBadFormat)) return error;
  if (!HasPackMagic(header.magic, sizeof header.magic)) return w::kErrorBadFormat;
  return w::kErrorSuccess;
}

// Reads an opened source whole into the thread's held buffer. 0, or the
// code of the failed read (ERROR_HANDLE_EOF for one that came up short).
uint32_t HoldWhole(Source& source) {
  uint8_t* buffer = HeldBuffer(source.size);
  if (buffer == nullptr) return w::kErrorNotEnoughMemory;
  uint32_t got = 0;
  if (uint32_t error = source.stream.Read(buffer, source.size, &got, w::kErrorHandleEof)) return error;
  if (got < source.size) return w::kErrorHandleEof;
  source.stream.Close();
  source.held = buffer;
  return w::kErrorSuccess;
}

// The source: the entry of sourcePack when there is one and it can be read,
// else the loose file. `opened` tells a file that could not be opened (which
// counts as empty content) from one that exists but cannot be read or stored
// (which always fails the call).
uint32_t OpenSource(CPackFile* sourcePack, const char* sourceName, Source& source, bool& opened) {
  opened = true;
  if (sourcePack != nullptr && source.stream.OpenPackEntry(*sourcePack, sourceName) == w::kErrorSuccess) {
    source.size = source.stream.Length();
    // An entry that cannot be read whole leaves the loose file, as a pack
    // without it would.
    if (source.size > kHeldContentLimit || HoldWhole(source) == w::kErrorSuccess) return w::kErrorSuccess;
  }
  uint32_t error = w::kErrorSuccess;
  // Entry sizes are 32-bit: a larger file would be stored cut short.
  switch (source.stream.OpenFile(sourceName, kMaxEntrySize, error)) {
    case OpenResult::kOpened: break;
    case OpenResult::kCannotOpen: opened = false; return error;
    case OpenResult::kFailed: return error;
  }
  source.size = source.stream.Length();
  if (source.size > kHeldContentLimit) return w::kErrorSuccess;
  return HoldWhole(source);
}

// Writes the whole source at the file's current position: held, in one
// write; else read in pieces from its start. 0 or the failing call's code.
uint32_t WriteSource(CFileHandle& file, Source& source) {
  if (source.held != nullptr || source.size == 0) return WriteExactly(file, source.held, source.size);
  uint8_t* piece = PieceBuffer(0);
  if (piece == nullptr) return w::kErrorNotEnoughMemory;
  if (uint32_t error = source.stream.Rewind()) return error;
  for (uint32_t done = 0; done < source.size;) {
    const uint32_t want = std::min(kContentPiece, source.size - done);
    uint32_t got = 0;
    if (uint32_t error = source.stream.Read(piece, want, &got, w::kErrorHandleEof)) return error;
    // A source that became shorter would leave the entry short of its size.
    if (got < want) return w::kErrorHandleEof;
    if (uint32_t error = WriteExactly(file, piece, got)) return error;
    done += got;
  }
  return w::kErrorSuccess;
}

// Whether the existing entry (row `row` of the loaded index) already holds
// the source. An entry whose data cannot be read holds nothing known; a
// source that fails to read fails the call (`error`).
// `checked` is the handle that checked the archive: the entry's data is read
// through it.
bool EntryHoldsSource(CPackFile& archive, int32_t row, const char* entryName, Source& source, CFileHandle& checked,
                      uint32_t& error) {
  // Contents of two lengths differ before a byte is read: the entry's data,
  // which could only tell the same, is not looked at.
  if (archive.m_pEntries[row].dwDataSize != source.size) return false;
  ContentStream old;
  if (old.OpenPackEntry(archive, entryName, &checked) != w::kErrorSuccess) return false;
  uint32_t readError = w::kErrorSuccess;
  const Comparison result = source.held != nullptr || source.size == 0
                                ? CompareWithHeld(source.held, source.size, old, readError)
                                : CompareStreams(old, source.stream, readError);
  if (result == Comparison::kRightFailed && source.held == nullptr && source.size != 0) error = readError;
  return result == Comparison::kSame;
}

uint32_t SeekToEnd(CFileHandle& file, int64_t& position) {
  if (!file.Seek(0, w::kFileEnd)) return LastErrorOr(w::kErrorNegativeSeek);
  position = file.GetPosition();
  if (position < 0) return LastErrorOr(w::kErrorNegativeSeek);
  return w::kErrorSuccess;
}

// A failed attempt leaves the archive as it found it: what it appended is cut
// off again before the user is asked whether to retry, so neither a
// cancelled run nor a retry leaves dead bytes behind. The cut is made only
// while the bytes that an attempt rewrites in place (the header's index
// fields; for a redirect, the entry's record) are still what they were: if
// putting them back failed too, they may point into the appended bytes,
// which then stay.
class AppendUndo {
 public:
  // Notes the length of the archive and the 8 bytes at `at` that the
  // attempt may rewrite in place, through the attempt's own open handle.
  uint32_t Note(CFileHandle& file, int64_t length, uint64_t at) {
    if (uint32_t error = SeekTo(file, at)) return error;
    if (uint32_t error = ReadExactly(file, inPlace_, sizeof inPlace_, w::kErrorFileCorrupt)) return error;
    length_ = length;
    inPlaceAt_ = at;
    return w::kErrorSuccess;
  }

  // Cuts the archive back through the attempt's handle, which is still open.
  // Failures here change nothing that the caller reports: its own error
  // stays the reason.
  void CutBack(CFileHandle& file) const {
    if (length_ < 0) return;
    uint8_t now[sizeof inPlace_] = {};
    if (SeekTo(file, inPlaceAt_) != w::kErrorSuccess) return;
    if (ReadExactly(file, now, sizeof now, w::kErrorFileCorrupt) != w::kErrorSuccess) return;
    if (memcmp(now, inPlace_, sizeof now) != 0) return;
    if (SeekTo(file, static_cast<uint64_t>(length_)) != w::kErrorSuccess) return;
    Host().SetEndOfFile(file.m_hFile);
  }

 private:
  int64_t length_ = -1;  // nothing noted
  uint64_t inPlaceAt_ = 0;
  uint8_t inPlace_[8] = {};
};

// The two words of the header that name the index, and the two of a record
// that name its data: all that an insertion rewrites in place.
constexpr uint64_t kIndexFieldsAt = offsetof(PackHeader, dwIndexOffset);
constexpr uint32_t kRecordFieldsOffset = offsetof(PackIndexEntry, dwDataOffset);
static_assert(offsetof(PackHeader, dwIndexSize) == kIndexFieldsAt + 4 && sizeof(PackHeader) == kIndexFieldsAt + 8);
static_assert(offsetof(PackIndexEntry, dwDataSize) == kRecordFieldsOffset + 4);

// Appends the content and points the existing entry (row `row` of the loaded
// index) at it. The entry is redirected only once every byte of the content
// is in the file.
uint32_t RedirectEntry(CPackFile& archive, const char* archivePath, int32_t row, const char* entryName,
                       Source& content) {
  AppendUndo undo;
  int64_t dataOffset = 0;
  CFileHandle file;
  if (!file.OpenForWrite(archivePath)) return LastErrorOr(w::kErrorAccessDenied);
  if (uint32_t error = SeekToEnd(file, dataOffset)) return error;
  // Refused before anything is appended: the index could not name the data.
  if (static_cast<uint64_t>(dataOffset) > kMaxRedirectOffset) return w::kErrorFileTooLarge;
  PackHeader header{};
  if (uint32_t error = SeekTo(file, 0)) return error;
  if (uint32_t error = ReadExactly(file, &header, sizeof header, w::kErrorBadFormat)) return error;
  const uint64_t recordFieldsAt = uint64_t{header.dwIndexOffset} + uint64_t(row) * sizeof(PackIndexEntry) +
                                  kRecordFieldsOffset;
  if (uint32_t error = undo.Note(file, dataOffset, recordFieldsAt)) return error;
  if (uint32_t error = SeekTo(file, static_cast<uint64_t>(dataOffset))) return error;
  if (uint32_t error = WriteSource(file, content)) {
    undo.CutBack(file);
    return error;
  }
  if (!archive.SetEntryDataThrough(file, entryName, dataOffset, content.size)) {
    const uint32_t error = LastErrorOr(w::kErrorFileCorrupt);
    undo.CutBack(file);
    return error;
  }
  return w::kErrorSuccess;
}

// Appends the name with its NUL and the content, then a new index naming them.
uint32_t AddNewEntry(CPackFile& archive, const char* archivePath, const char* entryName, Source& content) {
  const uint64_t nameBytes = uint64_t{strlen(entryName)} + 1;
  AppendUndo undo;
  int64_t nameOffset = 0;
  int64_t dataOffset = 0;
  CFileHandle file;
  if (!file.OpenForWrite(archivePath)) return LastErrorOr(w::kErrorAccessDenied);
  if (uint32_t error = SeekToEnd(file, nameOffset)) return error;
  // Refused before anything is appended when the new index could not name
  // the entry or the header could not name the new index.
  uint64_t contentEnd = static_cast<uint64_t>(nameOffset) + nameBytes + content.size;
  if (static_cast<uint64_t>(nameOffset) + nameBytes > kMaxAddedOffset || contentEnd > kMaxIndexOffset) {
    return w::kErrorFileTooLarge;
  }
  if (uint32_t error = undo.Note(file, nameOffset, kIndexFieldsAt)) return error;
  if (uint32_t error = SeekTo(file, static_cast<uint64_t>(nameOffset))) return error;
  if (uint32_t error = WriteExactly(file, entryName, static_cast<uint32_t>(nameBytes))) {
    undo.CutBack(file);
    return error;
  }
  dataOffset = file.GetPosition();
  if (dataOffset < 0) {
    const uint32_t error = LastErrorOr(w::kErrorNegativeSeek);
    undo.CutBack(file);
    return error;
  }
  if (uint32_t error = WriteSource(file, content)) {
    undo.CutBack(file);
    return error;
  }
  // The new index is appended and the header rewritten last, so a failure
  // there leaves the header naming the old index, which lies before the cut.
  if (!archive.AddEntryThrough(file, nameOffset, nameBytes, dataOffset, content.size)) {
    const uint32_t error = LastErrorOr(w::kErrorFileCorrupt);
    undo.CutBack(file);
    return error;
  }
  return w::kErrorSuccess;
}

}  // namespace

uint32_t InsertEntry(const char* archivePath, CPackFile* sourcePack, const char* sourceName,
                     const char* entryName, InsertOutcome* outcome, PackIndexCache* indexes,
                     BeforeArchiveWrite beforeWrite) {
  if (outcome != nullptr) *outcome = InsertOutcome::kUnchanged;
  if (strlen(archivePath) > kMaxArchivePath) return w::kErrorFilenameExcedRange;
  CPackFile archive(archivePath, indexes);
  // The handle that checks the archive also reads its index and then the
  // entry's data for the comparison. Like every reader's, it shares reading
  // only, so it is closed before anything is written.
  CFileHandle destination;
  if (uint32_t error = CheckDestination(archivePath, destination)) return error;
  archive.ReadIndexFrom(destination);
  const int32_t row = archive.FindEntry(entryName);
  // An index that cannot be read would make every entry look absent.
  if (archive.LoadError() != w::kErrorSuccess) return archive.LoadError();
  const bool entryExists = row >= 0;
  if (!entryExists) destination.Close();

  Source fresh;
  bool sourceOpened = false;
  const uint32_t sourceError = OpenSource(sourcePack, sourceName, fresh, sourceOpened);
  if (sourceError != w::kErrorSuccess && sourceOpened) return sourceError;

  // A source that cannot be opened counts as empty content, which equals an
  // absent or empty entry. An entry whose data cannot be read (damaged, or
  // the archive is locked) still exists: it is redirected, never shadowed by
  // a second entry of the same name that no lookup would reach.
  uint32_t readError = w::kErrorSuccess;
  const bool same = entryExists ? EntryHoldsSource(archive, row, entryName, fresh, destination, readError)
                                : fresh.size == 0;
  destination.Close();
  if (readError != w::kErrorSuccess) return readError;
  if (same) return w::kErrorSuccess;
  // Never replace an entry's data by the empty content of a missing source.
  if (sourceError != w::kErrorSuccess) return sourceError;
  if (beforeWrite != nullptr) {
    if (uint32_t error = beforeWrite(archivePath)) return error;
  }

  uint32_t error = entryExists ? RedirectEntry(archive, archivePath, row, entryName, fresh)
                               : AddNewEntry(archive, archivePath, entryName, fresh);
  if (error != w::kErrorSuccess) return error;
  if (outcome != nullptr) *outcome = entryExists ? InsertOutcome::kRedirected : InsertOutcome::kAdded;
  return w::kErrorSuccess;
}

}  // namespace mirelune::archive
