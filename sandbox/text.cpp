/*
 * Holds the small text and randomness helpers the service shares: percent-decoding and form
 * parsing into ordered name/value pairs, random ids and secrets drawn from OpenSSL's RAND_bytes,
 * Base64 through OpenSSL's EVP encoders, HTML escaping, the service's date format, and UTF-8
 * checks and counts. Every random helper goes through fillRandom, which throws std::runtime_error
 * when the generator fails. The parsers do not throw: malformed escapes pass through as literal
 * text, and numbers or Base64 that do not parse come back as std::nullopt.
 */
#include "text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "utf8.h"

namespace sandbox {

namespace {

// -1 marks a character that is not hex, so percentDecode leaves that escape as literal text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void fillRandom(unsigned char* buf, std::size_t len) {
  // RAND_bytes returns 1 on success; anything else throws.
  if (RAND_bytes(buf, static_cast<int>(len)) != 1) throw std::runtime_error("RAND_bytes failed");
}

}  // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A '%' that is not followed by two hex digits is kept as is, so "%zz" stays "%zz".
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // Plus becomes space only when asked, as in form bodies; an encoded "%2B" still decodes to
    // '+'.
    out += (plusIsSpace && c == '+') ? ' ' : c;
  }
  return out;
}

Pairs parseForm(std::string_view text, bool plusIsSpace) {
  Pairs pairs;
  std::size_t pos = 0;
  // Empty input gives no pairs, empty pieces such as between "&&" are skipped, and a piece without
  // '=' gets an empty value, so "a&b=2" yields (a, "") and (b, "2"); order and duplicates are
  // kept.
  while (pos <= text.size() && !text.empty()) {
    std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) amp = text.size();
    const std::string_view piece = text.substr(pos, amp - pos);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        pairs.emplace_back(percentDecode(piece, plusIsSpace), std::string());
      } else {
        // The split at the first '=' happens before decoding, so an encoded "%3D" stays inside the
        // name.
        pairs.emplace_back(percentDecode(piece.substr(0, eq), plusIsSpace),
                           percentDecode(piece.substr(eq + 1), plusIsSpace));
      }
    }
    if (amp == text.size()) break;
    pos = amp + 1;
  }
  return pairs;
}

std::optional<std::string> findValue(const Pairs& pairs, std::string_view name) {
  for (const auto& [k, v] : pairs) {
    // With duplicate names, the first one wins.
    if (k == name) return v;
  }
  return std::nullopt;
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  fillRandom(buf.data(), buf.size());
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : buf) {
    // Two hex digits per byte, high nibble first, so the output is twice as long as bytes.
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string randomToken(std::size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<unsigned char> buf(length);
  fillRandom(buf.data(), buf.size());
  std::string out;
  out.reserve(length);
  // 62 letters: reject the top of the byte range so every letter is equally likely.
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char b = buf[i];
    while (b >= 248) fillRandom(&b, 1);
    out += kAlphabet[b % 62];
  }
  return out;
}

std::string randomSecret(std::size_t length) {
  constexpr std::string_view kEscaped = "+/=";
  // Makes length minus 3 random letters and then appends "+/=", so every secret holds characters
  // that percent-encoding must escape; for a length below 3 the result is just "+/=".
  return randomToken(length > kEscaped.size() ? length - kEscaped.size() : 0) +
         std::string(kEscaped);
}

std::int64_t randomBetween(std::int64_t lo, std::int64_t hi) {
  // An empty or reversed range returns lo.
  if (hi <= lo) return lo;
  const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
  std::uint64_t r = 0;
  // span wraps to 0 only when the range covers all 2^64 values, and then the raw draw is used;
  // otherwise draws at or above the largest multiple of span are redrawn, e.g. lo 0 and hi 999
  // give span 1000 and a uniform r % 1000.
  const std::uint64_t limit = span == 0 ? 0 : UINT64_MAX - (UINT64_MAX % span);
  do {
    fillRandom(reinterpret_cast<unsigned char*>(&r), sizeof r);
  } while (span != 0 && r >= limit);
  return lo + static_cast<std::int64_t>(span == 0 ? r : r % span);
}

std::string encodeBase64(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters per 3 input bytes, padding the last group, plus a
  // terminating NUL; 5 bytes need 8 + 1, and the resize drops the NUL.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  // Room for 3 bytes per 4 characters, plus slack for the final block.
  std::string out(text.size() / 4 * 3 + 4, '\0');
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (ctx == nullptr) return std::nullopt;
  EVP_DecodeInit(ctx);
  int len = 0, tail = 0;
  const int ok = EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
  const int fin =
      ok < 0 ? -1 : EVP_DecodeFinal(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &tail);
  EVP_ENCODE_CTX_free(ctx);
  // A bad character makes update or final negative; the context is freed before either result is
  // checked, so it is released on both paths.
  if (ok < 0 || fin < 0) return std::nullopt;
  // Output from the final call comes after what update wrote.
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

bool sameSecret(std::string_view a, std::string_view b) {
  // Different lengths fail at once; equal lengths are compared with CRYPTO_memcmp, whose time does
  // not depend on where the bytes differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Both kinds of quote are escaped, so the output fits inside attribute values quoted either
    // way.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string serviceDate(std::time_t utc) {
  std::tm tm{};
  gmtime_r(&utc, &tm);
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[40];
  // The shape is "Day Mon DD HH:MM:SS +0000 YYYY", built from fixed English names so the locale
  // has no effect.
  std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d +0000 %04d", kDays[tm.tm_wday],
                kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                tm.tm_year + 1900);
  return buf;
}

bool isScreenNameChar(std::uint32_t cp) {
  // ASCII only, so bytes of multibyte characters never count as screen-name characters.
  return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
         cp == '_';
}

std::uint32_t nextCodePoint(std::string_view text, std::size_t& i) {
  char32_t cp = 0;
  const std::size_t len = quillory::platform::readUtf8(text, i, cp);
  // An undecodable sequence advances one byte and yields U+FFFD, so a loop over bad input keeps
  // moving forward.
  i += len == 0 ? 1 : len;
  return len == 0 ? 0xFFFD : cp;
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // ASCII bytes skip the decoder.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t size = quillory::platform::readUtf8(text, i, cp);
    if (size == 0) return false;
    i += size;
  }
  return true;
}

std::size_t codePointCount(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) {
    // Counts every byte that is not a continuation byte (10xxxxxx), so the two-byte "é" counts as
    // 1; the input is not validated.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
  std::int64_t v = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be the number, so "12a", " 12", "+12" and values outside the int64 range
  // give nullopt, while "-5" parses.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace sandbox
