// How ttwitter prints records: plain text for people, or one JSON object per line.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "Twitter_Data.h"

namespace quillory::ttwitter {

// A JSON string literal of UTF-8 text, quotes included; control characters (C1 too) escaped.
std::string jsonString(std::string_view text);
// Text of the service or a file made safe for a terminal on one line: line breaks and tabs become
// blanks, other control characters (C0, DEL, C1) and stray octets visible escapes ("\x1b",
// "\u009b").
std::string plainText(std::string_view text);
// "YYYY-MM-DD HH:MM:SS" of a local date-time.
std::string formatDateTime(TDateTime value);

class Printer {
 public:
  Printer(std::ostream& out, bool json) : out_(out), json_(json) {}

  void tweet(const TTwitterTweet& tweet);
  void user(const TTwitterUser& user);
  void rateLimit(const TTwitterRateLimitData& data);
  void friendId(std::int32_t id);
  // An account: in plain text its text form (NAME, or NAME@HOST on another server than the
  // deployment's own); in JSON the screen name, the server's address and the text form, each
  // when given.
  void account(const std::string& name, const std::string& server = {},
               const std::string& text = {});
  // A line of plain text, or {"key":"text"} in JSON.
  void note(const char* key, const std::string& text);

 private:
  std::ostream& out_;
  bool json_;
};

}  // namespace quillory::ttwitter
