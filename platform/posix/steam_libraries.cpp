/*
 * Reads nested name and value text into a tree, then picks the library paths out of it.
 * ParseLibraryFolders runs a VdfReader over the whole text first and searches the tree only when
 * all of it was read. In the reader, Next cuts the text into tokens and ReadPairs builds nodes
 * from them, calling itself for each block; they share one position, so reading goes on just
 * behind a block's '}' once it is done. A failure at any depth returns false through all levels
 * and leaves its message in problem().
 */
#include "platform/posix/steam_libraries.h"

namespace mirelune::posix {
namespace {

// Steam's own files nest three or four levels; anything much deeper is damage,
// and the limit keeps the reader's recursion short.
constexpr int kMaxDepth = 32;
// A library list names a few libraries and their games; far more entries
// than this is damage, and the limit keeps the tree small.
constexpr size_t kMaxEntries = 100000;

// One pair: isBlock tells whether children or value holds its content, and the other stays empty.
struct Node {
  std::string key;
  std::string value;  // for a text
  bool isBlock = false;
  std::vector<Node> children;
};

class VdfReader {
 public:
  // Only a view is kept, so the text must outlive the reader.
  explicit VdfReader(std::string_view text) : text_(text) {}

  // The top level: pairs up to the end of the text.
  bool ReadAll(std::vector<Node>* nodes) {
    if (!ReadPairs(nodes, 0)) return false;
    // ReadPairs succeeds at depth 0 both at the end of the text and at a stray '}'; text left over
    // means the latter.
    if (position_ < text_.size()) return Fail("a '}' with no '{' before it");
    return true;
  }

  const std::string& problem() const { return problem_; }

 private:
  enum class Token { kText, kOpen, kClose, kEnd };

  // Returns false so that callers can report and give up in one statement. The byte given is where
  // reading stopped, which may lie behind the damage.
  bool Fail(std::string what) {
    if (problem_.empty()) problem_ = what + " (at byte " + std::to_string(position_) + ")";
    return false;
  }

  void SkipBlanksAndComments() {
    while (position_ < text_.size()) {
      char c = text_[position_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++position_;
      } else if (text_.substr(position_).starts_with("//")) {
        size_t end = text_.find('\n', position_);
        position_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else {
        return;
      }
    }
  }

  // The next token; a text's bytes go to *text. False for damage.
  bool Next(Token* token, std::string* text) {
    for (;;) {
      SkipBlanksAndComments();
      if (position_ >= text_.size()) {
        *token = Token::kEnd;
        return true;
      }
      char c = text_[position_];
      if (c == '{' || c == '}') {
        ++position_;
        *token = c == '{' ? Token::kOpen : Token::kClose;
        return true;
      }
      if (c == '[') {
        // A platform condition after a value ([$WIN32]): no meaning here.
        size_t end = text_.find(']', position_);
        if (end == std::string_view::npos) return Fail("a '[' condition without its ']'");
        position_ = end + 1;
        continue;
      }
      *token = Token::kText;
      text->clear();
      if (c == '"') return ReadQuoted(text);
      // The first byte is no blank, brace or quote here, so at least one is taken and the reader
      // moves on. A "//" further in does not end the text: a//b is one text.
      while (position_ < text_.size()) {
        c = text_[position_];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '{' || c == '}' || c == '"') break;
        text->push_back(c);
        ++position_;
      }
      return true;
    }
  }

  bool ReadQuoted(std::string* text) {
    ++position_;
    while (position_ < text_.size()) {
      char c = text_[position_++];
      if (c == '"') return true;
      // A backslash as the very last byte is kept as it is, and the loop then ends in the failure
      // below.
      if (c == '\\' && position_ < text_.size()) {
        char escaped = text_[position_++];
        switch (escaped) {
          case 'n': text->push_back('\n'); break;
          case 't': text->push_back('\t'); break;
          case 'r': text->push_back('\r'); break;
          default: text->push_back(escaped); break;  // \\ and \" stand for themselves
        }
        continue;
      }
      text->push_back(c);
    }
    return Fail("a quoted text without its closing quote");
  }

  // Pairs until a '}' (depth > 0) or the end (depth 0).
  bool ReadPairs(std::vector<Node>* nodes, int depth) {
    // The top level is depth 0, so 32 nested blocks still pass and the 33rd is refused.
    if (depth > kMaxDepth) return Fail("blocks nested more than " + std::to_string(kMaxDepth) + " deep");
    for (;;) {
      Token token;
      std::string key;
      if (!Next(&token, &key)) return false;
      if (token == Token::kEnd) return depth == 0 ? true : Fail("a '{' without its '}'");
      if (token == Token::kClose) {
        if (depth == 0) {
          // Next has already passed the '}'. Stepping back keeps position_ below the text's size
          // even if that was the last byte.
          --position_;  // left for ReadAll to report
          return true;
        }
        return true;
      }
      if (token == Token::kOpen) return Fail("a '{' where a name was expected");
      // Counts the pairs of all levels together, as the nested calls share entries_.
      if (++entries_ > kMaxEntries) return Fail("more than " + std::to_string(kMaxEntries) + " entries");
      Node node;
      node.key = std::move(key);
      std::string value;
      if (!Next(&token, &value)) return false;
      if (token == Token::kText) {
        node.value = std::move(value);
      } else if (token == Token::kOpen) {
        node.isBlock = true;
        if (!ReadPairs(&node.children, depth + 1)) return false;
      } else {
        return Fail("a name without a value");
      }
      nodes->push_back(std::move(node));
    }
  }

  std::string_view text_;
  size_t position_ = 0;
  size_t entries_ = 0;
  std::string problem_;
};

// Folds only A to Z, so "LibraryFolders" equals "libraryfolders"; other bytes must match exactly.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

bool IsNumber(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

SteamLibraryList ParseLibraryFolders(std::string_view vdfText) {
  SteamLibraryList list;
  std::vector<Node> top;
  VdfReader reader(vdfText);
  if (!reader.ReadAll(&top)) {
    list.problem = reader.problem();
    return list;
  }
  const Node* folders = nullptr;
  for (const Node& node : top) {
    // Without a break, the last of several such blocks counts. A plain text of that name is passed
    // over.
    if (node.isBlock && SameIgnoringAsciiCase(node.key, "libraryfolders")) folders = &node;
  }
  if (folders == nullptr) {
    list.problem = "it has no \"libraryfolders\" block";
    return list;
  }
  for (const Node& library : folders->children) {
    if (!IsNumber(library.key)) continue;  // "TimeNextStatsReport", "contentstatsid"
    // A number followed by a plain text is the older form, where the text itself is the path.
    if (!library.isBlock) {
      if (!library.value.empty()) list.folders.push_back(library.value);
      continue;
    }
    for (const Node& field : library.children) {
      if (!field.isBlock && SameIgnoringAsciiCase(field.key, "path") && !field.value.empty()) {
        list.folders.push_back(field.value);
      }
    }
  }
  return list;
}

}  // namespace mirelune::posix
