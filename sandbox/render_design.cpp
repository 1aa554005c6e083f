// The design's shapes of statuses and users; the other servers' shapes are in
// render_network.cpp.
#include <algorithm>

#include "entities.h"
#include "store.h"
#include "text.h"

namespace sandbox {

namespace {

// Writes the span's start and end fields as a two-element array; its byte offsets are used
// separately to cut the text.
void writeIndices(JsonWriter& w, const EntitySpan& s) {
  w.beginArray();
  w.value(static_cast<std::int64_t>(s.start)).value(static_cast<std::int64_t>(s.end));
  w.endArray();
}

}  // namespace

// Scans the text once and writes three arrays under "entities": urls, hashtags and user_mentions,
// each entry with its indices.
void Store::writeEntities(JsonWriter& w, const std::string& text) const {
  const Entities found = scanEntities(text);
  // Cuts an entity's bytes out of the text, dropping its first skip bytes. Hashtags and mentions
  // pass 1, so "#tea" yields "tea".
  auto bytesOf = [&](const EntitySpan& s, std::size_t skip) {
    return text.substr(s.byteStart + skip, s.byteEnd - s.byteStart - skip);
  };
  w.key("entities").beginObject();
  w.key("urls").beginArray();
  for (const auto& s : found.urls) {
    const std::string url = bytesOf(s, 0);
    std::string display = url.substr(url.find("//") + 2);
    w.beginObject()
        .member("url", url)
        .member("expanded_url", url)
        .member("display_url", display)
        .key("indices");
    writeIndices(w, s);
    w.endObject();
  }
  w.endArray();
  w.key("hashtags").beginArray();
  for (const auto& s : found.tags) {
    w.beginObject().member("text", bytesOf(s, 1)).key("indices");
    writeIndices(w, s);
    w.endObject();
  }
  w.endArray();
  w.key("user_mentions").beginArray();
  for (const auto& s : found.mentions) {
    const User* known = userNamed(bytesOf(s, 1));
    if (known == nullptr) continue;  // only existing users are mentions
    const User& u = *known;
    w.beginObject()
        .member("screen_name", u.screenName)
        .member("name", u.name)
        .member("id", u.id)
        .member("id_str", std::to_string(u.id))
        .key("indices");
    writeIndices(w, s);
    w.endObject();
  }
  w.endArray();
  w.endObject();
}

// Resolves the viewer id in the options to a user. No viewer and an unknown id both give nullptr,
// and the writers then report favorited, retweeted and following as false.
const User* Store::viewerOf(const RenderOptions& o) const {
  if (!o.viewer) return nullptr;
  const auto it = users_.find(*o.viewer);
  return it == users_.end() ? nullptr : &it->second;
}

void Store::writeTweet(JsonWriter& w, const Tweet& t, const RenderOptions& o) const {
  // Any shape other than Design goes to writeNetworkTweet, so the rest of this body writes only
  // the design's fields.
  if (o.shape != BodyShape::Design) return writeNetworkTweet(w, t, o);
  const auto userIt = users_.find(t.userId);
  const User* author = userIt == users_.end() ? nullptr : &userIt->second;
  const User* viewer = viewerOf(o);
  // Writes a numeric id with its "_str" twin, or both as null when the id is 0 or below. For
  // example, a status that is no reply gets null in_reply_to_status_id and
  // in_reply_to_status_id_str.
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
  // favorited and retweeted depend on the viewer. retweeted and retweet_count look at the original
  // when this status is itself a retweet, so a retweet of status 7 reports the count of 7.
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
  // Only a place the store knows is written; an empty or unknown placeId gives place null.
  const Place* place = t.placeId.empty() ? nullptr : placeById(t.placeId);
  if (place != nullptr) {
    w.key("place").beginObject();
    w.member("id", place->id).member("name", place->name).member("full_name", place->fullName);
    w.member("country", place->country).member("country_code", place->countryCode);
    w.member("place_type", place->placeType);
    w.member("url", o.baseUrl + "/1/geo/id/" + place->id + ".json");
    w.key("bounding_box").beginObject().member("type", "Polygon").key("coordinates").beginArray();
    w.beginArray();
    // The bounding box is one ring of four [longitude, latitude] corners: south-west, south-east,
    // north-east, north-west.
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
  // The user is left out when omitUser is set, as for the status inside a user, or when the author
  // is not in users_. trimUser keeps only the two ids.
  if (author != nullptr && !o.omitUser) {
    w.key("user");
    if (o.trimUser) {
      w.beginObject().member("id", author->id).member("id_str", std::to_string(author->id));
      w.endObject();
    } else {
      writeUser(w, *author, o, false);
    }
  }
  // A retweet embeds its original rendered with the same options; an original that is not stored
  // is simply not written.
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

// Counts for a sandbox account come from its live favorites and following sets. For any other
// user, favourites stay 0 and friends is the fixed friendsBase.
void Store::writeUser(JsonWriter& w, const User& u, const RenderOptions& o, bool withStatus) const {
  if (o.shape != BodyShape::Design) return writeNetworkUser(w, u, o, withStatus);
  const User* viewer = viewerOf(o);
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
  // Both image URLs are the base URL plus the same avatar path, so the base URL alone decides the
  // scheme.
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
  // withStatus adds the user's latest status under "status".
  if (withStatus) writeLatestStatus(w, u, o);
  w.endObject();
}

// When the user has no status nothing is written, so the "status" key is absent rather than null.
void Store::writeLatestStatus(JsonWriter& w, const User& u, const RenderOptions& o) const {
  const Tweet* latest = latestBy(u.id);
  if (latest == nullptr) return;
  RenderOptions inner = o;
  inner.omitUser = true;  // the status inside a user carries no user
  w.key("status");
  writeTweet(w, *latest, inner);
}

}  // namespace sandbox
