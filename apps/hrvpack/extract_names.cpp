#include "apps/hrvpack/extract_names.h"

#include "archive/relative_path.h"
#include "host/file_tree.h"
#include "host/shift_jis_bytes.h"

namespace mirelune::hrvpack {

namespace {

// Characters that Windows refuses in file names, or that it reads otherwise
// (a ':' after a file name opens a stream of that file, not a file of its
// own). Only single-byte characters count: the second byte of a double-byte
// character may be 0x7C ('|') and is part of its character.
bool HasForbiddenCharacter(std::string_view name) {
  for (size_t index = 0; index < name.size();) {
    const size_t length = shift_jis::CharLength(name, index);
    if (length == 1) {
      const auto byte = static_cast<unsigned char>(name[index]);
      if (byte < 0x20 || byte == '<' || byte == '>' || byte == ':' || byte == '"' || byte == '|') return true;
    }
    index += length == 0 ? 1 : length;
  }
  return false;
}

// Windows drops the dots and blanks that end a file or folder name ("a."
// and "a " open "a"), so such a name would meet another at one file. A
// second byte of a double-byte character is never a dot or a blank.
bool HasComponentEndingInDotOrBlank(std::string_view name) {
  for (std::string_view component : shift_jis::SplitPath(name)) {
    if (!component.empty() && (component.back() == '.' || component.back() == ' ')) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ExtractNameProblem(std::string_view name) {
  const archive::PathVerdict verdict = archive::CheckRelativePath(name);
  if (!verdict.StaysInside()) return std::string(archive::PathProblemText(verdict.problem));
  if (HasForbiddenCharacter(name)) return std::string("holds a character that Windows does not allow in file names");
  if (HasComponentEndingInDotOrBlank(name)) {
    return std::string("ends a file or folder name in a dot or a blank, which Windows drops (it would meet the name "
                       "without them)");
  }
  if (platform::CheckTreeName(name) != 0) return std::string("has no form in the file system's names");
  return std::nullopt;
}

}  // namespace mirelune::hrvpack
