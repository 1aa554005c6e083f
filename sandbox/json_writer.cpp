/*
 * Builds JSON text in one string: appendJsonString escapes each string, and every JsonWriter call
 * that starts a key, value or container first runs separate(), which puts commas between siblings.
 * first_ holds one flag per open container, pushed by the begin calls and popped by the end calls,
 * so each end must follow its begin and each key must be followed by exactly one value.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>

#include "utf8.h"

namespace sandbox {

namespace {

const char kHex[] = "0123456789abcdef";

void appendEscapedUnit(std::string& out, unsigned unit) {
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text, bool escapeSlash) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '/':  // keeps "</script>" inert, as the service wrote it
          out += escapeSlash ? "\\/" : "/";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            appendEscapedUnit(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = quillory::platform::readUtf8(text, i, cp);
    // A length of 0 means the bytes at i are not valid UTF-8: one U+FFFD escape is written and
    // only that one byte is skipped, so decoding picks up again at the next byte.
    if (len == 0) {
      appendEscapedUnit(out, 0xFFFD);
      ++i;
      continue;
    }
    // U+2028 and U+2029 are valid JSON but end lines in JavaScript.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      appendEscapedUnit(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

// Right after a key the value needs no comma; otherwise the innermost container gets one unless
// nothing was written in it yet, so [1,2] gets a comma only before the 2. At top level, with
// first_ empty, nothing is added.
void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::beginObject() {
  separate();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  out_ += '}';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_ += ']';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  appendJsonString(out_, name, escapeSlash_);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  separate();
  appendJsonString(out_, text, escapeSlash_);
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
  separate();
  // 24 bytes hold any int64, at most 20 characters with the sign, so to_chars never runs out of
  // room and ec can be ignored.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number);
  (void)ec;
  out_.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  separate();
  // JSON has no NaN or infinity, so they are written as null.
  if (!std::isfinite(number)) {
    out_ += "null";
    return *this;
  }
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number);
  (void)ec;
  out_.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  separate();
  out_.append(json);
  return *this;
}

}  // namespace sandbox
