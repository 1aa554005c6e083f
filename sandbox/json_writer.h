// A small streaming JSON writer: every string is escaped (quotes, backslashes, control
// characters, U+2028/U+2029, invalid UTF-8 replaced), integers are written exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

class JsonWriter {
 public:
  JsonWriter() = default;
  // `escapeSlash`: write "/" as "\/", as the service did in its answers.
  explicit JsonWriter(bool escapeSlash) : escapeSlash_(escapeSlash) {}

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(std::int64_t number);
  JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(bool flag);
  JsonWriter& value(double number);
  JsonWriter& null();
  // Inserts already-serialised JSON as one value.
  JsonWriter& raw(std::string_view json);

  template <typename T>
  JsonWriter& member(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }
  JsonWriter& nullMember(std::string_view name) {
    key(name);
    return null();
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();

  std::string out_;
  std::vector<bool> first_;  // one entry per open container: nothing written in it yet
  bool afterKey_ = false;
  bool escapeSlash_ = true;
};

// Appends `text` as a quoted, escaped JSON string.
void appendJsonString(std::string& out, std::string_view text, bool escapeSlash = true);

}  // namespace sandbox
