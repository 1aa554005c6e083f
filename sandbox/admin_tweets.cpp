// The admin resource's activity: tweets made on demand or at a rate, a changed picture.
#include <cstdlib>

#include "Twitter_Common.h"
#include "avatars.h"
#include "json_writer.h"
#include "routes.h"
#include "text.h"

namespace sandbox {

namespace {

// Makes `count` tweets in one go and answers with how many were made and the store's tweet total.
// An empty or absent count means one; an unparseable count, or one outside 1 to 10000, is refused
// before any lookup.
void makeTweets(Call& call) {
  Service& svc = call.svc;
  const std::string countText = call.field("count").value_or("");
  const auto count = countText.empty() ? std::optional<std::int64_t>(1) : parseInt64(countText);
  if (!count || *count < 1 || *count > 10000) return call.error(400, "count must be 1 to 10000");
  std::int64_t forUser = 0;
  // A value that parses as an integer is looked up only as an id, anything else as a screen name;
  // the lock covers just this lookup, and forUser stays 0 when no user is named.
  if (const std::string user = call.field("user").value_or(""); !user.empty()) {
    auto lock = svc.store.lock();
    const auto id = parseInt64(user);
    const User* u = id ? svc.store.userById(*id) : svc.store.userByScreenName(user);
    if (u == nullptr || !u->isAccount) return call.error(404, "no such account");
    forUser = u->id;
  }
  std::int64_t authorId = 0;
  // Looked up by screen name only, and the user found must not be an account, so account names are
  // refused here; authorId stays 0 when none is named.
  if (const std::string author = call.field("author").value_or(""); !author.empty()) {
    auto lock = svc.store.lock();
    const User* u = svc.store.userByScreenName(author);
    if (u == nullptr || u->isAccount) return call.error(404, "no such author");
    authorId = u->id;
  }
  const std::string text = call.field("text").value_or("");
  const int limit = svc.layout.textLimit;
  // The limit counts UTF-16 code units, so an emoji outside the BMP uses two; an empty text passes
  // both checks.
  if (!isValidUtf8(text) || quillory::Utf16Length(text) > static_cast<std::size_t>(limit)) {
    return call.error(400,
                      "text must be UTF-8 of at most " + std::to_string(limit) + " characters");
  }
  const int made = svc.makeTweets(static_cast<int>(*count), forUser, authorId, text);
  // The lock is taken again after the tweets are made, so the total is read under it.
  auto lock = svc.store.lock();
  JsonWriter w;
  w.beginObject()
      .member("made", made)
      .member("total", static_cast<std::int64_t>(svc.store.tweetCount()));
  w.endObject();
  sendJson(call.res, 200, w.take());
}

void setActivity(Call& call) {
  const std::string rate = call.field("tweets_per_minute").value_or("");
  char* end = nullptr;
  const double r = std::strtod(rate.c_str(), &end);
  // strtod on an empty string stops at its start with *end at '\0' and yields 0, so emptiness is
  // tested apart; trailing text fails the *end test, and the negated range test also refuses NaN,
  // since comparisons with NaN are false.
  if (rate.empty() || *end != '\0' || !(r >= 0 && r <= 6000)) {
    return call.error(400, "tweets_per_minute must be 0 to 6000");
  }
  call.svc.setTweetsPerMinute(r);
  JsonWriter w;
  w.beginObject().member("tweets_per_minute", r).endObject();
  sendJson(call.res, 200, w.take());
}

// A user changes the profile picture: a new picture at a new address.
void changePicture(Call& call) {
  Service& svc = call.svc;
  const std::string name = call.field("screen_name").value_or("");
  auto lock = svc.store.lock();
  User* user = svc.store.userByScreenName(name);
  if (user == nullptr) return call.error(404, "No such user");
  // The random token makes both the address and the hashed pattern new each time, even for the
  // same name.
  const std::string seed = name + "-" + randomToken(8);
  user->avatarPath = "/avatars/" + seed + ".png";
  svc.pictures[user->avatarPath] = {"image/png",
                                    encodePng(kAvatarSize, kAvatarSize, avatarPixels(seed))};
  JsonWriter w;
  w.beginObject().member("profile_image_url", svc.baseUrl + user->avatarPath).endObject();
  sendJson(call.res, 200, w.take());
}

}  // namespace

void registerAdminTweets(Routes& routes) {
  routes.admin("POST", "/admin/tweets", makeTweets);
  routes.admin("POST", "/admin/activity", setActivity);
  routes.admin("POST", "/admin/picture", changePicture);
}

}  // namespace sandbox
