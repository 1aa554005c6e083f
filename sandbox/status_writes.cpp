// Posting a status (a reply, with a place) and retweeting one.
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "Twitter_Common.h"
#include "json_writer.h"
#include "routes.h"
#include "text.h"

namespace sandbox {

namespace {

// Source HTML stamped on every status that is posted or repeated through these routes.
constexpr const char* kClientSource =
    "<a href=\"https://example.org/quillory\" rel=\"nofollow\">Quillory</a>";

// Coordinates given as "lat" and "long", when both are numbers on the globe.
void readCoordinates(const Call& call, Tweet& t) {
  // A missing field reads as empty, and if either one is empty the status gets no coordinates.
  const std::string lat = call.field("lat").value_or("");
  const std::string lon = call.field("long").value_or("");
  if (lat.empty() || lon.empty()) return;
  char* endLat = nullptr;
  char* endLon = nullptr;
  const double la = std::strtod(lat.c_str(), &endLat);
  const double lo = std::strtod(lon.c_str(), &endLon);
  // strtod must consume the whole field, so "12.5abc" is dropped; NaN and infinities fail
  // isfinite; the bounds are inclusive, so 90 and -180 pass.
  if (*endLat == '\0' && *endLon == '\0' && std::isfinite(la) && std::isfinite(lo) && la >= -90 &&
      la <= 90 && lo >= -180 && lo <= 180) {
    t.hasCoordinates = true;
    t.lat = la;
    t.lon = lo;
  }
}

void update(Call& call) {
  Store& store = call.svc.store;
  const auto status = call.field("status");
  // The checks run in order (missing, bad UTF-8, whitespace only, too long, duplicate), and the
  // first one that fails gives the answer.
  if (!status) return call.error(403, "Missing required parameter: status.");
  if (!isValidUtf8(*status)) return call.error(403, "Status is not valid UTF-8.");
  const std::string& text = *status;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    return call.error(403, "Status is empty.");
  }
  const Layout& layout = call.svc.layout;
  // Length counts UTF-16 units, so a character outside the Basic Multilingual Plane, such as an
  // emoji, costs two against textLimit.
  if (quillory::Utf16Length(text) > static_cast<std::size_t>(layout.textLimit)) {
    call.refuse(Refusal::OverTextLimit);
    return;
  }
  const std::time_t now = std::time(nullptr);
  // With a positive duplicateWindow, any status by this account with the same text made within
  // that many seconds counts; otherwise only the account's latest status is compared.
  const Tweet* same = layout.duplicateWindow > 0
                          ? store.sameTextSince(call.me->id, text, now - layout.duplicateWindow)
                          : store.latestBy(call.me->id);
  // A duplicate stops the post only when refuse returns true; otherwise the same text is posted
  // again.
  if (same != nullptr && same->text == text && call.refuse(Refusal::DuplicateStatus)) return;
  Tweet t;
  t.userId = call.me->id;
  t.created = now;
  t.text = text;
  t.source = kClientSource;
  // An unknown or non-numeric in_reply_to_status_id is ignored, and the status goes out as a plain
  // post rather than failing.
  if (const auto reply = parseInt64(call.field("in_reply_to_status_id").value_or(""))) {
    if (const Tweet* original = store.tweetById(*reply)) {
      t.replyToStatus = original->id;
      t.replyToUser = original->userId;
      if (const User* author = store.userById(original->userId)) {
        t.replyToScreenName = author->screenName;
      }
    }
  }
  readCoordinates(call, t);
  const std::string place = call.field("place_id").value_or("");
  // An unknown place_id is dropped without an error.
  if (!place.empty() && store.placeById(place)) t.placeId = place;
  const Tweet& added = store.addTweet(std::move(t));
  call.sendTweet(added, call.render(call.flag("trim_user")));
}

void retweet(Call& call) {
  Store& store = call.svc.store;
  const auto id = parseInt64(call.match(1));
  const Tweet* t = id ? store.tweetById(*id) : nullptr;
  // Repeating a repeat acts on the status it repeated.
  if (t != nullptr && t->retweetOf != 0) t = store.tweetById(t->retweetOf);
  if (t == nullptr) {
    call.refuse(Refusal::StatusNotFound);
    return;
  }
  // Looked up before the refusal checks so the second-repeat check and the answer below can both
  // use it.
  const Tweet* earlier = store.retweetBy(call.me->id, t->id);
  if (t->userId == call.me->id && call.refuse(Refusal::RepeatOwn)) return;
  if (earlier != nullptr && call.refuse(Refusal::RepeatAgain)) return;
  // Some servers answer with the status repeated, not with the repeat.
  const bool answerOriginal = call.svc.layout.retweetAnswersOriginal;
  // When refuse lets a second repeat through, no new repeat is made; the earlier repeat or the
  // original is sent instead.
  if (earlier != nullptr) return call.sendTweet(answerOriginal ? *t : *earlier);
  const User* author = store.userById(t->userId);
  Tweet rt;
  rt.userId = call.me->id;
  rt.created = std::time(nullptr);
  rt.text = call.svc.layout.repeatText(author ? author->screenName : "unknown", t->text);
  rt.retweetOf = t->id;
  rt.source = kClientSource;
  const Tweet& added = store.addTweet(std::move(rt));
  // Per layout, the answer is either the original, found again through the new repeat's retweetOf,
  // or the new repeat itself.
  call.sendTweet(answerOriginal ? *store.tweetById(added.retweetOf) : added);
}

// Deletes one of the account's statuses; answers with it as it was.
void destroy(Call& call, std::optional<std::int64_t> id) {
  Store& store = call.svc.store;
  const Tweet* t = id ? store.tweetById(*id) : nullptr;
  if (t == nullptr) {
    call.refuse(Refusal::StatusNotFound);
    return;
  }
  if (t->userId != call.me->id) {
    call.refuse(Refusal::DeleteOthers);
    return;
  }
  JsonWriter w;
  // The status is rendered before removeTweet because removal erases the map entry t points to.
  store.writeTweet(w, *t, call.render());
  store.removeTweet(t->id);
  sendJson(call.res, 200, w.take());
}

}  // namespace

void registerStatusWrites(Routes& routes) {
  routes.post("statuses/update\\.json", Access::Write, update);
  routes.post(R"(statuses/retweet/(\d+)\.json)", Access::Write, retweet);
  // A status can be deleted through either of two routes, with the id in the path or in an "id"
  // field; a missing or non-numeric id reaches destroy as nullopt and is refused as not found.
  routes.post(R"(statuses/destroy/(\d+)\.json)", Access::Write,
              [](Call& call) { destroy(call, parseInt64(call.match(1))); });
  routes.post(R"(statuses/destroy\.json)", Access::Write,
              [](Call& call) { destroy(call, parseInt64(call.field("id").value_or(""))); });
}

}  // namespace sandbox
