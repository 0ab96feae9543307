/*
 * Turns lines typed or piped in into message box answers. AnswerLineReader fills one fixed buffer
 * through the caller's readSome and cuts lines out of it, with begin_ and end_ carrying the unread
 * bytes over to the next call of Next. ParseAnswer then maps a line to a button for the box's
 * type. A line over the limit arrives one byte too long, and that byte alone makes ParseAnswer
 * refuse it.
 */
#include "apps/mirelune-update/answers.h"

#include <algorithm>
#include <cstring>

#include "host/win32_constants.h"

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

AnswerLineReader::AnswerLineReader(ReadSome readSome)
    : readSome_(std::move(readSome)), piece_(new char[kPiece]) {}

bool AnswerLineReader::Refill() {
  // Once readSome has returned 0 it is not called again, so a later Next cannot block on input
  // that has ended.
  if (ended_) return false;
  begin_ = 0;
  end_ = readSome_(piece_.get(), kPiece);
  if (end_ == 0) ended_ = true;
  return end_ != 0;
}

bool AnswerLineReader::Next(std::string* line) {
  // Room for the longest answer, one byte more to show that it was longer,
  // and the CR of a CR LF.
  constexpr size_t kKept = kMaxAnswerLineBytes + 2;
  line->clear();
  size_t length = 0;
  bool any = false;
  for (;;) {
    if (begin_ == end_ && !Refill()) break;
    // Set even for an empty line, so a bare line end still gives true.
    any = true;
    const char* start = piece_.get() + begin_;
    const size_t available = end_ - begin_;
    const void* newline = std::memchr(start, '\n', available);
    const size_t take = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - start) : available;
    // Past the bound the bytes are only counted, never kept.
    line->append(start, std::min(take, kKept - line->size()));
    // Counts the whole line, while the text kept stops at 4098 bytes; the two differ exactly when
    // bytes were dropped.
    length += take;
    begin_ += take;
    if (newline != nullptr) {
      ++begin_;
      break;
    }
  }
  // With nothing dropped, the last byte kept is the line's real last byte. So 4096 bytes and a CR
  // become an answer of 4096, which is still allowed.
  if (length == line->size() && !line->empty() && line->back() == '\r') {
    line->pop_back();
    --length;
  }
  if (length > kMaxAnswerLineBytes) line->resize(kMaxAnswerLineBytes + 1);
  return any;
}

int ParseAnswer(std::string_view line, uint32_t type) {
  if (line.size() > kMaxAnswerLineBytes) return 0;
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
    // An OK box has one outcome, so a line within the limit, even an empty one, gives OK.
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
