#pragma once
// The Retry/Cancel loop around a write: every attempt starts with a cleared
// last-error code; a failed one is reported with the destination, the code and
// the system's text, and the user decides whether to try again.

#include <cstdint>
#include <functional>
#include <string>

namespace mirelune {

// "ファイルの更新中にエラーが発生しました\n\nfilename:%s\nerrorcode:%x\nerrorcomment:%s"
// with the path shown in UTF-8, the code in lowercase hexadecimal and the
// system's text as it comes. Never truncated.
std::string ComposeWriteErrorText(const char* destinationPath, uint32_t code,
                                  const std::string& systemText);

// Runs attempt until it succeeds (true) or the user answers Cancel (false).
// A row's box: the archives' held in-place writes go in before it shows.
bool RunWithRetry(const char* destinationPath, const char* caption,
                  const std::function<bool()>& attempt);
// The same for work over several files: a failed attempt names in *path the
// file its failure concerns, and the box shows that one.
bool RunWithRetryNaming(const char* caption, const std::function<bool(std::string* path)>& attempt);

}  // namespace mirelune
