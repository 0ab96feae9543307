#pragma once
// What the start-up checks before anything runs: that the current directory
// is a bundle (it holds a readable "UpDate.lst"), and that the install
// folder is there. Both are set-up errors, told plainly instead of as the
// run's abort message.

#include <string>

#include "apps/mirelune-update/folder_text.h"

namespace mirelune::cli {

// Empty when "UpDate.lst" in the current directory is a file that can be
// read; else what is wrong, in UTF-8.
std::string UpdateListProblem();

// Empty when the folder that holds the update's files (FolderHoldingFiles)
// is an existing folder; else what is wrong, in UTF-8.
std::string InstallFolderProblem(const std::string& folderAnsi, const LeadByteTest& isLeadByte);

}  // namespace mirelune::cli
