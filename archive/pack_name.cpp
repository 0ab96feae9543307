#include "archive/pack_name.h"

namespace mirelune::archive {

bool PackNamesMatch(const char* left, const char* right) {
  const auto* a = reinterpret_cast<const unsigned char*>(left);
  const auto* b = reinterpret_cast<const unsigned char*>(right);
  for (;; ++a, ++b) {
    if (FoldPackNameByte(*a) != FoldPackNameByte(*b)) return false;
    if (*a == 0) return true;
  }
}

uint32_t HashPackName(const char* name) {
  // FNV-1a over the folded bytes.
  uint32_t hash = 2166136261u;
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    hash ^= FoldPackNameByte(*p);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace mirelune::archive
