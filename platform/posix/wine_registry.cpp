#include "platform/posix/wine_registry.h"

#include <fstream>
#include <iterator>
#include <vector>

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

std::vector<std::string> LogicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool continuing = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (continuing) {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    }
    current += line;
    continuing = !current.empty() && current.back() == '\\';
    if (continuing) {
      current.pop_back();
    } else {
      lines.push_back(std::move(current));
      current.clear();
    }
    start = end + 1;
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

}  // namespace

WineRegistryFile WineRegistryFile::Parse(std::string_view text) {
  WineRegistryFile file;
  Values* currentKey = nullptr;
  for (const std::string& line : LogicalLines(text)) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      size_t position = 1;
      std::optional<std::string> name = ReadEscaped(line, &position, ']');
      currentKey = name ? &file.keys_[NormaliseKey(*name)] : nullptr;
      continue;
    }
    if (currentKey == nullptr || (line.front() != '"' && line.front() != '@')) continue;

    size_t position = 1;
    std::optional<std::string> valueName;
    if (line.front() == '@') {
      valueName = std::string();
    } else {
      valueName = ReadEscaped(line, &position, '"');
    }
    if (!valueName || position >= line.size() || line[position] != '=') continue;
    ++position;
    std::string_view data = std::string_view(line).substr(position);
    if (data.starts_with("str(2):")) {
      position += 7;
    } else if (!data.starts_with("\"")) {
      currentKey->erase(FoldAscii(*valueName));  // not a string: no string value of that name
      continue;
    }
    if (position >= line.size() || line[position] != '"') continue;
    ++position;
    std::optional<std::string> content = ReadEscaped(line, &position, '"');
    if (!content) continue;
    content->resize(std::min(content->size(), content->find('\0')));
    (*currentKey)[FoldAscii(*valueName)] = std::move(*content);
  }
  return file;
}

std::optional<WineRegistryFile> WineRegistryFile::Load(const std::string& nativePath) {
  std::ifstream stream(nativePath, std::ios::binary);
  if (!stream) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  return Parse(text);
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
