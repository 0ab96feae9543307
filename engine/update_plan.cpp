#include "engine/update_plan.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "archive/content_stream.h"
#include "archive/file_handle.h"
#include "archive/pack_file.h"
#include "engine/copy_actions.h"
#include "engine/file_content.h"
#include "engine/list_walk.h"
#include "host/host_services.h"
#include "engine/run_pack_indexes.h"
#include "engine/update_list.h"
#include "host/win32_constants.h"

namespace mirelune {

namespace w = win32;

namespace {

// A content as the plan remembers it: its length and a digest of its bytes,
// so that a large update needs no second copy in memory.
struct Fingerprint {
  bool present = false;
  uint64_t length = 0;
  uint64_t digest = 0;
  bool operator==(const Fingerprint&) const = default;
};

constexpr uint64_t kEmptyDigest = 14695981039346656037ull;  // FNV-1a, 64 bits

uint64_t Digest(uint64_t hash, const uint8_t* data, uint64_t length) {
  for (uint64_t i = 0; i < length; ++i) {
    hash ^= data[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

// The fingerprint of a content read from its start in pieces, so that the
// plan of a large update takes no more memory than the update itself. False
// with the code set when a read fails.
bool FingerprintOf(archive::ContentStream& content, Fingerprint& fingerprint) {
  uint8_t* piece = archive::PieceBuffer(0);
  if (piece == nullptr) {
    Host().SetLastError(w::kErrorNotEnoughMemory);
    return false;
  }
  uint64_t hash = kEmptyDigest;
  uint64_t length = 0;
  for (uint32_t remaining = content.Length(); remaining > 0;) {
    const uint32_t want = std::min(archive::kContentPiece, remaining);
    uint32_t got = 0;
    if (uint32_t error = content.Read(piece, want, &got, w::kErrorInvalidData)) {
      Host().SetLastError(error);
      return false;
    }
    hash = Digest(hash, piece, got);
    length += got;
    // A loose file that has become shorter ends where its read ended.
    if (got < want) break;
    remaining -= got;
  }
  fingerprint = {true, length, hash};
  return true;
}

// Paths and entry names compare with ASCII letters folded, as the file system
// and the archive lookup do; '/' and '\' name the same separator.
std::string Fold(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return folded;
}

class Planner {
 public:
  explicit Planner(std::string folder) : folder_(std::move(folder)) {}

  // The step of one row, whose sources come first from `pack` (the pack the
  // walk has current for it).
  PlanStep Plan(const WalkedRow& walked) {
    const UpdateCommand& row = *walked.command;
    pack_ = walked.pack;
    PlanStep step;
    step.row = walked.index;
    step.letter = row.chLetter;
    switch (row.chLetter) {
      case 'P':
        step.action = PlannedAction::kSelectPack;
        step.target = row.strField1;
        break;
      case 'C':
      case 'R':
        PlanLooseFile(row, step);
        break;
      case 'I':
        PlanEntry(row, step);
        break;
      default:
        step.action = PlannedAction::kNothing;
        break;
    }
    return step;
  }

 private:
  bool Source(const std::string& name, Fingerprint& source, PlanStep& step) {
    archive::ContentStream content;
    bool fromPack = false;
    if (!OpenSourceContent(pack_, name.c_str(), content, fromPack)) return Fail(step);
    if (!FingerprintOf(content, source)) return Fail(step);
    step.fromPack = fromPack;
    step.size = source.length;
    return true;
  }

  bool Fail(PlanStep& step) {
    step.action = PlannedAction::kWouldFail;
    step.error = Host().GetLastError();
    if (step.error == w::kErrorSuccess) step.error = w::kErrorInvalidFunction;
    return false;
  }

  void PlanLooseFile(const UpdateCommand& row, PlanStep& step) {
    step.target = folder_ + row.strField1;
    step.source = row.strField1;
    Host().SetLastError(w::kErrorSuccess);
    if (step.target.size() > kMaxDestinationPath) {
      Host().SetLastError(w::kErrorFilenameExcedRange);
      Fail(step);
      return;
    }

    Fingerprint destination;
    const std::string key = Fold(step.target);
    if (auto known = files_.find(key); known != files_.end()) {
      destination = known->second;
    } else {
      archive::ContentStream content;
      uint32_t error = w::kErrorSuccess;
      switch (content.OpenFile(step.target.c_str(), kMaxContentLength, error)) {
        case archive::OpenResult::kOpened:
          if (!FingerprintOf(content, destination)) {
            Fail(step);
            return;
          }
          break;
        case archive::OpenResult::kCannotOpen:
          Host().SetLastError(error);
          if (row.chLetter == 'R') {
            Fail(step);
            return;
          }
          break;
        case archive::OpenResult::kFailed:
          Host().SetLastError(error);
          Fail(step);
          return;
      }
    }

    Fingerprint source;
    if (!Source(row.strField1, source, step)) return;
    if (!destination.present) {
      step.action = PlannedAction::kCreate;
    } else {
      step.action = destination == source ? PlannedAction::kUnchanged : PlannedAction::kOverwrite;
    }
    files_[key] = source;
  }

  void PlanEntry(const UpdateCommand& row, PlanStep& step) {
    step.target = folder_ + row.strField1;
    step.source = row.strField2;
    step.entry = row.strField3;
    Host().SetLastError(w::kErrorSuccess);

    const std::string archiveKey = Fold(step.target);
    const std::string entryKey = Fold(row.strField3);
    auto& entries = archives_[archiveKey];
    Fingerprint old;
    if (auto known = entries.find(entryKey); known != entries.end()) {
      old = known->second;
    } else {
      if (!ArchiveIsUsable(step)) return;
      CPackFile archive(step.target.c_str(), RunPackIndexes());
      archive::ContentStream data;
      // An entry whose data cannot be read counts as absent, as a failed
      // ReadEntry would.
      if (data.OpenPackEntry(archive, row.strField3.c_str()) == w::kErrorSuccess && !FingerprintOf(data, old)) {
        old = {};
      }
    }

    Fingerprint source;
    if (!Source(row.strField2, source, step)) {
      // An unreadable source only does no harm where there is nothing to replace.
      if (old.present && old.length != 0) return;
      source = {true, 0, kEmptyDigest};
      step.fromPack = false;
      step.size = 0;
      step.error = 0;
    }
    const bool equal = old.length == source.length && (old.length == 0 || old.digest == source.digest);
    if (equal) {
      step.action = PlannedAction::kUnchangedEntry;
    } else {
      step.action = old.present ? PlannedAction::kRedirectEntry : PlannedAction::kAddEntry;
      entries[entryKey] = source;
    }
  }

  // The destination must exist and carry a header before anything is appended.
  bool ArchiveIsUsable(PlanStep& step) {
    CFileHandle file;
    if (!file.OpenForRead(step.target.c_str())) return Fail(step);
    PackHeader header{};
    if (file.Read(&header, sizeof header) < sizeof header) {
      Host().SetLastError(w::kErrorBadFormat);
      return Fail(step);
    }
    return true;
  }

  std::string folder_;
  CPackFile* pack_ = nullptr;
  std::map<std::string, Fingerprint> files_;
  std::map<std::string, std::map<std::string, Fingerprint>> archives_;
};

}  // namespace

std::vector<PlanStep> PlanWrites(const std::string& folder) {
  Planner planner(folder);
  std::vector<PlanStep> plan;
  plan.reserve(static_cast<size_t>(g_nCommandCount));
  std::unique_ptr<CPackFile> pack;
  for (const WalkedRow& row : UpdateListWalk(pack)) plan.push_back(planner.Plan(row));
  return plan;
}

const char* PlannedActionName(PlannedAction action) {
  switch (action) {
    case PlannedAction::kCreate: return "create";
    case PlannedAction::kOverwrite: return "overwrite";
    case PlannedAction::kUnchanged: return "unchanged";
    case PlannedAction::kAddEntry: return "add entry";
    case PlannedAction::kRedirectEntry: return "redirect entry";
    case PlannedAction::kUnchangedEntry: return "unchanged entry";
    case PlannedAction::kSelectPack: return "pack selected";
    case PlannedAction::kNothing: return "nothing";
    case PlannedAction::kWouldFail: return "would fail";
  }
  return "?";
}

}  // namespace mirelune
