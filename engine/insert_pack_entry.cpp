#include "engine/insert_pack_entry.h"

#include "archive/archive_errors.h"
#include "archive/insert_entry.h"
#include "archive/pack_file.h"
#include "engine/archive_write_order.h"
#include "engine/run_journal.h"
#include "engine/run_pack_indexes.h"
#include "engine/run_state.h"

namespace {

// Before the insertion's first write: the journal notes what undoes it, and
// the archive's in-place writes are held until the run's next barrier.
uint32_t BeforeRunArchiveWrite(const char* archivePath) {
  if (uint32_t error = mirelune::JournalBeforeArchiveWrite(archivePath)) return error;
  mirelune::WillWriteArchive(archivePath);
  return 0;
}

}  // namespace

bool InsertPackEntry(const char* archivePath, const char* sourceName, const char* entryName) {
  namespace archive = mirelune::archive;
  archive::InsertOutcome outcome = archive::InsertOutcome::kUnchanged;
  const uint32_t error = archive::InsertEntry(archivePath, g_pCurrentPack.get(), sourceName, entryName, &outcome,
                                              mirelune::RunPackIndexes(), &BeforeRunArchiveWrite);
  if (error == 0 && outcome != archive::InsertOutcome::kUnchanged) ++g_nChangeCount;
  return archive::Succeeded(error);
}
