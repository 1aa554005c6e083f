// Single fields of small JSON answers that are not records: a server's version and settings,
// OAuth 2 registrations and tokens.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

// The value at APath (member names from the root; none: the root itself) as text: a string's
// value, a number's or a boolean's JSON text. Nothing when AJson is not JSON, the path leads
// nowhere, or the value is null, an object or an array.
std::optional<std::string> JsonText(std::string_view AJson,
                                    std::initializer_list<std::string_view> APath);
// True when AJson is a JSON object.
bool IsJsonObject(std::string_view AJson);

}  // namespace quillory
