// Text helpers both the library and the desktop program use.
#pragma once

#include <string_view>

namespace quillory::platform {

// Blanks and control characters (octets up to the space, line ends included) off both ends.
constexpr std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace quillory::platform
