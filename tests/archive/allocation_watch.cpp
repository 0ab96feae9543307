#include "tests/archive/allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace mirelune::testing {
namespace {

std::atomic<size_t> g_largest{0};
std::atomic<size_t> g_total{0};

void Note(size_t size) {
  g_total.fetch_add(size, std::memory_order_relaxed);
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

void* Allocate(size_t size) {
  Note(size);
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void ResetLargestAllocation() {
  g_largest.store(0);
  g_total.store(0);
}
size_t LargestAllocation() { return g_largest.load(); }
size_t AllocatedBytes() { return g_total.load(); }

}  // namespace mirelune::testing

// Every form of operator new and delete is replaced, so that what these
// allocate is always released by the matching free(): a sanitizer's own
// operator delete would otherwise meet memory it did not hand out.
void* operator new(size_t size) {
  void* p = mirelune::testing::Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) {
  void* p = mirelune::testing::Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return mirelune::testing::Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return mirelune::testing::Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
