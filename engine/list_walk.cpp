/*
 * Walks the rows in order and carries forward what earlier rows decided: the current pack and
 * whether checks apply. Advance applies the effect of the row being left before Enter exposes the
 * next, so both hold for later rows only.
 */
#include "engine/list_walk.h"

#include "engine/run_pack_indexes.h"

namespace mirelune {

std::unique_ptr<CPackFile> OpenRunPack(const UpdateCommand& packRow) {
  return std::make_unique<CPackFile>(packRow.strField1.c_str(), RunPackIndexes());
}

UpdateListWalk::UpdateListWalk() : rows_(UpdateList.data()), count_(g_nCommandCount) {}

UpdateListWalk::UpdateListWalk(std::unique_ptr<CPackFile>& pack, PackOpener open)
    : UpdateListWalk(UpdateList.data(), g_nCommandCount, pack, std::move(open)) {}

UpdateListWalk::UpdateListWalk(const UpdateCommand* rows, int count, std::unique_ptr<CPackFile>& pack, PackOpener open)
    : rows_(rows), count_(count), pack_(&pack), open_(std::move(open)) {
  row_.pack = pack.get();
}

UpdateListWalk::Iterator UpdateListWalk::begin() {
  Enter(0);
  return Iterator(this, count_);
}

void UpdateListWalk::Enter(int index) {
  row_.index = index;
  row_.command = index < count_ ? rows_ + index : nullptr;
}

void UpdateListWalk::Advance() {
  const UpdateCommand& row = *row_.command;
  if (row.chLetter == 'E') row_.checksApply = true;
  if (row.chLetter == 'N') row_.checksApply = false;
  if (row.chLetter == 'P' && pack_ != nullptr) {
    std::unique_ptr<CPackFile>& pack = *pack_;
    // The old pack is let go before open_ runs, so this walk does not hold two at once; row_.pack
    // is refreshed right after, since it would otherwise dangle.
    if (pack) pack->FreeIndex();
    pack.reset();
    pack = open_(row);
    row_.pack = pack.get();
  }
  Enter(row_.index + 1);
}

}  // namespace mirelune
