/*
 * Stands between the engine and the real host and delays overwrites of bytes an archive already
 * had, while bytes added past its settled length go straight to the file. An announced path
 * becomes a watched file when it is opened for writing without being emptied; handles then lead to
 * the watched record, whose held runs are laid over what is read back. Settling flushes the
 * archives that hold something, and only then writes their held runs in place. Copies, deletes,
 * moves and opens that empty a file settle first and are refused if that fails. A path must be
 * announced before the open that writes it, and again after each settle.
 */
#include "engine/archive_write_order.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <optional>

#include "engine/journal_format.h"
#include "host/win32_constants.h"

namespace mirelune {

namespace w = win32;
using journal::FoldedPath;

namespace {

// While false, no new path is announced, so an open starts no new watch and writes to other files
// pass straight through.
std::atomic<bool> g_hold{true};
std::atomic<ArchiveWriteOrder*> g_installed{nullptr};

// Never destroyed: a call of the dialog's thread (an event) may still be on
// its way through it when a run ends.
ArchiveWriteOrder& TheOrder() {
  static ArchiveWriteOrder* order = new ArchiveWriteOrder;
  return *order;
}

// Keeps a failed call from being reported as success when the host left no code behind: a last
// error of zero is replaced by the fallback.
uint32_t CodeOr(HostServices& host, uint32_t fallback) {
  const uint32_t code = host.GetLastError();
  return code != w::kErrorSuccess ? code : fallback;
}

// The handle's file pointer, with the caller's last-error code left as it
// was; -1 and *error when it cannot be had.
int64_t PositionOf(HostServices& host, HostHandle file, uint32_t* error) {
  const uint32_t saved = host.GetLastError();
  // The invalid value is also a legal low half: position 0x1FFFFFFFF has low 0xFFFFFFFF and high
  // 1. Only a last error that was cleared before the call tells the two apart.
  host.SetLastError(w::kErrorSuccess);
  int32_t high = 0;
  const uint32_t low = host.SetFilePointer(file, 0, &high, w::kFileCurrent);
  if (low == w::kInvalidSetFilePointer && host.GetLastError() != w::kErrorSuccess) {
    *error = host.GetLastError();
    return -1;
  }
  host.SetLastError(saved);
  // The high half goes through uint32_t so that it is not sign-extended before the shift; high 1
  // and low 0x10 give 0x100000010.
  return static_cast<int64_t>((uint64_t(uint32_t(high)) << 32) | low);
}

// Returns an error code, zero meaning that the pointer moved. On success the caller's last error
// is put back; on failure it stays as the host set it.
uint32_t MoveTo(HostServices& host, HostHandle file, uint64_t position) {
  const uint32_t saved = host.GetLastError();
  host.SetLastError(w::kErrorSuccess);
  // Position 0x180000000 is split into high 1 and low 0x80000000. The low half turns negative as
  // an int32_t, which does no harm because the host joins it to the high half as plain bits.
  int32_t high = static_cast<int32_t>(position >> 32);
  const uint32_t low = host.SetFilePointer(file, static_cast<int32_t>(static_cast<uint32_t>(position)), &high,
                                           w::kFileBegin);
  if (low == w::kInvalidSetFilePointer && host.GetLastError() != w::kErrorSuccess) return host.GetLastError();
  host.SetLastError(saved);
  return w::kErrorSuccess;
}

using Runs = std::map<uint64_t, std::string>;

// Puts count bytes at `at` over what is held, merging the runs they touch.
void Hold(Runs& held, uint64_t at, const uint8_t* bytes, uint64_t count) {
  // Runs in the map neither overlap nor touch, and this keeps it so. With [10,20) and [30,40)
  // held, ten bytes at 20 touch both, so start becomes 10, end becomes 40 and one run replaces the
  // two.
  uint64_t start = at;
  uint64_t end = at + count;
  auto first = held.upper_bound(at);
  // Since runs are disjoint, only the one just before can reach back to the new bytes; >= rather
  // than > also joins a run that ends exactly there.
  if (first != held.begin() && std::prev(first)->first + std::prev(first)->second.size() >= at) --first;
  auto last = first;
  for (; last != held.end() && last->first <= end; ++last) {
    start = std::min(start, last->first);
    end = std::max(end, last->first + last->second.size());
  }
  std::string run(end - start, '\0');
  // Old runs are copied first and the new bytes last, so the latest write wins wherever they
  // overlap.
  for (auto piece = first; piece != last; ++piece)
    run.replace(piece->first - start, piece->second.size(), piece->second);
  run.replace(at - start, count, reinterpret_cast<const char*>(bytes), count);
  held.erase(first, last);
  held.emplace(start, std::move(run));
}

// Lays what is held over count bytes read from `at`.
void Overlay(const Runs& held, uint64_t at, uint8_t* bytes, uint64_t count) {
  const uint64_t end = at + count;
  // The run that starts at or before the read may still reach into it, so the walk begins one run
  // back.
  auto piece = held.upper_bound(at);
  if (piece != held.begin()) --piece;
  for (; piece != held.end() && piece->first < end; ++piece) {
    const uint64_t from = std::max(at, piece->first);
    const uint64_t to = std::min(end, piece->first + piece->second.size());
    // Reading 8 bytes at 100 over a run [96,102) gives from 100 and to 102: two bytes, taken from
    // offset 4 of the run. The test skips a preceding run that ends before the read starts.
    if (from < to) memcpy(bytes + (from - at), piece->second.data() + (from - piece->first), to - from);
  }
}

// Drops what is held from `length` on: the file was cut there.
void CutAt(Runs& held, uint64_t length) {
  // Runs starting at or past the cut go whole; at most the last one left crosses it and is
  // trimmed. A cut at 15 leaves five bytes of [10,20).
  held.erase(held.lower_bound(length), held.end());
  if (!held.empty()) {
    auto last = std::prev(held.end());
    if (last->first + last->second.size() > length) last->second.resize(length - last->first);
  }
}

}  // namespace

// The records and the handles that point to them are cleared together, so no pointer from an
// earlier run survives. Anything that run still held is dropped, not written.
void ArchiveWriteOrder::Begin(HostServices& inner) {
  inner_ = &inner;
  watched_.clear();
  handles_.clear();
  announced_.clear();
}

void ArchiveWriteOrder::WillWriteArchive(const char* path) {
  if (!g_hold) return;
  std::string folded = FoldedPath(path);
  if (std::find(announced_.begin(), announced_.end(), folded) == announced_.end()) announced_.push_back(folded);
}

bool ArchiveWriteOrder::Holds() const {
  return std::any_of(watched_.begin(), watched_.end(), [](const auto& file) { return !file->held.empty(); });
}

// Finds the record an opened file belongs to, or starts one if its path was announced and it is
// opened to write. A null result with *error untouched means the file is not watched; with *error
// set, its size could not be had and the open must fail.
ArchiveWriteOrder::Watched* ArchiveWriteOrder::WatchedFor(HostHandle file, const char* path, bool writesWithoutEmptying,
                                                          uint32_t* error) {
  const std::string folded = FoldedPath(path);
  const bool announced = writesWithoutEmptying &&
                         std::find(announced_.begin(), announced_.end(), folded) != announced_.end();
  if (!announced && watched_.empty()) return nullptr;
  // The same file under another spelling (or through a link) is the same
  // file: a pack or a source may be an archive being written. The file's
  // index rules out every archive of another index; the whole identity,
  // whose volume may cost the host a call of its own, is asked only of an
  // index that matches under another spelling, and of an archive watched
  // anew. Under its own spelling an archive of the same index is the same
  // file: another one could only be on a volume mounted in its place since.
  FileIdentity identity;
  // Remembers the answer, a failure included, so one open asks the host for the whole identity at
  // most once.
  std::optional<bool> known;
  auto identify = [&] {
    if (!known) known = inner_->GetFileIdentity(file, &identity);
    return *known;
  };
  uint64_t index = 0;
  const bool indexed = inner_->GetFileIndex(file, &index);
  for (const auto& watched : watched_) {
    const bool samePath = FoldedPath(watched->path) == folded;
    bool same;
    if (watched->identity && indexed) {
      same = watched->identity->file == index && (samePath || (identify() && *watched->identity == identity));
    } else {
      // Reached when the index or the stored identity is missing: whole identities are compared if
      // both can be had, otherwise the folded paths decide.
      same = watched->identity && identify() ? *watched->identity == identity : samePath;
    }
    if (same) return watched.get();
  }
  if (!announced) return nullptr;
  inner_->SetLastError(w::kErrorSuccess);
  uint32_t high = 0;
  const uint32_t low = inner_->GetFileSize(file, &high);
  if (low == w::kInvalidFileSize && inner_->GetLastError() != w::kErrorSuccess) {
    *error = inner_->GetLastError();
    return nullptr;
  }
  auto watched = std::make_unique<Watched>();
  watched->path = path;
  if (identify()) watched->identity = identity;
  watched->length = (uint64_t{high} << 32) | low;
  // Everything in the file at this moment counts as settled, so a later write below this length is
  // held and one beyond it is not.
  watched->settledLength = watched->length;
  // The records are owned through pointers, so their addresses stay valid in handles_ while this
  // vector grows.
  watched_.push_back(std::move(watched));
  return watched_.back().get();
}

HostHandle ArchiveWriteOrder::CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                                          uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  const bool empties = creationDisposition == w::kCreateAlways || creationDisposition == w::kTruncateExisting;
  // Emptying takes effect at once and cannot be held, so every held write goes out before it.
  if (empties && !SettledFirst()) return InvalidHandle();
  HostHandle file = inner_->CreateFileA(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
  if (file == InvalidHandle() || (watched_.empty() && announced_.empty())) return file;
  // What the open said (ERROR_ALREADY_EXISTS, for one) is what the caller reads.
  const uint32_t openCode = inner_->GetLastError();
  uint32_t error = w::kErrorSuccess;
  // A read-only handle never starts a watch, but it is tied to an existing one, so its reads see
  // the held bytes.
  Watched* watched = WatchedFor(file, path, (desiredAccess & w::kGenericWrite) != 0 && !empties, &error);
  if (error != w::kErrorSuccess) {
    // Without a record, writes through this handle would reach settled bytes directly, so the open
    // fails instead. The code is set after the close, which may change it.
    inner_->CloseHandle(file);
    inner_->SetLastError(error);
    return InvalidHandle();
  }
  if (watched != nullptr) {
    handles_[file] = watched;
    // Emptied (nothing was held: settled above): it starts anew.
    if (empties) watched->length = watched->settledLength = 0;
  }
  inner_->SetLastError(openCode);
  return file;
}

bool ArchiveWriteOrder::ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) {
  auto found = handles_.find(file);
  if (found == handles_.end() || found->second->held.empty()) {
    return inner_->ReadFile(file, buffer, count, bytesRead);
  }
  uint32_t got = 0;
  uint32_t error = w::kErrorSuccess;
  // The position must be taken before the read, which moves the pointer; the overlay needs to know
  // where the bytes came from.
  const int64_t at = PositionOf(*inner_, file, &error);
  if (at < 0) {
    if (bytesRead != nullptr) *bytesRead = 0;
    inner_->SetLastError(error);
    return false;
  }
  const bool ok = inner_->ReadFile(file, buffer, count, &got);
  if (bytesRead != nullptr) *bytesRead = got;
  Overlay(found->second->held, static_cast<uint64_t>(at), static_cast<uint8_t*>(buffer), got);
  return ok;
}

bool ArchiveWriteOrder::WriteFile(HostHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) {
  auto found = handles_.find(file);
  if (found == handles_.end()) return inner_->WriteFile(file, buffer, count, bytesWritten);
  Watched& watched = *found->second;
  uint32_t written = 0;
  uint32_t error = w::kErrorSuccess;
  const int64_t position = PositionOf(*inner_, file, &error);
  if (position < 0) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    inner_->SetLastError(error);
    return false;
  }
  const auto at = static_cast<uint64_t>(position);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // Splits the write at the settled length. With 1000 settled bytes, 50 bytes at 980 are held for
  // the first 20, and the other 30 go to the file at 1000.
  uint64_t inPlace = at < watched.settledLength ? std::min<uint64_t>(count, watched.settledLength - at) : 0;
  if (inPlace > 0) {
    // Held, and the pointer moves on as the write would have moved it.
    if (uint32_t moved = MoveTo(*inner_, file, at + inPlace)) {
      if (bytesWritten != nullptr) *bytesWritten = 0;
      inner_->SetLastError(moved);
      return false;
    }
    // Held only after the pointer has moved, so a call that fails there leaves nothing behind.
    Hold(watched.held, at, bytes, inPlace);
  }
  bool ok = true;
  if (inPlace < count) {
    ok = inner_->WriteFile(file, bytes + inPlace, static_cast<uint32_t>(count - inPlace), &written);
    // A write inside the appended part may not lengthen the file, hence the maximum. Apply later
    // compares this length with the real one.
    watched.length = std::max(watched.length, at + inPlace + written);
  }
  // Held bytes count as written, even when the host then fails on the rest.
  if (bytesWritten != nullptr) *bytesWritten = static_cast<uint32_t>(inPlace) + written;
  return ok;
}

bool ArchiveWriteOrder::SetEndOfFile(HostHandle file) {
  auto found = handles_.find(file);
  if (found == handles_.end()) return inner_->SetEndOfFile(file);
  Watched& watched = *found->second;
  uint32_t error = w::kErrorSuccess;
  const int64_t at = PositionOf(*inner_, file, &error);
  if (at < 0) {
    inner_->SetLastError(error);
    return false;
  }
  if (!inner_->SetEndOfFile(file)) return false;
  watched.length = static_cast<uint64_t>(at);
  // What was held beyond the cut would have been cut too.
  if (watched.length < watched.settledLength) {
    // Bytes written past the cut from now on are new to the file and go straight through, even
    // where the archive once had settled bytes.
    watched.settledLength = watched.length;
    CutAt(watched.held, watched.length);
  }
  return true;
}

bool ArchiveWriteOrder::CloseHandle(HostHandle handle) {
  // Only the handle is forgotten: the record and its held runs wait for a settle. It goes before
  // the close, since the host may give the same value to a later open.
  handles_.erase(handle);
  return inner_->CloseHandle(handle);
}

bool ArchiveWriteOrder::CopyFileA(const char* existingPath, const char* newPath, bool failIfExists) {
  // The inner host copies from the file itself, where held bytes are absent, so they must be
  // written first.
  return SettledFirst() && inner_->CopyFileA(existingPath, newPath, failIfExists);
}

bool ArchiveWriteOrder::DeleteFileA(const char* path) { return SettledFirst() && inner_->DeleteFileA(path); }

bool ArchiveWriteOrder::MoveFileExA(const char* existingPath, const char* newPath, uint32_t flags) {
  // Apply reopens an archive by its recorded path, so held bytes must go out before a move can
  // change what that path names.
  return SettledFirst() && inner_->MoveFileExA(existingPath, newPath, flags);
}

bool ArchiveWriteOrder::SettledFirst() {
  if (!Holds()) return true;
  const uint32_t error = Settle(nullptr);
  if (error == w::kErrorSuccess) return true;
  inner_->SetLastError(error);
  return false;
}

// Returns zero or the code of the first failure, with the archive concerned in failedPath unless
// that is null. After a failure the records stay, and what was not yet written is still held for
// another call.
uint32_t ArchiveWriteOrder::Settle(std::string* failedPath) {
  std::vector<Watched*> holding;
  std::vector<std::string> paths;
  for (const auto& watched : watched_) {
    if (watched->held.empty()) continue;
    holding.push_back(watched.get());
    paths.push_back(watched->path);
  }
  if (!holding.empty()) {
    // The barrier: everything the held writes name is on the disk first.
    size_t failed = 0;
    inner_->SetLastError(w::kErrorSuccess);
    if (!inner_->FlushToDisk(paths, &failed)) {
      if (failedPath != nullptr) *failedPath = paths[failed < paths.size() ? failed : 0];
      return CodeOr(*inner_, w::kErrorIoDevice);
    }
    for (Watched* watched : holding) {
      if (uint32_t error = Apply(*watched)) {
        if (failedPath != nullptr) *failedPath = watched->path;
        return error;
      }
    }
  }
  ForgetSettled();
  return w::kErrorSuccess;
}

uint32_t ArchiveWriteOrder::Apply(Watched& watched) {
  inner_->SetLastError(w::kErrorSuccess);
  // Share mode 0 asks for the file alone; under Windows' sharing rules this fails while another
  // handle to the archive is open.
  HostHandle file = inner_->CreateFileA(watched.path.c_str(), w::kGenericRead | w::kGenericWrite, 0, w::kOpenExisting,
                                        w::kFileAttributeNormal);
  if (file == InvalidHandle()) {
    const uint32_t error = CodeOr(*inner_, w::kErrorAccessDenied);
    // An archive that someone else removed has no bytes left to name.
    if (error == w::kErrorFileNotFound || error == w::kErrorPathNotFound) {
      watched.held.clear();
      return w::kErrorSuccess;
    }
    return error;
  }
  uint32_t error = w::kErrorSuccess;
  uint32_t high = 0;
  inner_->SetLastError(w::kErrorSuccess);
  const uint32_t low = inner_->GetFileSize(file, &high);
  if (low == w::kInvalidFileSize && inner_->GetLastError() != w::kErrorSuccess) {
    error = inner_->GetLastError();
  } else if (((uint64_t{high} << 32) | low) != watched.length) {
    // Someone else changed the file since the run wrote it: the held bytes
    // were made for bytes that are no longer there.
    watched.held.clear();
  }
  // Runs go out in order of offset, and each is dropped only once it is written in full. A failure
  // therefore keeps the failing run and those after it.
  while (error == w::kErrorSuccess && !watched.held.empty()) {
    auto run = watched.held.begin();
    if ((error = MoveTo(*inner_, file, run->first)) != w::kErrorSuccess) break;
    uint32_t done = 0;
    inner_->SetLastError(w::kErrorSuccess);
    const bool ok = inner_->WriteFile(file, run->second.data(), static_cast<uint32_t>(run->second.size()), &done);
    if (!ok || done != run->second.size()) {
      error = CodeOr(*inner_, w::kErrorIoDevice);
      break;
    }
    watched.held.erase(run);
  }
  inner_->CloseHandle(file);
  // What was appended before this settle is now settled too, so later writes over it are held in
  // their turn.
  if (error == w::kErrorSuccess) watched.settledLength = watched.length;
  return error;
}

// Called once nothing is held. Records with an open handle are kept because handles_ still points
// to them; the others go, and later opens of those files are passed through until they are
// announced again.
void ArchiveWriteOrder::ForgetSettled() {
  announced_.clear();
  std::vector<std::unique_ptr<Watched>> open;
  for (auto& watched : watched_) {
    const bool hasHandle = std::any_of(handles_.begin(), handles_.end(),
                                       [&](const auto& handle) { return handle.second == watched.get(); });
    if (hasHandle) open.push_back(std::move(watched));
  }
  watched_ = std::move(open);
}

ArchiveWriteOrder* InstalledArchiveWriteOrder() { return g_installed.load(); }

ScopedArchiveWriteOrder::ScopedArchiveWriteOrder() : previous_(&Host()) {
  // The order gets its inner host before it is installed, since any call reaching it afterwards is
  // passed on through that pointer.
  TheOrder().Begin(*previous_);
  SetHost(&TheOrder());
  g_installed = &TheOrder();
}

// Nothing is settled here: writes still held at this point do not reach the file, so
// SettleArchiveWrites has to come before the scope ends.
ScopedArchiveWriteOrder::~ScopedArchiveWriteOrder() {
  g_installed = nullptr;
  SetHost(previous_);
}

void WillWriteArchive(const char* path) {
  if (ArchiveWriteOrder* order = InstalledArchiveWriteOrder()) order->WillWriteArchive(path);
}

bool ArchiveWritesHeld() {
  ArchiveWriteOrder* order = InstalledArchiveWriteOrder();
  return order != nullptr && order->Holds();
}

// With no order installed nothing can be held, so this reports success without touching
// failedPath.
uint32_t SettleArchiveWrites(std::string* failedPath) {
  ArchiveWriteOrder* order = InstalledArchiveWriteOrder();
  return order == nullptr ? w::kErrorSuccess : order->Settle(failedPath);
}

// Affects later announcements only; archives already announced or watched go on being held.
void HoldInPlaceWrites(bool hold) { g_hold = hold; }

}  // namespace mirelune
