/*
 * Builds a bundle in a scratch folder beside its final path, so that the final name appears only
 * through one move of finished content. Create makes the scratch folder with "b" for the bundle;
 * the proof goes into a sibling "p" or an adopted folder. Commit drops the proof and moves "b" to
 * the output path. Until then pending_ stays set, and Remove, also run by the destructor, deletes
 * everything.
 */
#include "apps/mirelune-bundle/work_folder.h"

#include <cstring>
#include <vector>

#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune::bundle {

namespace {

namespace w = win32;

constexpr uint32_t kMoveWriteThrough = 0x8;  // MOVEFILE_WRITE_THROUGH
constexpr int kMaxAttempts = 1000;

// "C:out" and "a\out" give a backslash; "a/out" and a bare "out" give a slash.
std::string SeparatorOf(const std::string& path) {
  return path.find('\\') != std::string::npos || path.find(':') != std::string::npos ? "\\" : "/";
}

}  // namespace

// Children are listed first and deleted after the search is closed. Single failures are not
// reported, but whatever stays behind makes the final folder removal fail, and that is the result.
bool RemoveTree(const std::string& path) {
  const std::string separator = SeparatorOf(path);
  std::vector<std::string> files;
  std::vector<std::string> folders;
  FindData found;
  HostHandle search = Host().FindFirstFileA((path + separator + "*").c_str(), &found);
  if (search != InvalidHandle()) {
    do {
      if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) continue;
      const std::string child = path + separator + found.cFileName;
      ((found.dwFileAttributes & w::kFileAttributeDirectory) != 0 ? folders : files).push_back(child);
    } while (Host().FindNextFileA(search, &found));
    Host().FindClose(search);
  }
  for (const std::string& file : files) Host().DeleteFileA(file.c_str());
  for (const std::string& folder : folders) RemoveTree(folder);
  return Host().RemoveDirectoryA(path.c_str());
}

WorkFolder::~WorkFolder() { Remove(); }

uint32_t WorkFolder::Create(const std::string& out) {
  out_ = out;
  separator_ = SeparatorOf(out);
  for (int n = 1; n <= kMaxAttempts; ++n) {
    std::string candidate = out + ".partial-" + std::to_string(n);
    if (Host().CreateDirectoryA(candidate.c_str())) {
      path_ = candidate;
      pending_ = true;
      if (!Host().CreateDirectoryA((path_ + separator_ + "b").c_str())) {
        // Read before Remove, whose own calls can overwrite the last error.
        const uint32_t error = Host().GetLastError();
        Remove();
        return error;
      }
      return 0;
    }
    const uint32_t error = Host().GetLastError();
    // Only a taken name is worth another try: if "x.partial-1" exists, "x.partial-2" is next.
    if (error != w::kErrorAlreadyExists) return error;
  }
  return w::kErrorAlreadyExists;
}

std::string WorkFolder::ProofRoot() const {
  if (!adoptedProofRoot_.empty()) return adoptedProofRoot_ + SeparatorOf(adoptedProofRoot_);
  return path_ + separator_ + "p" + separator_;
}

// The relative form holds as seen from "b", the sibling of "p".
std::string WorkFolder::ProofFolderText() const {
  return adoptedProofRoot_.empty() ? std::string("..\\p\\") : ProofRoot();
}

uint32_t WorkFolder::CreateProofRoot() {
  if (Host().CreateDirectoryA((path_ + separator_ + "p").c_str())) return 0;
  return Host().GetLastError();
}

void WorkFolder::AdoptProofRoot(const std::string& folder) { adoptedProofRoot_ = folder; }

void WorkFolder::RemoveProofRoot() {
  if (!adoptedProofRoot_.empty()) {
    RemoveTree(adoptedProofRoot_);
    adoptedProofRoot_.clear();
  } else if (pending_) {
    RemoveTree(path_ + separator_ + "p");
  }
}

uint32_t WorkFolder::Commit() {
  RemoveProofRoot();
  const std::string bundle = path_ + separator_ + "b";
  // No replace flag: an OUT that someone made meanwhile is left alone.
  if (!Host().MoveFileExA(bundle.c_str(), out_.c_str(), kMoveWriteThrough)) {
    const uint32_t error = Host().GetLastError();
    Remove();
    // A failed move must not return 0, which callers read as success.
    return error == 0 ? w::kErrorAlreadyExists : error;
  }
  // With "b" moved out and "p" deleted, the scratch folder should be empty, as this call requires.
  Host().RemoveDirectoryA(path_.c_str());
  pending_ = false;
  return 0;
}

void WorkFolder::Remove() {
  if (!adoptedProofRoot_.empty()) {
    RemoveTree(adoptedProofRoot_);
    adoptedProofRoot_.clear();
  }
  if (!pending_) return;
  RemoveTree(path_);
  pending_ = false;
}

}  // namespace mirelune::bundle
