#pragma once
// The parsed archive indexes of one update run: the packs of the checks and
// of the writing pass and the destination archives of I rows read each
// archive's index once and share it, for as long as the file stays as the run
// knows it. Outside a run there is none, and every pack object reads its own.

namespace mirelune {

namespace archive {
class PackIndexCache;
}

// The cache of the run in progress, or null.
archive::PackIndexCache* RunPackIndexes();

// Makes a fresh cache the run's for the lifetime of the object; what it kept
// is released at the end. Pack objects of the run may outlive it (the current
// pack of an aborted run): the cache object itself stays valid, only empty.
class ScopedRunPackIndexes {
 public:
  ScopedRunPackIndexes();
  ~ScopedRunPackIndexes();
  ScopedRunPackIndexes(const ScopedRunPackIndexes&) = delete;
  ScopedRunPackIndexes& operator=(const ScopedRunPackIndexes&) = delete;
};

// A file that a copy or replace row wrote: any index kept for it is stale.
void ForgetPackIndexesOf(const char* path);

}  // namespace mirelune
