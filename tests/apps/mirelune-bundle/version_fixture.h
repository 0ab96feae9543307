#pragma once
// A scratch folder holding an OLD and a NEW version, and the steps of make
// over them: list both, compare, lay the bundle out with loose update files,
// and prove it.

#include <functional>
#include <string>

#include "apps/mirelune-bundle/bundle_layout.h"
#include "apps/mirelune-bundle/bundle_proof.h"
#include "apps/mirelune-bundle/version_diff.h"
#include "tests/apps/mirelune-bundle/version_pair.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {

class VersionFixture {
 public:
  explicit VersionFixture(const VersionPairFiles& files);

  bundle::VersionDiff Diff(const bundle::Acceptances& accept = {});
  // Writes the bundle (list and loose update files) to bundle\ and proves it.
  bundle::ProofReport WriteAndProve(const bundle::VersionDiff& diff,
                                    const std::function<void(const std::string& bundleRoot)>& tamper = nullptr);

  const TempDir& Dir() const { return dir_; }
  const bundle::VersionInputs& Inputs() const { return inputs_; }

 private:
  TempDir dir_;
  bundle::VersionInputs inputs_;
};

}  // namespace mirelune::testing
