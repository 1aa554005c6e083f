#include "store.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "Utf8.h"
#include "text.h"

namespace sandbox {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Decodes one UTF-8 code point at text[i] and advances i; a malformed octet reads as U+FFFD.
std::uint32_t nextCodePoint(std::string_view text, std::size_t& i) {
  char32_t cp = 0;
  const std::size_t len = quillory::platform::readUtf8(text, i, cp);
  i += len == 0 ? 1 : len;
  return len == 0 ? 0xFFFD : cp;
}

bool isWordChar(std::uint32_t cp) {
  return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
         cp == '_' || (cp >= 0xC0 && cp < 0x2000 && cp != 0xD7 && cp != 0xF7);
}

bool isScreenNameChar(std::uint32_t cp) {
  return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
         cp == '_';
}

struct CodePoint {
  std::uint32_t cp;
  std::size_t byte;  // offset in the UTF-8 text
};

std::vector<CodePoint> codePoints(std::string_view text) {
  std::vector<CodePoint> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    out.push_back({nextCodePoint(text, i), at});
  }
  return out;
}

// Tweet ids in the service's style: milliseconds since its epoch, shifted, plus a sequence;
// so ids are above 2^53 and grow with time.
std::int64_t idForTime(std::int64_t unixMillis) {
  constexpr std::int64_t kEpoch = 1288834974657;
  return (std::max<std::int64_t>(unixMillis - kEpoch, 1) << 22);
}

}  // namespace

User& Store::addUser(User user) {
  const std::int64_t id = user.id;
  return users_[id] = std::move(user);
}

User* Store::userById(std::int64_t id) {
  auto it = users_.find(id);
  return it == users_.end() ? nullptr : &it->second;
}

User* Store::userByScreenName(std::string_view screenName) {
  const std::string wanted = lower(screenName);
  for (auto& [id, user] : users_) {
    if (lower(user.screenName) == wanted) return &user;
  }
  return nullptr;
}

std::vector<User*> Store::accounts() {
  std::vector<User*> out;
  for (auto& [id, user] : users_) {
    if (user.isAccount) out.push_back(&user);
  }
  return out;
}

std::vector<User*> Store::authors() {
  std::vector<User*> out;
  for (auto& [id, user] : users_) {
    if (!user.isAccount) out.push_back(&user);
  }
  return out;
}

Tweet& Store::addTweet(Tweet tweet) {
  const std::int64_t fromTime =
      idForTime(static_cast<std::int64_t>(tweet.created) * 1000 + randomBetween(0, 999)) +
      randomBetween(0, (1 << 22) - 1);
  tweet.id = std::max(lastTweetId_ + randomBetween(1, 4096), fromTime);
  lastTweetId_ = tweet.id;
  const std::int64_t id = tweet.id;
  return tweets_[id] = std::move(tweet);
}

Tweet* Store::tweetById(std::int64_t id) {
  auto it = tweets_.find(id);
  return it == tweets_.end() ? nullptr : &it->second;
}

const Tweet* Store::latestBy(std::int64_t userId) const {
  for (auto it = tweets_.rbegin(); it != tweets_.rend(); ++it) {
    if (it->second.userId == userId) return &it->second;
  }
  return nullptr;
}

std::int64_t Store::retweetCount(std::int64_t tweetId) const {
  std::int64_t n = 0;
  for (const auto& [id, t] : tweets_) {
    if (t.retweetOf == tweetId) ++n;
  }
  return n;
}

const Tweet* Store::retweetBy(std::int64_t userId, std::int64_t originalId) const {
  for (const auto& [id, t] : tweets_) {
    if (t.retweetOf == originalId && t.userId == userId) return &t;
  }
  return nullptr;
}

std::vector<const Tweet*> Store::timeline(const TimelineQuery& q) const {
  const auto targetIt = users_.find(q.target);
  const User* target = targetIt == users_.end() ? nullptr : &targetIt->second;
  std::string mention;
  if (target != nullptr) mention = '@' + lower(target->screenName);

  auto follows = [&](std::int64_t author) {
    return target != nullptr && target->following.count(author) != 0;
  };
  auto matches = [&](const Tweet& t) -> bool {
    const bool isRetweet = t.retweetOf != 0;
    switch (q.kind) {
      case TimelineKind::Public:
        return true;
      case TimelineKind::User:
        return t.userId == q.target && (!isRetweet || q.includeRetweets);
      case TimelineKind::Following:
        return follows(t.userId) && (!isRetweet || q.includeRetweets);
      case TimelineKind::Home:
        return t.userId == q.target || follows(t.userId);
      case TimelineKind::Friends:
        return (t.userId == q.target || follows(t.userId)) && (!isRetweet || q.includeRetweets);
      case TimelineKind::Mentions: {
        if (t.userId == q.target || isRetweet || mention.empty()) return false;
        const std::string text = lower(t.text);
        for (std::size_t at = text.find(mention); at != std::string::npos;
             at = text.find(mention, at + 1)) {
          const std::size_t end = at + mention.size();
          if (end == text.size() || !isScreenNameChar(static_cast<unsigned char>(text[end]))) {
            return true;
          }
        }
        return false;
      }
      case TimelineKind::RetweetedByMe:
        return isRetweet && t.userId == q.target;
      case TimelineKind::RetweetedToMe:
        return isRetweet && follows(t.userId);
      case TimelineKind::RetweetsOfMe:
        return !isRetweet && t.userId == q.target && retweetCount(t.id) > 0;
    }
    return false;
  };

  const int count = std::clamp(q.count, 1, 200);
  const int page = std::max(q.page, 1);
  const std::size_t skip = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(count);
  std::vector<const Tweet*> out;
  std::size_t skipped = 0;
  for (auto it = tweets_.rbegin(); it != tweets_.rend(); ++it) {
    const Tweet& t = it->second;
    if (q.maxId > 0 && t.id > q.maxId) continue;
    if (q.sinceId > 0 && t.id <= q.sinceId) break;
    if (!matches(t)) continue;
    if (skipped < skip) {
      ++skipped;
      continue;
    }
    out.push_back(&t);
    if (out.size() >= static_cast<std::size_t>(count)) break;
  }
  return out;
}

const Place* Store::placeById(std::string_view id) const {
  for (const auto& p : places_) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

std::int64_t Store::followersOf(const User& user) const {
  std::int64_t n = user.followersBase;
  for (const auto& [id, u] : users_) {
    if (u.isAccount && u.following.count(user.id) != 0) ++n;
  }
  return n;
}

std::int64_t Store::statusesOf(const User& user) const {
  std::int64_t n = user.statusesBase;
  for (const auto& [id, t] : tweets_) {
    if (t.userId == user.id) ++n;
  }
  return n;
}

void Store::writeEntities(JsonWriter& w, const std::string& text) const {
  const std::vector<CodePoint> cps = codePoints(text);
  auto bytesOf = [&](std::size_t from, std::size_t to) {
    const std::size_t b0 = cps[from].byte;
    const std::size_t b1 = to < cps.size() ? cps[to].byte : text.size();
    return text.substr(b0, b1 - b0);
  };
  struct Span {
    std::size_t start, end;
  };
  std::vector<Span> urls, tags, mentions;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const bool boundary = i == 0 || !isWordChar(cps[i - 1].cp);
    if (cps[i].cp == 'h' && boundary) {
      const std::string_view rest = std::string_view(text).substr(cps[i].byte);
      if (rest.rfind("http://", 0) == 0 || rest.rfind("https://", 0) == 0) {
        std::size_t j = i;
        while (j < cps.size() && cps[j].cp > ' ' && cps[j].cp < 0x80) ++j;
        // Trailing punctuation ends a sentence, not the link.
        while (j > i && (cps[j - 1].cp == '.' || cps[j - 1].cp == ',' || cps[j - 1].cp == '!' ||
                         cps[j - 1].cp == '?' || cps[j - 1].cp == ')')) {
          --j;
        }
        urls.push_back({i, j});
        i = j - 1;
        continue;
      }
    }
    if ((cps[i].cp == '#' || cps[i].cp == '@') && boundary) {
      const bool isTag = cps[i].cp == '#';
      std::size_t j = i + 1;
      while (j < cps.size() && (isTag ? isWordChar(cps[j].cp) : isScreenNameChar(cps[j].cp))) ++j;
      if (j > i + 1 && (isTag || j - i - 1 <= 20)) {
        (isTag ? tags : mentions).push_back({i, j});
        i = j - 1;
      }
    }
  }

  w.key("entities").beginObject();
  w.key("urls").beginArray();
  for (const auto& s : urls) {
    const std::string url(bytesOf(s.start, s.end));
    std::string display = url.substr(url.find("//") + 2);
    w.beginObject()
        .member("url", url)
        .member("expanded_url", url)
        .member("display_url", display)
        .key("indices")
        .beginArray()
        .value(static_cast<std::int64_t>(s.start))
        .value(static_cast<std::int64_t>(s.end))
        .endArray()
        .endObject();
  }
  w.endArray();
  w.key("hashtags").beginArray();
  for (const auto& s : tags) {
    w.beginObject()
        .member("text", std::string(bytesOf(s.start + 1, s.end)))
        .key("indices")
        .beginArray()
        .value(static_cast<std::int64_t>(s.start))
        .value(static_cast<std::int64_t>(s.end))
        .endArray()
        .endObject();
  }
  w.endArray();
  w.key("user_mentions").beginArray();
  for (const auto& s : mentions) {
    const std::string name(bytesOf(s.start + 1, s.end));
    const auto it = std::find_if(users_.begin(), users_.end(), [&](const auto& entry) {
      return lower(entry.second.screenName) == lower(name);
    });
    if (it == users_.end()) continue;  // only existing users are mentions
    const User& u = it->second;
    w.beginObject()
        .member("screen_name", u.screenName)
        .member("name", u.name)
        .member("id", u.id)
        .member("id_str", std::to_string(u.id))
        .key("indices")
        .beginArray()
        .value(static_cast<std::int64_t>(s.start))
        .value(static_cast<std::int64_t>(s.end))
        .endArray()
        .endObject();
  }
  w.endArray();
  w.endObject();
}

void Store::writeTweet(JsonWriter& w, const Tweet& t, const RenderOptions& o) const {
  const auto userIt = users_.find(t.userId);
  const User* author = userIt == users_.end() ? nullptr : &userIt->second;
  const User* viewer = nullptr;
  if (o.viewer) {
    auto it = users_.find(*o.viewer);
    if (it != users_.end()) viewer = &it->second;
  }
  auto idOrNull = [&](std::string_view name, std::int64_t id) {
    if (id > 0) {
      w.member(name, id).member(std::string(name) + "_str", std::to_string(id));
    } else {
      w.nullMember(name).nullMember(std::string(name) + "_str");
    }
  };

  w.beginObject();
  w.member("created_at", serviceDate(t.created));
  w.member("id", t.id).member("id_str", std::to_string(t.id));
  w.member("text", t.text);
  w.member("source", t.source);
  w.member("truncated", false);
  idOrNull("in_reply_to_status_id", t.replyToStatus);
  idOrNull("in_reply_to_user_id", t.replyToUser);
  if (t.replyToScreenName.empty()) {
    w.nullMember("in_reply_to_screen_name");
  } else {
    w.member("in_reply_to_screen_name", t.replyToScreenName);
  }
  w.member("favorited", viewer != nullptr && viewer->favorites.count(t.id) != 0);
  w.member("retweeted",
           viewer != nullptr && retweetBy(viewer->id, t.retweetOf ? t.retweetOf : t.id));
  w.member("retweet_count", retweetCount(t.retweetOf ? t.retweetOf : t.id));
  if (t.hasCoordinates) {
    // "geo" is latitude first, "coordinates" longitude first, as the service wrote them.
    w.key("geo")
        .beginObject()
        .member("type", "Point")
        .key("coordinates")
        .beginArray()
        .value(t.lat)
        .value(t.lon)
        .endArray()
        .endObject();
    w.key("coordinates")
        .beginObject()
        .member("type", "Point")
        .key("coordinates")
        .beginArray()
        .value(t.lon)
        .value(t.lat)
        .endArray()
        .endObject();
  } else {
    w.nullMember("geo").nullMember("coordinates");
  }
  const Place* place = t.placeId.empty() ? nullptr : placeById(t.placeId);
  if (place != nullptr) {
    w.key("place").beginObject();
    w.member("id", place->id).member("name", place->name).member("full_name", place->fullName);
    w.member("country", place->country).member("country_code", place->countryCode);
    w.member("place_type", place->placeType);
    w.member("url", o.baseUrl + "/1/geo/id/" + place->id + ".json");
    w.key("bounding_box").beginObject().member("type", "Polygon").key("coordinates").beginArray();
    w.beginArray();
    const double corners[4][2] = {{place->west, place->south},
                                  {place->east, place->south},
                                  {place->east, place->north},
                                  {place->west, place->north}};
    for (const auto& c : corners) w.beginArray().value(c[0]).value(c[1]).endArray();
    w.endArray().endArray().endObject();
    w.key("attributes").beginObject().endObject();
    w.endObject();
  } else {
    w.nullMember("place");
  }
  w.nullMember("contributors");
  if (author != nullptr && !o.omitUser) {
    w.key("user");
    if (o.trimUser) {
      w.beginObject().member("id", author->id).member("id_str", std::to_string(author->id));
      w.endObject();
    } else {
      writeUser(w, *author, o, false);
    }
  }
  if (t.retweetOf != 0) {
    const auto orig = tweets_.find(t.retweetOf);
    if (orig != tweets_.end()) {
      w.key("retweeted_status");
      writeTweet(w, orig->second, o);
    }
  }
  if (o.includeEntities) writeEntities(w, t.text);
  w.endObject();
}

void Store::writeUser(JsonWriter& w, const User& u, const RenderOptions& o, bool withStatus) const {
  const User* viewer = nullptr;
  if (o.viewer) {
    auto it = users_.find(*o.viewer);
    if (it != users_.end()) viewer = &it->second;
  }
  std::int64_t favourites = 0;
  std::int64_t friends = u.friendsBase;
  if (u.isAccount) {
    favourites = static_cast<std::int64_t>(u.favorites.size());
    friends = static_cast<std::int64_t>(u.following.size());
  }
  w.beginObject();
  w.member("id", u.id).member("id_str", std::to_string(u.id));
  w.member("name", u.name).member("screen_name", u.screenName);
  w.member("location", u.location).member("description", u.description);
  w.member("profile_image_url", o.baseUrl + u.avatarPath);
  w.member("profile_image_url_https", o.baseUrl + u.avatarPath);
  if (u.url.empty()) {
    w.nullMember("url");
  } else {
    w.member("url", u.url);
  }
  w.member("protected", u.isProtected);
  w.member("followers_count", followersOf(u));
  w.member("friends_count", friends);
  w.member("listed_count", static_cast<std::int64_t>(0));
  w.member("created_at", serviceDate(u.created));
  w.member("favourites_count", favourites);
  w.member("utc_offset", u.utcOffset);
  w.member("time_zone", u.timeZone);
  w.member("notifications", false);
  w.member("geo_enabled", u.geoEnabled);
  w.member("verified", u.verified);
  w.member("following", viewer != nullptr && viewer->following.count(u.id) != 0);
  w.member("follow_request_sent", false);
  w.member("lang", u.lang);
  w.member("contributors_enabled", false);
  w.member("statuses_count", statusesOf(u));
  w.member("profile_background_color", u.colorBackground);
  w.member("profile_text_color", u.colorText);
  w.member("profile_link_color", u.colorLink);
  w.member("profile_sidebar_fill_color", u.colorSidebarFill);
  w.member("profile_sidebar_border_color", u.colorSidebarBorder);
  w.member("profile_background_image_url", o.baseUrl + "/images/bg.png");
  w.member("profile_background_tile", u.backgroundTile);
  w.member("profile_use_background_image", true);
  w.member("default_profile", false).member("default_profile_image", false);
  if (withStatus) {
    if (const Tweet* latest = latestBy(u.id)) {
      RenderOptions inner = o;
      inner.omitUser = true;
      w.key("status");
      writeTweet(w, *latest, inner);
    }
  }
  w.endObject();
}

}  // namespace sandbox
