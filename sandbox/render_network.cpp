// Statuses and users as StatusNet-style servers and Friendica write them: the design's fields
// less the counts (and, on StatusNet, less id_str and entities), plus their own.
#include <algorithm>

#include "entities.h"
#include "store.h"
#include "text.h"

namespace sandbox {

namespace {

// An empty string becomes JSON null, otherwise the value is written as text.
void writeStringOrNull(JsonWriter& w, std::string_view name, const std::string& value) {
  if (value.empty()) {
    w.nullMember(name);
  } else {
    w.member(name, value);
  }
}

// A numeric id (0: null), with its text copy where the shape has them.
void writeId(JsonWriter& w, std::string_view name, std::int64_t id, bool withText) {
  // Ids of 0 or below are null. When withText is set, the "_str" twin follows under the same rule;
  // callers set it only for Friendica.
  if (id > 0) {
    w.member(name, id);
  } else {
    w.nullMember(name);
  }
  if (!withText) return;
  if (id > 0) {
    w.member(std::string(name) + "_str", std::to_string(id));
  } else {
    w.nullMember(std::string(name) + "_str");
  }
}

// Formats a time as its UTC calendar day in year-month-day form for the tag URI; the ten
// characters and terminator fit the 16-byte buffer.
std::string dayOf(std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

}  // namespace

// Returns a stored html as it is. Otherwise it rebuilds HTML from the text by walking its entities
// in byte order, escaping the text between them and turning each entity into markup.
std::string Store::statusHtml(const Tweet& t, const RenderOptions& o) const {
  if (!t.html.empty()) return t.html;
  const Entities found = scanEntities(t.text);
  std::vector<std::pair<const EntitySpan*, char>> spans;
  for (const auto& s : found.urls) spans.emplace_back(&s, 'u');
  for (const auto& s : found.tags) spans.emplace_back(&s, '#');
  for (const auto& s : found.mentions) spans.emplace_back(&s, '@');
  // Sorting by byte start merges the three entity lists into text order, so the gap between at and
  // the next start is the plain text before that entity.
  std::sort(spans.begin(), spans.end(),
            [](const auto& a, const auto& b) { return a.first->byteStart < b.first->byteStart; });
  const std::string_view text = t.text;
  std::string html;
  std::size_t at = 0;
  for (const auto& [s, kind] : spans) {
    html += htmlEscape(text.substr(at, s->byteStart - at));
    // at moves past the entity, and the text after the last entity is added once the loop ends.
    at = s->byteEnd;
    const std::string word(text.substr(s->byteStart, s->byteEnd - s->byteStart));
    // name drops the leading '#' or '@'; the URL branch does not use it.
    const std::string name = word.substr(1);
    if (kind == 'u') {
      const std::string url = htmlEscape(word);
      html += "<a href=\"" + url + "\" title=\"" + url +
              "\" rel=\"nofollow external noreferrer\" class=\"attachment\">" + url + "</a>";
    } else if (kind == '#') {
      html += "#<span class=\"tag\"><a href=\"" + o.baseUrl + "/tag/" + htmlEscape(name) +
              "\" rel=\"tag\">" + htmlEscape(name) + "</a></span>";
    } else if (const User* u = userNamed(name)) {
      html += "@<a href=\"" + o.profileRoot + htmlEscape(u->screenName) +
              "\" class=\"h-card u-url p-nickname mention\" title=\"" + htmlEscape(u->name) +
              "\">" + htmlEscape(name) + "</a>";
    } else {
      html += htmlEscape(word);
    }
  }
  html += htmlEscape(text.substr(at));
  return html;
}

void Store::writeNetworkTweet(JsonWriter& w, const Tweet& t, const RenderOptions& o) const {
  // The two network shapes differ field by field. Friendica gets "_str" id twins, source Quillory,
  // activities and an entities key. StatusNet gets a tag URI, attachments and repeat flags.
  const bool friendica = o.shape == BodyShape::Friendica;
  const auto userIt = users_.find(t.userId);
  const User* author = userIt == users_.end() ? nullptr : &userIt->second;
  const User* viewer = viewerOf(o);
  const std::string host = o.baseUrl.substr(o.baseUrl.find("//") + 2);

  w.beginObject();
  w.member("text", t.text);
  w.member("truncated", false);
  w.member("created_at", serviceDate(t.created));
  if (friendica) {
    writeId(w, "in_reply_to_status_id", t.replyToStatus, true);
  } else if (t.replyToStatus > 0) {
    w.member("in_reply_to_status_id", std::to_string(t.replyToStatus));  // a string here
  } else {
    w.nullMember("in_reply_to_status_id");
  }
  if (!friendica) {
    // For example, status 12 at host h gives "tag:h," plus its day plus
    // ":noticeId=12:objectType=note"; a notice ends in "activity" instead.
    w.member("uri", "tag:" + host + "," + dayOf(t.created) + ":noticeId=" + std::to_string(t.id) +
                        ":objectType=" + (t.notice ? "activity" : "note"));
  }
  // Notices have source "activity" in both shapes. Other statuses get "Quillory" on Friendica and
  // null on StatusNet.
  if (t.notice) {
    w.member("source", "activity");
  } else if (friendica) {
    w.member("source", "Quillory");
  } else {
    w.nullMember("source");
  }
  if (!friendica) w.nullMember("source_link");
  writeId(w, "id", t.id, friendica);
  writeId(w, "in_reply_to_user_id", t.replyToUser, friendica);
  writeStringOrNull(w, "in_reply_to_screen_name", t.replyToScreenName);
  if (t.hasCoordinates) {
    w.key("geo").beginObject().member("type", "Point").key("coordinates").beginArray();
    w.value(t.lat).value(t.lon).endArray().endObject();
  } else {
    w.nullMember("geo");
  }
  const Entities found = scanEntities(t.text);
  // Only StatusNet lists attachments, one per URL found in the text, and only when there is at
  // least one.
  if (!friendica && !found.urls.empty()) {
    w.key("attachments").beginArray();
    for (const auto& s : found.urls) {
      w.beginObject()
          .member("url", t.text.substr(s.byteStart, s.byteEnd - s.byteStart))
          .nullMember("mimetype")
          .nullMember("size")
          .endObject();
    }
    w.endArray();
  }
  w.member("favorited", viewer != nullptr && viewer->favorites.count(t.id) != 0);
  if (author != nullptr && !o.omitUser) {
    w.key("user");
    writeNetworkUser(w, *author, o, false);
  }
  // statusnet_html comes from statusHtml, so a status without stored html gets markup built from
  // its text.
  w.member("statusnet_html", statusHtml(t, o));
  w.member("statusnet_conversation_id", conversationOf(t));
  if (friendica) {
    w.member("external_url", o.baseUrl + "/display/" + std::to_string(t.id));
    w.member("friendica_private", false);
    w.key("friendica_activities").beginObject();
    for (const char* verb : {"like", "dislike", "attendyes", "attendno", "attendmaybe"}) {
      w.key(verb).beginArray().endArray();
    }
    w.endObject();
    w.member("friendica_comments", static_cast<std::int64_t>(0));
  } else {
    // repeated tells whether the viewer has retweeted this very status, and repeated_id names that
    // retweet. With no viewer it is false and repeated_id is omitted.
    const Tweet* repeat = viewer != nullptr ? retweetBy(viewer->id, t.id) : nullptr;
    w.member("repeated", repeat != nullptr);
    if (repeat != nullptr) w.member("repeated_id", repeat->id);
  }
  if (t.retweetOf != 0) {
    const auto orig = tweets_.find(t.retweetOf);
    if (orig != tweets_.end()) {
      w.key("retweeted_status");
      writeNetworkTweet(w, orig->second, o);
    }
  }
  // Friendica always has an entities key, which is null unless entities were asked for; StatusNet
  // never writes one.
  if (friendica) {
    if (o.includeEntities) {
      writeEntities(w, t.text);
    } else {
      w.nullMember("entities");
    }
  }
  w.endObject();
}

// Writes a user in the network shapes. following is reused for notifications, and friends follows
// the same account/friendsBase rule as the design shape.
void Store::writeNetworkUser(JsonWriter& w, const User& u, const RenderOptions& o,
                             bool withStatus) const {
  const bool friendica = o.shape == BodyShape::Friendica;
  const User* viewer = viewerOf(o);
  const bool following = viewer != nullptr && viewer->following.count(u.id) != 0;
  const std::int64_t friends =
      u.isAccount ? static_cast<std::int64_t>(u.following.size()) : u.friendsBase;
  const std::string picture = o.baseUrl + u.avatarPath;

  w.beginObject();
  writeId(w, "id", u.id, friendica);
  w.member("name", u.name).member("screen_name", u.screenName);
  writeStringOrNull(w, "location", u.location);
  writeStringOrNull(w, "description", u.description);
  w.member("profile_image_url", picture).member("profile_image_url_https", picture);
  w.member("profile_image_url_profile_size", picture);
  // Only the name of the large-picture key differs by shape; every picture key carries the same
  // avatar URL.
  w.member(friendica ? "profile_image_url_large" : "profile_image_url_original", picture);
  if (!friendica) {
    w.member("groups_count", static_cast<std::int64_t>(0));
    w.member("linkcolor", false).member("backgroundcolor", false);
  }
  writeStringOrNull(w, "url", u.url);
  w.member("protected", u.isProtected);
  w.member("followers_count", followersOf(u));
  w.member("friends_count", friends);
  w.member("created_at", serviceDate(u.created));
  if (friendica) {
    w.member("utc_offset", u.utcOffset);
  } else {
    w.member("utc_offset", std::to_string(u.utcOffset));  // a string here
  }
  w.member("time_zone", u.timeZone);
  w.member("statuses_count", statusesOf(u));
  w.member("following", following);
  w.member("statusnet_blocking", false);
  w.member("notifications", following);
  if (friendica) {
    w.member("verified", u.verified);
    w.member("follow_request_sent", false);
    // self compares addresses, so it is true only when u is the very record that viewerOf found in
    // users_.
    w.member("cid", u.id).member("self", viewer == &u).member("network", "dfrn");
  }
  // Here the latest status comes before statusnet_profile_url and favourites_count, so those keys
  // follow it in the object.
  if (withStatus) writeLatestStatus(w, u, o);
  w.member("statusnet_profile_url", o.profileRoot + u.screenName);
  w.member("favourites_count",
           u.isAccount ? static_cast<std::int64_t>(u.favorites.size()) : std::int64_t{0});
  w.endObject();
}

}  // namespace sandbox
