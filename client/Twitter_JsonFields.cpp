/*
 * Reads single values from JSON text with simdjson's DOM parser. Each call parses the whole text
 * afresh with its own parser, walks member names down from the root, and turns a string, number or
 * boolean into text.
 */
#include "Twitter_JsonFields.h"

#include <simdjson.h>

namespace quillory {

namespace dom = simdjson::dom;

std::optional<std::string> JsonText(std::string_view AJson,
                                    std::initializer_list<std::string_view> APath) {
  dom::parser parser;
  dom::element node;
  // The true argument lets simdjson copy the text into its own padded buffer, because a
  // string_view carries no padding.
  if (parser.parse(AJson.data(), AJson.size(), true).get(node) != simdjson::SUCCESS) return {};
  for (const std::string_view name : APath) {
    dom::object object;
    if (node.get_object().get(object) != simdjson::SUCCESS) return {};
    if (object.at_key(name).get(node) != simdjson::SUCCESS) return {};
  }
  std::string_view text;
  switch (node.type()) {
    case dom::element_type::STRING:
      if (node.get_string().get(text) != simdjson::SUCCESS) return {};
      return std::string(text);
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
    case dom::element_type::BOOL:
      // Numbers and booleans come back as their JSON text, so 42 gives "42" and true gives "true".
      return simdjson::minify(node);
    default:
      return {};
  }
}

bool IsJsonObject(std::string_view AJson) {
  dom::parser parser;
  dom::element node;
  return parser.parse(AJson.data(), AJson.size(), true).get(node) == simdjson::SUCCESS &&
         node.is_object();
}

}  // namespace quillory
