#pragma once
// The one walk over the rows of an update list, in order, with what the rows
// before each row decide for it:
// - its pack: the one the last P row before it selected, in which the
//   sources of C, R and I rows are looked up first (before any P row, and
//   after one with an empty path, the pack finds nothing: sources are loose
//   files);
// - whether the destination checks of passes 2 and 3 apply to it: an N row
//   turns them off for the rows after it, an E row on again, and every walk
//   starts with them on.
// A row's own effect (a P row's pack, an E or N row's switch) takes hold as
// the walk moves past it. So a pass acts on each row with the state the
// rows before it left, and a pass that stops at a row (a refusal, the user's
// stop) leaves the pack that was current there.
//
//   for (const WalkedRow& row : UpdateListWalk(pack)) { ... row.pack ... }

#include <functional>
#include <memory>

#include "archive/pack_file.h"
#include "engine/update_list.h"

namespace mirelune {

struct WalkedRow {
  int index = 0;  // in the list
  const UpdateCommand* command = nullptr;
  bool checksApply = true;
  CPackFile* pack = nullptr;  // null while no P row has come, and in a walk without packs
};

// Opens a P row's pack; null selects none.
using PackOpener = std::function<std::unique_ptr<CPackFile>(const UpdateCommand& packRow)>;

// A P row's pack as the run opens it: through the run's index cache.
std::unique_ptr<CPackFile> OpenRunPack(const UpdateCommand& packRow);

class UpdateListWalk {
 public:
  // The loaded list (UpdateList, g_nCommandCount), without packs: for the
  // passes that only look at destinations.
  UpdateListWalk();
  // The loaded list; each P row's pack is opened by `open` into `pack` (the
  // pack before it released first): g_pCurrentPack for the writing pass, a
  // pack of the caller's own for any other walk.
  explicit UpdateListWalk(std::unique_ptr<CPackFile>& pack, PackOpener open = OpenRunPack);
  // Rows of another list (count rows from `rows`), with packs as above.
  UpdateListWalk(const UpdateCommand* rows, int count, std::unique_ptr<CPackFile>& pack, PackOpener open = OpenRunPack);

  class Iterator {
   public:
    const WalkedRow& operator*() const { return walk_->row_; }
    const WalkedRow* operator->() const { return &walk_->row_; }
    // Takes in the current row's effect, then moves to the next row.
    Iterator& operator++() {
      walk_->Advance();
      return *this;
    }
    bool operator!=(const Iterator& other) const { return walk_->row_.index != other.end_; }

   private:
    friend class UpdateListWalk;
    Iterator(UpdateListWalk* walk, int end) : walk_(walk), end_(end) {}
    UpdateListWalk* walk_;
    int end_;
  };

  // One pass over the rows: a walk is walked once.
  Iterator begin();
  Iterator end() { return Iterator(this, count_); }

  // After the walk (or between rows): whether the checks apply to what
  // comes next.
  bool ChecksApply() const { return row_.checksApply; }

 private:
  void Enter(int index);
  void Advance();

  const UpdateCommand* rows_ = nullptr;
  int count_ = 0;
  std::unique_ptr<CPackFile>* pack_ = nullptr;
  PackOpener open_;
  WalkedRow row_;
};

}  // namespace mirelune
