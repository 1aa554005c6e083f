// Text helpers of the service: form and query decoding, random tokens, HTML escaping, the
// service's date format.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Percent-decodes; with `plusIsSpace` a "+" is a blank (form encoding). Malformed escapes are
// kept as they stand.
std::string percentDecode(std::string_view text, bool plusIsSpace);
// Splits "a=1&b=2" into decoded pairs (a piece without "=" is a name with an empty value).
Pairs parseForm(std::string_view text, bool plusIsSpace = true);
// The first value of `name`, if present.
std::optional<std::string> findValue(const Pairs& pairs, std::string_view name);

// Random bytes from OpenSSL's CSPRNG as lowercase hex (2 digits per byte).
std::string randomHex(std::size_t bytes);
// Random text of letters and digits.
std::string randomToken(std::size_t length);
// A token secret: random letters and digits ending in "+/=", which a token answer must escape,
// so that a client that fails to decode the answer fails every later signature.
std::string randomSecret(std::size_t length);
// Uniform random number in [lo, hi].
std::int64_t randomBetween(std::int64_t lo, std::int64_t hi);

std::string htmlEscape(std::string_view text);

std::string encodeBase64(std::string_view bytes);
// Base64 decoded; nullopt when it is not Base64.
std::optional<std::string> decodeBase64(std::string_view text);

// Whether two secrets are equal, compared in constant time.
bool sameSecret(std::string_view a, std::string_view b);

// "Sun Apr 04 19:45:13 +0000 2010" for a UTC moment.
std::string serviceDate(std::time_t utc);

bool isValidUtf8(std::string_view text);
// A letter, digit or "_": what a screen name is made of.
bool isScreenNameChar(std::uint32_t cp);
// Decodes one UTF-8 code point at text[i] and advances i; a malformed octet reads as U+FFFD.
std::uint32_t nextCodePoint(std::string_view text, std::size_t& i);
// Number of Unicode code points (how the service counts entity indices).
std::size_t codePointCount(std::string_view utf8);

std::optional<std::int64_t> parseInt64(std::string_view text);

}  // namespace sandbox
