#include "platform/posix/wine_registry.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/posix/bounded_file.h"

namespace mirelune::posix {
namespace {

std::string FoldAscii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// "\\Software\\Foo\\" and "Software\\Foo" name the same key.
std::string NormaliseKey(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return FoldAscii(key);
}

bool AppendUtf8(std::u16string_view units, std::string* out) {
  for (size_t index = 0; index < units.size(); ++index) {
    char32_t code = units[index];
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (index + 1 >= units.size() || units[index + 1] < 0xDC00 || units[index + 1] > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (units[index + 1] - 0xDC00);
      ++index;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return false;
    }
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an escaped text from *position up to the unescaped `terminator`, and
// leaves *position after the terminator. The file's bytes are ASCII except in
// hand-edited files; such bytes are taken as UTF-8 as they are.
std::optional<std::string> ReadEscaped(std::string_view line, size_t* position, char terminator) {
  std::u16string units;
  std::string text;
  auto flush = [&]() {
    bool ok = AppendUtf8(units, &text);
    units.clear();
    return ok;
  };
  size_t index = *position;
  while (index < line.size()) {
    char c = line[index++];
    if (c == terminator) {
      if (!flush()) return std::nullopt;
      *position = index;
      return text;
    }
    if (c != '\\') {
      if (!flush()) return std::nullopt;
      text.push_back(c);
      continue;
    }
    if (index >= line.size()) return std::nullopt;
    char escape = line[index++];
    switch (escape) {
      case 'x': {
        char16_t unit = 0;
        int digits = 0;
        while (digits < 4 && index < line.size() && HexValue(line[index]) >= 0) {
          unit = static_cast<char16_t>(unit * 16 + HexValue(line[index++]));
          ++digits;
        }
        if (digits == 0) return std::nullopt;
        units.push_back(unit);
        continue;
      }
      case 'a': units.push_back(u'\a'); continue;
      case 'b': units.push_back(u'\b'); continue;
      case 't': units.push_back(u'\t'); continue;
      case 'n': units.push_back(u'\n'); continue;
      case 'v': units.push_back(u'\v'); continue;
      case 'f': units.push_back(u'\f'); continue;
      case 'r': units.push_back(u'\r'); continue;
      case 'e': units.push_back(u'\x1B'); continue;
      default: break;
    }
    if (escape >= '0' && escape <= '7') {
      char16_t unit = static_cast<char16_t>(escape - '0');
      for (int digits = 1; digits < 3 && index < line.size() && line[index] >= '0' && line[index] <= '7'; ++digits) {
        unit = static_cast<char16_t>(unit * 8 + (line[index++] - '0'));
      }
      units.push_back(unit);
      continue;
    }
    units.push_back(static_cast<unsigned char>(escape));
  }
  return std::nullopt;
}

// Joins a stream of bytes into logical lines: a line that ends with a
// backslash goes on in the next one, whose leading blanks are dropped. A
// logical line longer than the limit is handed on cut, marked so, and the rest
// of it is skipped: memory stays bounded whatever the file holds.
class LogicalLineReader {
 public:
  using Emit = std::function<void(std::string_view line, bool cut)>;
  LogicalLineReader(size_t maxLine, Emit emit) : maxLine_(maxLine), emit_(std::move(emit)) {}

  void Feed(std::string_view piece) {
    while (!piece.empty()) {
      size_t end = piece.find('\n');
      if (end == std::string_view::npos) {
        Hold(piece);
        return;
      }
      if (held_.empty() && !heldCut_) {
        Physical(piece.substr(0, end), false);
      } else {
        Hold(piece.substr(0, end));
        Physical(held_, heldCut_);
        held_.clear();
        heldCut_ = false;
      }
      piece.remove_prefix(end + 1);
    }
  }

  void Finish() {
    if (!held_.empty() || heldCut_ || continuing_) Physical(held_, heldCut_);
    held_.clear();
    heldCut_ = false;
  }

 private:
  // Part of a physical line whose end is in a later piece. Beyond the limit
  // only its first bytes (they say what the line is) and its last two (they
  // say whether it goes on) are kept.
  void Hold(std::string_view part) {
    held_.append(part);
    if (held_.size() <= maxLine_ + 2) return;
    heldCut_ = true;
    std::string tail = held_.substr(held_.size() - 2);
    held_.resize(maxLine_);
    held_ += tail;
  }

  void Physical(std::string_view line, bool cut) {
    if (line.size() > maxLine_) cut = true;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (continuing_) {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    }
    const bool goesOn = !line.empty() && line.back() == '\\';
    if (goesOn) line.remove_suffix(1);
    if (!continuing_ && !goesOn) {
      emit_(line, cut);
      return;
    }
    if (!joinedCut_ && !cut && joined_.size() + line.size() <= maxLine_) {
      joined_.append(line);
    } else {
      joinedCut_ = true;
      if (joined_.empty()) joined_.append(line.substr(0, std::min(line.size(), maxLine_)));
    }
    continuing_ = goesOn;
    if (continuing_) return;
    emit_(joined_, joinedCut_);
    joined_.clear();
    joinedCut_ = false;
  }

  size_t maxLine_;
  Emit emit_;
  std::string held_;
  bool heldCut_ = false;
  std::string joined_;
  bool joinedCut_ = false;
  bool continuing_ = false;
};

}  // namespace

// Takes the logical lines of a registry file and keeps the keys asked for.
class RegistryBuilder {
 public:
  explicit RegistryBuilder(const std::vector<std::string>& keepKeys) {
    for (const std::string& key : keepKeys) keep_.push_back(NormaliseKey(key));
  }

  void Line(std::string_view line, bool cut) {
    if (line.empty()) return;
    if (line.front() == '[') {
      inHead_ = false;
      currentKey_ = nullptr;
      if (cut) return;  // a key whose name cannot be read holds nothing that can be asked for
      if (!keep_.empty() && PlainKeyNotKept(line)) return;
      size_t position = 1;
      std::optional<std::string> name = ReadEscaped(line, &position, ']');
      if (!name) return;
      std::string normalised = NormaliseKey(*name);
      if (!Kept(normalised)) return;
      currentKey_ = &file_.keys_[normalised];
      return;
    }
    if (inHead_ && line.starts_with("#arch=")) {
      file_.is64Bit_ = line.substr(6).starts_with("win64");
      return;
    }
    if (cut || currentKey_ == nullptr || (line.front() != '"' && line.front() != '@')) return;
    Value(line);
  }

  WineRegistryFile Take() { return std::move(file_); }

 private:
  // Most of a registry is keys that are not asked for, and Wine writes their
  // names in plain ASCII with only the backslash escaped. Such a name is
  // compared where it stands, without decoding, and given up at its first
  // byte that no kept key has there; true when it is plain and not kept. Any
  // other name goes through the full decoding.
  bool PlainKeyNotKept(std::string_view line) {
    std::vector<bool>& alive = alive_;
    alive.assign(keep_.size(), true);
    size_t length = 0;  // decoded bytes so far, leading backslashes left out
    for (size_t index = 1; index < line.size(); ++index) {
      char c = line[index];
      if (c == ']') {
        for (size_t k = 0; k < keep_.size(); ++k) {
          if (alive[k] && length >= keep_[k].size()) return false;  // equal, or equal up to trailing backslashes
        }
        return true;
      }
      if (static_cast<unsigned char>(c) >= 0x80) return false;
      if (c == '\\') {
        if (index + 1 >= line.size() || line[index + 1] != '\\') return false;
        ++index;
        if (length == 0) continue;  // a leading backslash names the same key
      }
      const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      bool any = false;
      for (size_t k = 0; k < keep_.size(); ++k) {
        if (!alive[k]) continue;
        const std::string& key = keep_[k];
        alive[k] = length < key.size() ? key[length] == folded : folded == '\\';
        any = any || alive[k];
      }
      if (!any) return true;
      ++length;
    }
    return false;
  }

  bool Kept(const std::string& normalised) const {
    if (keep_.empty()) return true;
    for (const std::string& key : keep_) {
      if (key == normalised) return true;
    }
    return false;
  }

  void Value(std::string_view line) {
    size_t position = 1;
    std::optional<std::string> valueName;
    if (line.front() == '@') {
      valueName = std::string();
    } else {
      valueName = ReadEscaped(line, &position, '"');
    }
    if (!valueName || position >= line.size() || line[position] != '=') return;
    ++position;
    std::string_view data = line.substr(position);
    if (data.starts_with("str(2):")) {
      position += 7;
    } else if (!data.starts_with("\"")) {
      currentKey_->erase(FoldAscii(*valueName));  // not a string: no string value of that name
      return;
    }
    if (position >= line.size() || line[position] != '"') return;
    ++position;
    std::optional<std::string> content = ReadEscaped(line, &position, '"');
    if (!content) return;
    content->resize(std::min(content->size(), content->find('\0')));
    (*currentKey_)[FoldAscii(*valueName)] = std::move(*content);
  }

  std::vector<std::string> keep_;
  std::vector<bool> alive_;
  WineRegistryFile file_;
  WineRegistryFile::Values* currentKey_ = nullptr;
  bool inHead_ = true;
};

namespace {

// Wine loads a registry file only when its first line is exactly this.
constexpr std::string_view kRegistryHeader = "WINE REGISTRY Version 2";

bool BeginsAsRegistry(std::string_view head) {
  if (!head.starts_with(kRegistryHeader)) return false;
  std::string_view rest = head.substr(kRegistryHeader.size());
  return rest.empty() || rest.front() == '\n' || rest.starts_with("\r\n");
}

constexpr char kNotRegistry[] = "it is not a Wine registry file (its first line is not \"WINE REGISTRY Version 2\")";

RegistryFileRead FromFileRead(const FileRead& read) {
  RegistryFileRead result;
  result.missing = read.status == FileReadStatus::kMissing;
  result.problem = read.problem;
  return result;
}

}  // namespace

WineRegistryFile WineRegistryFile::Parse(std::string_view text, const std::vector<std::string>& keepKeys) {
  RegistryBuilder builder(keepKeys);
  LogicalLineReader reader(kMaxLineBytes, [&](std::string_view line, bool cut) { builder.Line(line, cut); });
  reader.Feed(text);
  reader.Finish();
  return builder.Take();
}

RegistryFileRead WineRegistryFile::Read(const std::string& nativePath, const std::vector<std::string>& keepKeys) {
  RegistryBuilder builder(keepKeys);
  LogicalLineReader reader(kMaxLineBytes, [&](std::string_view line, bool cut) { builder.Line(line, cut); });
  std::string start;  // the first bytes, until the header can be judged
  enum class Kind { kUnknown, kRegistry, kOther } kind = Kind::kUnknown;
  auto judge = [&] {
    kind = BeginsAsRegistry(start) ? Kind::kRegistry : Kind::kOther;
    if (kind == Kind::kRegistry) reader.Feed(start);
    start.clear();
  };
  FileRead read = ReadFileInPieces(nativePath, kMaxFileBytes, [&](std::string_view piece) {
    if (kind == Kind::kUnknown) {
      start.append(piece);
      if (start.size() >= kRegistryHeader.size() + 2) judge();
    } else {
      reader.Feed(piece);
    }
    return kind != Kind::kOther;
  });
  if (!read.ok()) return FromFileRead(read);
  if (kind == Kind::kUnknown) judge();
  RegistryFileRead result;
  if (kind != Kind::kRegistry) {
    result.problem = kNotRegistry;
    return result;
  }
  reader.Finish();
  result.read = true;
  result.file = builder.Take();
  return result;
}

RegistryFileRead WineRegistryFile::Probe(const std::string& nativePath) {
  if (FileRead examined = ExamineFile(nativePath, kMaxFileBytes); !examined.ok()) return FromFileRead(examined);
  std::string head;
  if (FileRead read = ReadFileHead(nativePath, kRegistryHeader.size() + 2, &head); !read.ok()) {
    return FromFileRead(read);
  }
  RegistryFileRead result;
  if (!BeginsAsRegistry(head)) {
    result.problem = kNotRegistry;
    return result;
  }
  result.read = true;
  return result;
}

std::string KeyInThirtyTwoBitView(std::string_view key) {
  constexpr std::string_view kSoftware = "software\\";
  if (key.size() <= kSoftware.size() || FoldAscii(key.substr(0, kSoftware.size())) != kSoftware) return {};
  return "SOFTWARE\\Wow6432Node\\" + std::string(key.substr(kSoftware.size()));
}

bool WineRegistryFile::HasKey(std::string_view keyUtf8) const {
  return keys_.contains(NormaliseKey(keyUtf8));
}

std::optional<std::string> WineRegistryFile::ReadString(std::string_view keyUtf8,
                                                        std::string_view valueUtf8) const {
  auto key = keys_.find(NormaliseKey(keyUtf8));
  if (key == keys_.end()) return std::nullopt;
  auto value = key->second.find(FoldAscii(valueUtf8));
  if (value == key->second.end()) return std::nullopt;
  return value->second;
}

}  // namespace mirelune::posix
