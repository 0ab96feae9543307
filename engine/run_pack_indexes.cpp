/*
 * Lends out one process-wide index cache while a flag is set, and null otherwise.
 */
#include "engine/run_pack_indexes.h"

#include <atomic>

#include "archive/pack_index_cache.h"

namespace mirelune {

namespace {

archive::PackIndexCache& Cache() {
  static archive::PackIndexCache cache;
  return cache;
}

std::atomic<bool> g_active{false};

void ForgetAll() { Cache().Clear(); }

}  // namespace

archive::PackIndexCache* RunPackIndexes() { return g_active ? &Cache() : nullptr; }

ScopedRunPackIndexes::ScopedRunPackIndexes() {
  ForgetAll();
  g_active = true;
}

ScopedRunPackIndexes::~ScopedRunPackIndexes() {
  // The flag drops first, so that later callers get null before the cache is emptied.
  g_active = false;
  ForgetAll();
}

void ForgetPackIndexesOf(const char* path) {
  // Outside a run this does nothing.
  if (archive::PackIndexCache* cache = RunPackIndexes()) cache->ForgetFile(path);
}

}  // namespace mirelune
