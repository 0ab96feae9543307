#pragma once
// Where make writes before anything is in place: a folder of its own beside
// OUT ("OUT.partial-N", created new, so that nobody's folder is ever taken)
// holding the bundle ("b") and the proof's copy of OLD ("p"). Only a bundle
// that is complete (and proven) is renamed to OUT; on every other way out the
// work folder is removed, so OUT is either absent or complete.

#include <cstdint>
#include <string>

namespace mirelune::bundle {

class WorkFolder {
 public:
  WorkFolder() = default;
  ~WorkFolder();  // Remove() unless committed
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // out: OUT as a host path (ANSI, no trailing separator). 0 or the code.
  uint32_t Create(const std::string& out);

  std::string BundleRoot() const { return path_ + separator_ + "b" + separator_; }
  std::string ProofRoot() const { return path_ + separator_ + "p" + separator_; }
  // How the proof's run, in the bundle folder, names the copy: short, so
  // that every row that fits the default install folder fits here too.
  static constexpr const char* kProofFolderText = "..\\p\\";

  // Makes the proof's folder (empty) / removes it with everything in it.
  uint32_t CreateProofRoot();
  void RemoveProofRoot();

  // Renames the bundle to OUT, with the rename on disk before it returns,
  // and removes the rest. 0 or the code; OUT is then absent.
  uint32_t Commit();
  // Removes the work folder with everything in it.
  void Remove();

 private:
  std::string out_;
  std::string path_;
  std::string separator_;
  bool pending_ = false;
};

// Removes a folder (ANSI, no trailing separator) with everything below it;
// true when it is gone.
bool RemoveTree(const std::string& path);

}  // namespace mirelune::bundle
