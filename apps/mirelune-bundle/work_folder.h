#pragma once
// Where make writes before anything is in place: a folder of its own beside
// OUT ("OUT.partial-N", created new, so that nobody's folder is ever taken)
// holding the bundle ("b") and the proof's copy of OLD ("p", unless the proof
// works in a private folder elsewhere, which is then removed with it). Only a
// bundle that is complete (and proven) is renamed to OUT; on every other way
// out the work folder is removed, so OUT is either absent or complete.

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
  // The proof's folder, ending with a separator.
  std::string ProofRoot() const;
  // How the proof's run, in the bundle folder, names that folder: beside the
  // bundle "..\\p\\", short, so that every row that fits the default install
  // folder fits here too; a folder elsewhere by its whole path, which its
  // maker keeps as short as that default.
  std::string ProofFolderText() const;

  // Makes the proof's folder (empty) beside the bundle, or takes over an
  // empty private folder made elsewhere (no trailing separator); either is
  // removed with everything in it by RemoveProofRoot, Commit and Remove.
  uint32_t CreateProofRoot();
  void AdoptProofRoot(const std::string& folder);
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
  std::string adoptedProofRoot_;  // empty: the proof works in "p" beside the bundle
  bool pending_ = false;
};

// Removes a folder (ANSI, no trailing separator) with everything below it;
// true when it is gone.
bool RemoveTree(const std::string& path);

}  // namespace mirelune::bundle
