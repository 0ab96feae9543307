#pragma once
// Owner of an open directory stream.

#include <dirent.h>

#include <memory>

namespace mirelune::posix {

struct DirCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

}  // namespace mirelune::posix
