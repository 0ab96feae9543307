#pragma once
// Message boxes as terminal prompts: what an answer line means for a box of a
// given type, how the choices are offered, and how answer lines are taken
// from standard input.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mirelune::cli {

// No answer is longer than a few bytes; a line longer than this is no answer
// at all, however it ends.
inline constexpr size_t kMaxAnswerLineBytes = 4096;

// Answer lines from standard input, read in buffered pieces. A line longer
// than kMaxAnswerLineBytes comes back as its first kMaxAnswerLineBytes + 1
// bytes, which ParseAnswer refuses; the rest of it is read and dropped, so no
// input, however long its lines, costs more memory than that.
class AnswerLineReader {
 public:
  // readSome(buffer, capacity) blocks for at least one byte and returns how
  // many it put into buffer, 0 at the end of input.
  using ReadSome = std::function<size_t(char* buffer, size_t capacity)>;
  explicit AnswerLineReader(ReadSome readSome);

  // The next line without its line end (LF, or CR LF); a last line needs
  // none. False at the end of input with nothing read.
  bool Next(std::string* line);

 private:
  static constexpr size_t kPiece = 4096;
  bool Refill();

  ReadSome readSome_;
  std::unique_ptr<char[]> piece_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

// The IDOK, IDCANCEL or IDRETRY that a line typed at a prompt chooses for a
// box of the given MB_ type, or 0 when the line chooses nothing. Case and
// surrounding blanks do not matter. OK/Cancel boxes take "ok", "o", "yes",
// "y" and "cancel", "c", "no", "n"; Retry/Cancel boxes take "retry", "r" and
// "cancel", "c". A line longer than kMaxAnswerLineBytes chooses nothing.
int ParseAnswer(std::string_view line, uint32_t type);

// True for the box types that ask (OK/Cancel, Retry/Cancel); an OK box is
// only shown.
bool AsksForAnswer(uint32_t type);

// The question under a box, e.g. "OK or Cancel? [o/c]".
std::string ChoicesText(uint32_t type);

// "ok", "cancel" or "retry": the answer as the events file names it.
const char* AnswerName(int answer);

}  // namespace mirelune::cli
