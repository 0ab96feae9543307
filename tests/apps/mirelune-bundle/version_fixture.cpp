/*
 * Puts two versions on disk and takes them through comparison, bundle layout and proof. The
 * constructor writes both trees, Diff lists them into inputs_ and compares them, and WriteAndProve
 * hands the same inputs_ to the proof. Diff has to run first, because the constructor sets only
 * the two roots and leaves the listings unfilled. A failed step is recorded by EXPECT and the run
 * carries on, so later failures may follow from the first.
 */
#include "tests/apps/mirelune-bundle/version_fixture.h"

#include <gtest/gtest.h>

#include "apps/mirelune-bundle/install_tree.h"
#include "apps/mirelune-bundle/stretch_reader.h"

namespace mirelune::testing {

VersionFixture::VersionFixture(const VersionPairFiles& files) {
  EXPECT_TRUE(MakeDirectory(dir_.Path("old")));
  EXPECT_TRUE(MakeDirectory(dir_.Path("new")));
  inputs_.oldRoot = dir_.Path("old\\");
  inputs_.newRoot = dir_.Path("new\\");
  EXPECT_TRUE(WriteTree(inputs_.oldRoot, files.oldFiles));
  EXPECT_TRUE(WriteTree(inputs_.newRoot, files.newFiles));
}

bundle::VersionDiff VersionFixture::Diff(const bundle::Acceptances& accept) {
  std::string failed;
  EXPECT_EQ(bundle::ListInstallTree(inputs_.oldRoot, &inputs_.oldTree, &failed), 0u) << failed;
  EXPECT_EQ(bundle::ListInstallTree(inputs_.newRoot, &inputs_.newTree, &failed), 0u) << failed;
  bundle::VersionDiff diff;
  EXPECT_EQ(bundle::CompareVersions(inputs_, accept, &diff, &failed), 0u) << failed;
  return diff;
}

bundle::ProofReport VersionFixture::WriteAndProve(const bundle::VersionDiff& diff,
                                                  const std::function<void(const std::string&)>& tamper) {
  bundle::BundleLayout layout;
  std::string problem;
  EXPECT_TRUE(bundle::LayOutBundle(diff, "", &layout, &problem)) << problem;
  const std::string root = dir_.Path("bundle\\");
  EXPECT_TRUE(MakeDirectory(dir_.Path("bundle")));
  FileTree files = {{"UpDate.lst", bundle::ListBytes(layout, "test")}};
  bundle::StretchReader reader;
  for (const bundle::BundleFile& file : layout.loose) {
    // Indexing creates the entry before any byte arrives, so a file without content is still
    // written, as an empty one.
    std::string& bytes = files[file.name];
    EXPECT_EQ(reader.Read(file.content,
                          [&](const uint8_t* data, uint32_t size) {
                            bytes.append(reinterpret_cast<const char*>(data), size);
                            return 0u;
                          }),
              0u);
  }
  reader.CloseAll();
  EXPECT_TRUE(WriteTree(root, files));
  // Runs after the files are written and before the proof, so the proof reads what the callback
  // left behind.
  if (tamper) tamper(root);
  EXPECT_TRUE(MakeDirectory(dir_.Path("proof")));
  // The run names the copy relative to the bundle, as short as a folder text gets.
  return bundle::ProveBundle(dir_.Root() + "bundle", dir_.Path("proof\\"), "..\\proof\\", inputs_, diff);
}

}  // namespace mirelune::testing
