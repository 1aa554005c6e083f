// ASCII text helpers shared by the library: letter case, hexadecimal digits, trimming.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

// Blanks and control characters (octets up to the space) off both ends.
constexpr std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace quillory
