#include "apps/mirelune-update/answers.h"

#include "engine/win32_constants.h"

namespace mirelune::cli {

namespace w = win32;

namespace {

std::string Normalised(std::string_view line) {
  size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  size_t last = line.find_last_not_of(" \t\r\n");
  std::string word(line.substr(first, last - first + 1));
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return word;
}

uint32_t Buttons(uint32_t type) { return type & w::kMbTypeMask; }

}  // namespace

int ParseAnswer(std::string_view line, uint32_t type) {
  const std::string word = Normalised(line);
  switch (Buttons(type)) {
    case w::kMbOkCancel:
      if (word == "ok" || word == "o" || word == "yes" || word == "y") return w::kIdOk;
      if (word == "cancel" || word == "c" || word == "no" || word == "n") return w::kIdCancel;
      return 0;
    case w::kMbRetryCancel:
      if (word == "retry" || word == "r") return w::kIdRetry;
      if (word == "cancel" || word == "c") return w::kIdCancel;
      return 0;
    case w::kMbOk:
      return w::kIdOk;
    default:
      return 0;
  }
}

bool AsksForAnswer(uint32_t type) {
  return Buttons(type) == w::kMbOkCancel || Buttons(type) == w::kMbRetryCancel;
}

std::string ChoicesText(uint32_t type) {
  switch (Buttons(type)) {
    case w::kMbOkCancel: return "OK or Cancel? [o/c]";
    case w::kMbRetryCancel: return "Retry or Cancel? [r/c]";
    default: return "";
  }
}

const char* AnswerName(int answer) {
  switch (answer) {
    case w::kIdOk: return "ok";
    case w::kIdRetry: return "retry";
    default: return "cancel";
  }
}

}  // namespace mirelune::cli
