/*
 * Holds one listener pointer; its release store and acquire load let another thread see the
 * listener fully built.
 */
#include "engine/run_notes.h"

#include <atomic>

namespace mirelune {

namespace {
std::atomic<RunNotes*> g_runNotes{nullptr};
}  // namespace

RunNotes* InstalledRunNotes() { return g_runNotes.load(std::memory_order_acquire); }

void SetRunNotes(RunNotes* notes) { g_runNotes.store(notes, std::memory_order_release); }

}  // namespace mirelune
