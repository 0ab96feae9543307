#include "platform/posix/launcher_configs.h"

#include <yaml.h>

#include <nlohmann/json.hpp>

namespace mirelune::posix {
namespace {

// Launcher files nest a few levels; the limit keeps damage from costing much.
constexpr size_t kMaxYamlDepth = 64;

class YamlParser {
 public:
  explicit YamlParser(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~YamlParser() { yaml_parser_delete(&parser_); }
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;

  // The next event; false at a syntax error (problem() then says which).
  bool Next(yaml_event_t* event) { return yaml_parser_parse(&parser_, event) != 0; }

  std::string problem() const {
    std::string text = parser_.problem != nullptr ? parser_.problem : "a YAML syntax error";
    return text + " (line " + std::to_string(parser_.problem_mark.line + 1) + ")";
  }

 private:
  yaml_parser_t parser_;
};

struct Event {
  yaml_event_t event{};
  ~Event() { yaml_event_delete(&event); }
};

}  // namespace

ConfigPaths YamlScalarAt(std::string_view yamlText, const std::vector<std::string>& keys) {
  ConfigPaths result;
  // Each open collection: whether it is a mapping, whether its next scalar is a
  // key, and the key whose value is being read.
  struct Frame {
    bool mapping;
    bool expectKey = true;
    std::string key;
  };
  std::vector<Frame> stack;
  YamlParser parser(yamlText);

  auto onPath = [&]() {
    if (stack.size() != keys.size()) return false;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!stack[i].mapping || stack[i].key != keys[i]) return false;
    }
    return true;
  };
  // A value has been read in the innermost collection.
  auto valueDone = [&]() {
    if (!stack.empty() && stack.back().mapping) stack.back().expectKey = true;
  };

  for (;;) {
    Event current;
    if (!parser.Next(&current.event)) {
      result.problem = parser.problem();
      result.paths.clear();
      return result;
    }
    const yaml_event_t& event = current.event;
    switch (event.type) {
      case YAML_STREAM_END_EVENT:
      case YAML_DOCUMENT_END_EVENT:
        return result;  // the first document only
      case YAML_MAPPING_START_EVENT:
      case YAML_SEQUENCE_START_EVENT:
        if (stack.size() >= kMaxYamlDepth) {
          result.problem = "collections nested more than " + std::to_string(kMaxYamlDepth) + " deep";
          result.paths.clear();
          return result;
        }
        if (!stack.empty() && stack.back().mapping && stack.back().expectKey) {
          stack.back().key.clear();  // a collection as a key: matches no name
          stack.back().expectKey = false;
        }
        stack.push_back(Frame{event.type == YAML_MAPPING_START_EVENT, true, {}});
        break;
      case YAML_MAPPING_END_EVENT:
      case YAML_SEQUENCE_END_EVENT:
        if (!stack.empty()) stack.pop_back();
        valueDone();
        break;
      case YAML_SCALAR_EVENT: {
        std::string text(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
        if (!stack.empty() && stack.back().mapping && stack.back().expectKey) {
          stack.back().key = std::move(text);
          stack.back().expectKey = false;
          break;
        }
        if (onPath() && result.paths.empty()) result.paths.push_back(std::move(text));
        valueDone();
        break;
      }
      case YAML_ALIAS_EVENT:
        // Aliases are not followed: a reference is no path of its own.
        if (!stack.empty() && stack.back().mapping && stack.back().expectKey) {
          stack.back().key.clear();
          stack.back().expectKey = false;
        } else {
          valueDone();
        }
        break;
      default:
        break;
    }
  }
}

ConfigPaths LutrisGamePrefix(std::string_view yamlText) { return YamlScalarAt(yamlText, {"game", "prefix"}); }

ConfigPaths BottlesCustomPath(std::string_view yamlText) { return YamlScalarAt(yamlText, {"custom_bottles_path"}); }

ConfigPaths HeroicWinePrefixes(std::string_view jsonText) {
  ConfigPaths result;
  // No exceptions: a damaged file gives a discarded value.
  nlohmann::json document = nlohmann::json::parse(jsonText, nullptr, false);
  if (document.is_discarded()) {
    result.problem = "it is not valid JSON";
    return result;
  }
  if (!document.is_object()) {
    result.problem = "it holds no JSON object";
    return result;
  }
  auto take = [&](const nlohmann::json& settings) {
    if (!settings.is_object()) return;
    auto found = settings.find("winePrefix");
    if (found != settings.end() && found->is_string() && !found->get_ref<const std::string&>().empty()) {
      result.paths.push_back(found->get<std::string>());
    }
  };
  for (const auto& item : document.items()) take(item.value());
  return result;
}

}  // namespace mirelune::posix
