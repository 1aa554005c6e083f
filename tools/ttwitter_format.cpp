/*
 * Turns the client's tweets, users, rate limits, friend ids and account names into ttwitter's
 * output: one JSON object per line when the Printer is in JSON mode, otherwise readable text.
 * Every text from the service passes through plainText for the terminal or jsonString for JSON.
 * Both escape C0 and C1 control characters, so none reaches the terminal raw. JsonObject appends
 * members in call order, and userJson, entitiesJson and listJson nest its output through raw
 * members. Each Printer method writes one finished record, ending in a newline, to the stream the
 * Printer holds.
 */
#include "ttwitter_format.h"

#include <cstdio>
#include <ostream>

#include "utf8.h"

namespace quillory::ttwitter {

namespace {

// Builds one JSON object member by member.
class JsonObject {
 public:
  JsonObject& text(const char* key, std::string_view value) { return raw(key, jsonString(value)); }
  JsonObject& number(const char* key, std::int64_t value) {
    return raw(key, std::to_string(value));
  }
  JsonObject& boolean(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
  JsonObject& raw(const char* key, std::string_view json) {
    body_ += body_.empty() ? "{" : ",";
    body_ += jsonString(key);
    body_ += ':';
    body_ += json;
    return *this;
  }
  std::string str() const { return body_.empty() ? "{}" : body_ + "}"; }

 private:
  std::string body_;
};

// The id is written as a number and as a string; the creation date uses formatDateTime.
std::string userJson(const TTwitterUser& user) {
  return JsonObject()
      .number("id", user.ID())
      .text("id_str", std::to_string(user.ID()))
      .text("screen_name", user.ScreenName())
      .text("name", user.Name())
      .text("location", user.Location())
      .text("description", user.Description())
      .text("url", user.URL())
      .text("profile_image_url", user.ProfileImage())
      .boolean("protected", user.IsProtected())
      .boolean("verified", user.IsVerified())
      .boolean("following", user.Following())
      .number("followers_count", user.Followers())
      .number("friends_count", user.Friends())
      .number("favourites_count", user.Favorites())
      .number("statuses_count", user.TweetCount())
      .number("utc_offset", user.UTCOffset())
      .text("time_zone", user.TimeZone())
      .text("lang", user.Language())
      .text("created", formatDateTime(user.Created()))
      .str();
}

// For example, indices(1,5) gives "[1,5]".
std::string indices(std::int32_t start, std::int32_t end) {
  return '[' + std::to_string(start) + ',' + std::to_string(end) + ']';
}

// A null list gives "[]", so absent entities still yield an array. A comma is added once json is
// longer than "[", which means before every element but the first.
template <typename List, typename Item>
std::string listJson(const List* list, Item item) {
  std::string json = "[";
  if (list) {
    for (const auto& element : *list) {
      if (json.size() > 1) json += ',';
      json += item(element);
    }
  }
  return json + "]";
}

std::string entitiesJson(const TTwitterEntities& entities) {
  return JsonObject()
      .raw("urls", listJson(entities.URLs(),
                            [](const TTwitterURL& u) {
                              return JsonObject()
                                  .text("url", u.URL)
                                  .text("expanded_url", u.URLExpanded)
                                  .raw("indices", indices(u.StartPos, u.EndPos))
                                  .str();
                            }))
      .raw("hashtags", listJson(entities.HashTags(),
                                [](const TTwitterHashTag& h) {
                                  return JsonObject()
                                      .text("text", h.Tag)
                                      .raw("indices", indices(h.StartPos, h.EndPos))
                                      .str();
                                }))
      .raw("user_mentions", listJson(entities.Mentions(),
                                     [](const TTwitterMention& m) {
                                       return JsonObject()
                                           .number("id", m.ID)
                                           .text("screen_name", m.ScreenName)
                                           .text("name", m.Name)
                                           .raw("indices", indices(m.StartPos, m.EndPos))
                                           .str();
                                     }))
      .str();
}

void AppendEscape(std::string& out, const char* format, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

}  // namespace

std::string plainText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      // One record per line: line breaks and tabs read as blanks.
      if (c == '\n' || c == '\r' || c == '\t') {
        out += ' ';
      } else if (c < 0x20 || c == 0x7F) {
        AppendEscape(out, "\\x%02x", c);
      } else {
        out += static_cast<char>(c);
      }
      ++at;
      continue;
    }
    char32_t cp = 0;
    const std::size_t size = platform::readUtf8(text, at, cp);
    if (size == 0) {
      AppendEscape(out, "\\x%02x", c);  // a stray octet: some terminals read 0x9B as CSI
      ++at;
    } else if (cp <= 0x9F) {
      AppendEscape(out, "\\u%04x", static_cast<unsigned>(cp));  // C1 controls
      at += size;
    } else {
      out.append(text.substr(at, size));
      at += size;
    }
  }
  return out;
}

std::string jsonString(std::string_view text) {
  std::string json;
  json.reserve(text.size() + 2);
  json += '"';
  // Works on bytes, not code points, so invalid UTF-8 other than C2 followed by 80–9F passes
  // through unchanged.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '\b':
        json += "\\b";
        break;
      case '\f':
        json += "\\f";
        break;
      case '\n':
        json += "\\n";
        break;
      case '\r':
        json += "\\r";
        break;
      case '\t':
        json += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          AppendEscape(json, "\\u%04x", static_cast<unsigned char>(c));
        } else if (c == '\xC2' && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80) {
          // C1 controls (U+0080-U+009F) may be valid JSON, but a terminal acts on them.
          AppendEscape(json, "\\u%04x", static_cast<unsigned char>(text[++i]));
        } else {
          json += c;
        }
    }
  }
  json += '"';
  return json;
}

// Fields are zero-padded to a fixed width, and the 32-byte buffer leaves room for them; for
// example, 2026-12-15 5:29:12 prints as "2026-12-15 05:29:12".
std::string formatDateTime(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return text;
}

void Printer::tweet(const TTwitterTweet& tweet) {
  const TTwitterUser* author = tweet.User();
  // The plain line is "ID  date  @name: text". A missing author shows as "?", and plainText turns
  // the text's line breaks into blanks.
  if (!json_) {
    out_ << tweet.ID() << "  " << formatDateTime(tweet.Created()) << "  @"
         << (author ? plainText(author->ScreenName()) : std::string("?")) << ": "
         << plainText(tweet.Msg()) << '\n';
    return;
  }
  JsonObject object;
  object.number("id", tweet.ID())
      .text("id_str", std::to_string(tweet.ID()))
      .text("created", formatDateTime(tweet.Created()))
      .text("text", tweet.Msg())
      .text("source", tweet.Source())
      .boolean("truncated", tweet.IsTruncated())
      .number("in_reply_to_status_id", tweet.ReplyTo_TweetID())
      .number("in_reply_to_user_id", tweet.ReplyTo_UserID())
      .text("in_reply_to_screen_name", tweet.ReplyTo_ScreenName())
      .boolean("favorited", tweet.Favorited())
      .boolean("retweeted", tweet.Retweeted())
      .number("retweet_count", tweet.RetweetCount())
      .raw("user", author ? userJson(*author) : "null")
      .raw("entities", tweet.Entities() ? entitiesJson(*tweet.Entities()) : "null");
  out_ << object.str() << '\n';
}

void Printer::user(const TTwitterUser& user) {
  if (json_) {
    out_ << userJson(user) << '\n';
    return;
  }
  // Unlike other plain records this spans several lines, each field after the first indented by
  // two blanks.
  out_ << "@" << plainText(user.ScreenName()) << " (" << plainText(user.Name()) << ")\n"
       << "  id: " << user.ID() << '\n'
       << "  location: " << plainText(user.Location()) << '\n'
       << "  description: " << plainText(user.Description()) << '\n'
       << "  url: " << plainText(user.URL()) << '\n'
       << "  followers: " << user.Followers() << "  friends: " << user.Friends()
       << "  tweets: " << user.TweetCount() << "  favorites: " << user.Favorites() << '\n'
       << "  created: " << formatDateTime(user.Created()) << '\n';
}

void Printer::rateLimit(const TTwitterRateLimitData& data) {
  if (json_) {
    out_ << JsonObject()
                .number("remaining_hits", data.RemainingHits)
                .number("hourly_limit", data.HourlyLimit)
                .text("reset_time", formatDateTime(data.ResetTime))
                .number("reset_time_in_seconds", data.ResetInSeconds)
                .str()
         << '\n';
    return;
  }
  // The plain text shows remaining hits of the hourly limit, the reset time, and the seconds left.
  out_ << "remaining hits: " << data.RemainingHits << " of " << data.HourlyLimit << " per hour\n"
       << "reset at: " << formatDateTime(data.ResetTime) << " (in " << data.ResetInSeconds
       << " s)\n";
}

void Printer::friendId(std::int32_t id) {
  if (json_) {
    out_ << JsonObject().number("id", id).str() << '\n';
  } else {
    out_ << id << '\n';
  }
}

void Printer::account(const std::string& name, const std::string& server, const std::string& text) {
  // Plain output shows the account text, or the name when the text is empty. JSON leaves out
  // server and account when they are empty.
  if (!json_) return note("screen_name", text.empty() ? name : text);
  JsonObject object;
  object.text("screen_name", name);
  if (!server.empty()) object.text("server", server);
  if (!text.empty()) object.text("account", text);
  out_ << object.str() << '\n';
}

// The key is used only in JSON; plain output prints the text alone through plainText.
void Printer::note(const char* key, const std::string& text) {
  if (json_) {
    out_ << JsonObject().text(key, text).str() << '\n';
  } else {
    out_ << plainText(text) << '\n';
  }
}

}  // namespace quillory::ttwitter
