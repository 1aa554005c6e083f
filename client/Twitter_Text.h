// ASCII text helpers shared by the library: letter case, hexadecimal digits, trimming (the
// platform's).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "trim_blanks.h"

namespace quillory {

constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with A-Z lowered; every other octet kept.
inline std::string LowerAsciiText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// Values of hexadecimal digits (either case); -1 for any other octet.
inline constexpr std::array<std::int8_t, 256> kHexDigits = [] {
  std::array<std::int8_t, 256> digits{};
  for (auto& d : digits) d = -1;
  for (int c = '0'; c <= '9'; ++c)
    digits[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) {
    digits[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    digits[static_cast<std::size_t>(c - 'a' + 'A')] = static_cast<std::int8_t>(c - 'a' + 10);
  }
  return digits;
}();

constexpr int HexDigitValue(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

using platform::TrimBlanks;

}  // namespace quillory
