#pragma once
// One update run in this process: the updater's own worker routine over the
// bundle in a folder, for an install folder text, with every question
// answered as a publisher testing the bundle would: OK to the closing box,
// Cancel to a failed write (which the proof counts as a failure).

#include <string>
#include <vector>

namespace mirelune::bundle {

struct RunBox {
  std::string caption;  // UTF-8
  std::string text;
};

struct RunOutcome {
  bool completed = false;  // all four passes went through
  int changes = 0;         // files and entries the run wrote
  std::vector<RunBox> boxes;
  // The closing or abort message (the last box).
  std::string FinalText() const { return boxes.empty() ? std::string() : boxes.back().text; }
};

// bundleFolderUtf8: the bundle (the run's current directory), as the
// command line names folders.
// folderText: the install folder text, ANSI, ending with a separator; taken
// relative to the bundle folder when it is relative.
RunOutcome RunUpdateInProcess(const std::string& bundleFolderUtf8, const std::string& folderText);

}  // namespace mirelune::bundle
