// The REST resources under "/1/": timelines, users, rate limit, friends, and the writes.
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "Twitter_Common.h"
#include "json_writer.h"
#include "server.h"
#include "text.h"

namespace sandbox {

namespace {

using Lock = std::unique_lock<std::mutex>;

// Checks the signature when one is sent or needed; answers 401 and returns false when that
// fails. Expects the store's lock to be held.
bool authenticate(Service& svc, const httplib::Request& req, httplib::Response& res,
                  const std::string& rawBody, bool required, std::optional<std::int64_t>& viewer) {
  // viewer is cleared first, so a refusal or an unsigned call never leaves an earlier user in it.
  viewer.reset();
  const bool sent = req.has_header("Authorization");
  // An unsigned call to a route that does not need a signature passes as anonymous. A signature
  // that is sent is always checked, even on such routes.
  if (!sent && !required) return true;
  // The token is always required here. The lookup maps an access token to its secret in the store,
  // and a token the store lacks gives nullopt.
  const OAuthCheck check = svc.verifier.verify(
      signedRequestOf(svc, req, rawBody),
      [&svc](const std::string& token) -> std::optional<std::string> {
        auto it = svc.store.accessTokens.find(token);
        if (it == svc.store.accessTokens.end()) return std::nullopt;
        return it->second.secret;
      },
      true, std::time(nullptr));
  // A failed check answers through refuseSignature with the verifier's reason, and the caller's
  // handler stops.
  if (!check.ok) {
    refuseSignature(res, req, check.reason);
    return false;
  }
  // The accepted token's record in accessTokens names the signed-in user.
  viewer = svc.store.accessTokens[check.token].userId;
  return true;
}

// Counts a read against the caller's hourly allowance; answers 400 when it is spent.
bool countRead(Service& svc, const httplib::Request& req, httplib::Response& res) {
  // countRequest fills b with the caller's bucket. The three headers are set whether or not the
  // call is allowed.
  Service::RateBucket b;
  const int limit = svc.hourlyLimit;
  const bool allowed = svc.countRequest(callerOf(req), std::time(nullptr), b);
  res.set_header("X-RateLimit-Limit", std::to_string(limit));
  // Remaining never drops below zero: with limit 150 and 152 used it shows 0. Reset is the window
  // start plus rateWindow.
  res.set_header("X-RateLimit-Remaining", std::to_string(std::max(0, limit - b.used)));
  res.set_header("X-RateLimit-Reset", std::to_string(b.windowStart + svc.rateWindow));
  // A spent allowance is answered with 400 and the per-hour message.
  if (!allowed) {
    sendError(res, 400,
              "Rate limit exceeded. Clients may not make more than " + std::to_string(limit) +
                  " requests per hour.",
              req);
  }
  return allowed;
}

// A missing or unparsable parameter gives the fallback, so count=abc behaves like no count at all.
std::int64_t intParam(const httplib::Request& req, const char* name, std::int64_t fallback = 0) {
  if (!req.has_param(name)) return fallback;
  return parseInt64(req.get_param_value(name)).value_or(fallback);
}

// A POST field, from the form body or (as some clients send them) from the query.
std::optional<std::string> field(const PostBody& body, const httplib::Request& req,
                                 const char* name) {
  // The form body wins over the query when both carry the field.
  if (auto v = findValue(body.fields, name)) return v;
  if (req.has_param(name)) return req.get_param_value(name);
  return std::nullopt;
}

bool fieldFlag(const PostBody& body, const httplib::Request& req, const char* name) {
  const std::string v = field(body, req, name).value_or("");
  // Only "true", "t" and "1" count as set; any other value, or none, is false.
  return v == "true" || v == "t" || v == "1";
}

RenderOptions renderOptions(const Service& svc, std::optional<std::int64_t> viewer, bool trimUser,
                            bool includeEntities) {
  RenderOptions o;
  o.baseUrl = svc.baseUrl;
  o.viewer = viewer;
  o.trimUser = trimUser;
  o.includeEntities = includeEntities;
  return o;
}

void sendTweet(Service& svc, httplib::Response& res, const Tweet& t, const RenderOptions& o) {
  JsonWriter w;
  svc.store.writeTweet(w, t, o);
  sendJson(res, 200, w.take());
}

// Always passes withStatus, so a user answer carries that user's latest status.
void sendUser(Service& svc, httplib::Response& res, const User& u, const RenderOptions& o) {
  JsonWriter w;
  svc.store.writeUser(w, u, o, true);
  sendJson(res, 200, w.take());
}

// The user named by user_id or screen_name (query or form), or nullptr.
User* namedUser(Service& svc, std::optional<std::string> userId,
                std::optional<std::string> screenName) {
  // user_id takes precedence when non-empty, and an unparsable user_id gives nullptr without
  // falling back to screen_name.
  if (userId && !userId->empty()) {
    const auto id = parseInt64(*userId);
    return id ? svc.store.userById(*id) : nullptr;
  }
  if (screenName && !screenName->empty()) return svc.store.userByScreenName(*screenName);
  return nullptr;
}

std::optional<std::string> queryParam(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

// Decodes with OpenSSL's streaming decoder into a buffer of three bytes per four characters plus
// slack. A decode error gives nullopt, and the result is cut to the bytes written by update and
// final together.
std::optional<std::string> decodeBase64(const std::string& text) {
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
  if (ok < 0 || fin < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

// Recognises PNG, JPEG and GIF by their leading signature bytes and returns the file extension, or
// nullptr for anything else.
const char* pictureType(const std::string& bytes) {
  if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return "png";
  if (bytes.size() > 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return "jpg";
  if (bytes.rfind("GIF87a", 0) == 0 || bytes.rfind("GIF89a", 0) == 0) return "gif";
  return nullptr;
}

// signedOnly timelines need a signature; the others also serve anonymous callers.
struct TimelineName {
  const char* name;
  TimelineKind kind;
  bool signedOnly;
};
constexpr TimelineName kTimelines[] = {
    {"public_timeline", TimelineKind::Public, false},
    {"user_timeline", TimelineKind::User, false},
    {"following_timeline", TimelineKind::Following, false},
    {"home_timeline", TimelineKind::Home, true},
    {"friends_timeline", TimelineKind::Friends, true},
    {"mentions", TimelineKind::Mentions, true},
    {"retweeted_by_me", TimelineKind::RetweetedByMe, true},
    {"retweeted_to_me", TimelineKind::RetweetedToMe, true},
    {"retweets_of_me", TimelineKind::RetweetsOfMe, true},
};

}  // namespace

void registerRestEndpoints(Service& service, httplib::Server& server) {
  Service* svc = &service;

  // --- the nine timelines ---
  server.Get(
      R"(/1/statuses/([a-z_]+)\.json)", [svc](const httplib::Request& req, httplib::Response& res) {
        // The name in the path picks a timeline, and a name missing from kTimelines is answered
        // with 404 before any lock or authentication.
        const std::string name = req.matches[1].str();
        const auto* tl = std::find_if(std::begin(kTimelines), std::end(kTimelines),
                                      [&](const TimelineName& t) { return name == t.name; });
        if (tl == std::end(kTimelines)) {
          sendError(res, 404, "Sorry, that page does not exist", req);
          return;
        }
        // The store's lock is held for the whole handler, across authentication, rate counting and
        // rendering.
        Lock lock = svc->store.lock();
        std::optional<std::int64_t> viewer;
        // Timelines are GET requests without a body, so the signature is checked over an empty raw
        // body.
        if (!authenticate(*svc, req, res, std::string(), tl->signedOnly, viewer)) return;
        // Rate counting comes after authentication, so a refused signature does not use up the
        // allowance.
        if (!countRead(*svc, req, res)) return;

        TimelineQuery q;
        q.kind = tl->kind;
        q.sinceId = intParam(req, "since_id");
        q.maxId = intParam(req, "max_id");
        // count is clamped to 1..200 and page to 1..100000, so count=0 becomes 1 and count=500
        // becomes 200.
        q.count = static_cast<int>(std::clamp<std::int64_t>(intParam(req, "count", 20), 1, 200));
        q.page = static_cast<int>(std::clamp<std::int64_t>(intParam(req, "page", 1), 1, 100000));
        q.includeRetweets = flagValue(req, "include_rts");
        // User and following timelines need a target: a named user, else the signed-in viewer,
        // else 401. Other timelines take the viewer as target when there is one.
        if (tl->kind == TimelineKind::User || tl->kind == TimelineKind::Following) {
          // A parameter that is present but empty does not count as naming a user.
          const bool named = !req.get_param_value("user_id").empty() ||
                             !req.get_param_value("screen_name").empty();
          if (named) {
            const User* target =
                namedUser(*svc, queryParam(req, "user_id"), queryParam(req, "screen_name"));
            if (target == nullptr) {
              sendError(res, 404, "Not found", req);
              return;
            }
            q.target = target->id;
          } else if (viewer) {
            q.target = *viewer;
          } else {
            sendError(res, 401, "Could not authenticate you.", req,
                      "name a user with user_id or screen_name, or sign the request");
            return;
          }
        } else if (viewer) {
          q.target = *viewer;
        }

        const auto o = renderOptions(*svc, viewer, flagValue(req, "trim_user"),
                                     flagValue(req, "include_entities"));
        JsonWriter w;
        w.beginArray();
        // Every status is written with the same options; an empty timeline gives an empty array.
        for (const Tweet* t : svc->store.timeline(q)) svc->store.writeTweet(w, *t, o);
        w.endArray();
        sendJson(res, 200, w.take());
      });

  server.Get(R"(/1/statuses/show/(\d+)\.json)",
             [svc](const httplib::Request& req, httplib::Response& res) {
               Lock lock = svc->store.lock();
               std::optional<std::int64_t> viewer;
               if (!authenticate(*svc, req, res, std::string(), false, viewer)) return;
               if (!countRead(*svc, req, res)) return;
               // An id that parseInt64 rejects is treated like an unknown one and answered with
               // 404.
               const auto id = parseInt64(req.matches[1].str());
               const Tweet* t = id ? svc->store.tweetById(*id) : nullptr;
               if (t == nullptr) {
                 sendError(res, 404, "No status found with that ID.", req);
                 return;
               }
               sendTweet(*svc, res, *t,
                         renderOptions(*svc, viewer, flagValue(req, "trim_user"),
                                       flagValue(req, "include_entities")));
             });

  server.Get("/1/users/show.json", [svc](const httplib::Request& req, httplib::Response& res) {
    Lock lock = svc->store.lock();
    std::optional<std::int64_t> viewer;
    if (!authenticate(*svc, req, res, std::string(), false, viewer)) return;
    if (!countRead(*svc, req, res)) return;
    const auto userId = queryParam(req, "user_id");
    const auto screenName = queryParam(req, "screen_name");
    // Both parameters absent or empty is 400, while a named but unknown user is 404.
    if (userId.value_or("").empty() && screenName.value_or("").empty()) {
      sendError(res, 400, "You must specify either a user_id or a screen_name.", req);
      return;
    }
    const User* u = namedUser(*svc, userId, screenName);
    if (u == nullptr) {
      sendError(res, 404, "Not found", req);
      return;
    }
    sendUser(*svc, res, *u, renderOptions(*svc, viewer, false, flagValue(req, "include_entities")));
  });

  server.Get("/1/account/rate_limit_status.json",
             [svc](const httplib::Request& req, httplib::Response& res) {
               Lock lock = svc->store.lock();
               std::optional<std::int64_t> viewer;
               if (!authenticate(*svc, req, res, std::string(), false, viewer)) return;
               // This route reads the bucket through peekRate and never calls countRead, so asking
               // for the status does not count as a request.
               const auto b = svc->peekRate(callerOf(req), std::time(nullptr));
               const int limit = svc->hourlyLimit;
               // reset is the window start plus rateWindow, sent both as epoch seconds and as a
               // service date.
               const std::time_t reset = b.windowStart + svc->rateWindow;
               JsonWriter w;
               w.beginObject()
                   .member("remaining_hits", std::max(0, limit - b.used))
                   .member("hourly_limit", limit)
                   .member("reset_time_in_seconds", static_cast<std::int64_t>(reset))
                   .member("reset_time", serviceDate(reset))
                   .endObject();
               sendJson(res, 200, w.take());
             });

  server.Get("/1/friends/ids.json", [svc](const httplib::Request& req, httplib::Response& res) {
    Lock lock = svc->store.lock();
    std::optional<std::int64_t> viewer;
    if (!authenticate(*svc, req, res, std::string(), false, viewer)) return;
    if (!countRead(*svc, req, res)) return;
    const auto userId = queryParam(req, "user_id");
    const auto screenName = queryParam(req, "screen_name");
    const User* u = nullptr;
    // The same target rule as the user timeline: a named user, else the viewer, else 401.
    if (!userId.value_or("").empty() || !screenName.value_or("").empty()) {
      u = namedUser(*svc, userId, screenName);
      if (u == nullptr) {
        sendError(res, 404, "Not found", req);
        return;
      }
    } else if (viewer) {
      u = svc->store.userById(*viewer);
    } else {
      sendError(res, 401, "Could not authenticate you.", req,
                "name a user with user_id or screen_name, or sign the request");
      return;
    }
    std::vector<std::int64_t> ids;
    // An account lists the ids it follows. Any other user is shown as following every author
    // except itself.
    if (u->isAccount) {
      ids.assign(u->following.begin(), u->following.end());
    } else {
      for (const User* other : svc->store.authors()) {
        if (other->id != u->id) ids.push_back(other->id);
      }
    }
    JsonWriter w;
    // With a cursor parameter the ids are wrapped in an object whose cursors are all zero, a
    // single page. Without one the bare array is sent.
    const bool cursored = req.has_param("cursor");
    if (cursored) w.beginObject().key("ids");
    w.beginArray();
    for (auto id : ids) w.value(id);
    w.endArray();
    if (cursored) {
      w.member("next_cursor", std::int64_t{0}).member("next_cursor_str", "0");
      w.member("previous_cursor", std::int64_t{0}).member("previous_cursor_str", "0");
      w.endObject();
    }
    sendJson(res, 200, w.take());
  });

  // --- writes: all signed ---
  auto signedPost = [svc, &server](const std::string& pattern, auto body) {
    postRoute(
        server, pattern,
        [svc, body](const httplib::Request& req, httplib::Response& res, const PostBody& post) {
          Lock lock = svc->store.lock();
          std::optional<std::int64_t> viewer;
          if (!authenticate(*svc, req, res, post.raw, true, viewer)) return;
          User* me = svc->store.userById(*viewer);
          if (me == nullptr) {
            sendError(res, 401, "Could not authenticate you.", req);
            return;
          }
          body(req, res, post, *me);
        });
  };

  signedPost("/1/statuses/update.json", [svc](const httplib::Request& req, httplib::Response& res,
                                              const PostBody& post, User& me) {
    // status is checked in order: present, valid UTF-8, not only whitespace, within 140 by
    // quillory::Utf16Length, and different from the author's latest text.
    const auto status = field(post, req, "status");
    if (!status) {
      sendError(res, 403, "Missing required parameter: status.", req);
      return;
    }
    if (!isValidUtf8(*status)) {
      sendError(res, 403, "Status is not valid UTF-8.", req);
      return;
    }
    std::string text = *status;
    const auto blank = text.find_first_not_of(" \t\r\n");
    if (blank == std::string::npos) {
      sendError(res, 403, "Status is empty.", req);
      return;
    }
    if (quillory::Utf16Length(text) > 140) {
      sendError(res, 403, "Status is over 140 characters.", req);
      return;
    }
    // Only the latest status is compared, so repeating an older text is allowed.
    if (const Tweet* last = svc->store.latestBy(me.id); last && last->text == text) {
      sendError(res, 403, "Status is a duplicate.", req);
      return;
    }
    Tweet t;
    t.userId = me.id;
    t.created = std::time(nullptr);
    t.text = text;
    t.source = "<a href=\"https://example.org/quillory\" rel=\"nofollow\">Quillory</a>";
    // A reply id that does not parse, or names no stored status, is ignored and the status is
    // posted as no reply.
    if (const auto reply = parseInt64(field(post, req, "in_reply_to_status_id").value_or(""))) {
      if (const Tweet* original = svc->store.tweetById(*reply)) {
        t.replyToStatus = original->id;
        t.replyToUser = original->userId;
        if (const User* author = svc->store.userById(original->userId)) {
          t.replyToScreenName = author->screenName;
        }
      }
    }
    const std::string lat = field(post, req, "lat").value_or("");
    const std::string lon = field(post, req, "long").value_or("");
    // Coordinates are kept only when both values parse fully, are finite and lie within ±90
    // latitude and ±180 longitude. Otherwise the status is posted without them and no error is
    // given.
    if (!lat.empty() && !lon.empty()) {
      char* endLat = nullptr;
      char* endLon = nullptr;
      const double la = std::strtod(lat.c_str(), &endLat);
      const double lo = std::strtod(lon.c_str(), &endLon);
      if (*endLat == '\0' && *endLon == '\0' && std::isfinite(la) && std::isfinite(lo) &&
          la >= -90 && la <= 90 && lo >= -180 && lo <= 180) {
        t.hasCoordinates = true;
        t.lat = la;
        t.lon = lo;
      }
    }
    const std::string place = field(post, req, "place_id").value_or("");
    // An unknown place_id is dropped without an error.
    if (!place.empty() && svc->store.placeById(place)) t.placeId = place;
    // The answer renders the copy that addTweet returns, because t has been moved from.
    const Tweet& added = svc->store.addTweet(std::move(t));
    sendTweet(*svc, res, added,
              renderOptions(*svc, me.id, fieldFlag(post, req, "trim_user"),
                            fieldFlag(post, req, "include_entities")));
  });

  signedPost(
      R"(/1/statuses/retweet/(\d+)\.json)",
      [svc](const httplib::Request& req, httplib::Response& res, const PostBody& post, User& me) {
        const auto id = parseInt64(req.matches[1].str());
        const Tweet* t = id ? svc->store.tweetById(*id) : nullptr;
        // Retweeting a retweet targets its original, so a new retweet always points at an
        // original.
        if (t != nullptr && t->retweetOf != 0) t = svc->store.tweetById(t->retweetOf);
        if (t == nullptr) {
          sendError(res, 404, "No status found with that ID.", req);
          return;
        }
        // Retweeting one's own status, or one already retweeted, is refused with 403.
        if (t->userId == me.id || svc->store.retweetBy(me.id, t->id) != nullptr) {
          sendError(res, 403,
                    "sharing is not permissible for this status (Share validations failed)", req);
          return;
        }
        const User* author = svc->store.userById(t->userId);
        Tweet rt;
        rt.userId = me.id;
        rt.created = std::time(nullptr);
        // The text is built as "RT @author: " plus the original text, and it is not checked
        // against the 140 limit.
        rt.text = "RT @" + (author ? author->screenName : std::string("unknown")) + ": " + t->text;
        rt.retweetOf = t->id;
        rt.source = "<a href=\"https://example.org/quillory\" rel=\"nofollow\">Quillory</a>";
        const Tweet& added = svc->store.addTweet(std::move(rt));
        sendTweet(*svc, res, added,
                  renderOptions(*svc, me.id, false, fieldFlag(post, req, "include_entities")));
      });

  auto favorite = [svc](bool create) {
    return [svc, create](const httplib::Request& req, httplib::Response& res, const PostBody& post,
                         User& me) {
      const auto id = parseInt64(req.matches[1].str());
      const Tweet* t = id ? svc->store.tweetById(*id) : nullptr;
      if (t == nullptr) {
        sendError(res, 404, "No status found with that ID.", req);
        return;
      }
      // Creating a favorite that exists is 403, but destroying one that does not exist still
      // succeeds and returns the status.
      const bool has = me.favorites.count(t->id) != 0;
      if (create && has) {
        sendError(res, 403, "You have already favorited this status.", req);
        return;
      }
      if (create) {
        me.favorites.insert(t->id);
      } else {
        me.favorites.erase(t->id);
      }
      sendTweet(*svc, res, *t,
                renderOptions(*svc, me.id, false, fieldFlag(post, req, "include_entities")));
    };
  };
  signedPost(R"(/1/favorites/create/(\d+)\.json)", favorite(true));
  signedPost(R"(/1/favorites/destroy/(\d+)\.json)", favorite(false));

  auto friendship = [svc](bool create) {
    return [svc, create](const httplib::Request& req, httplib::Response& res, const PostBody& post,
                         User& me) {
      // The target comes from user_id or screen_name in the form or the query, with user_id taking
      // precedence.
      User* target = namedUser(*svc, field(post, req, "user_id"), field(post, req, "screen_name"));
      if (target == nullptr) {
        sendError(res, 404, "Not found", req);
        return;
      }
      if (create) {
        if (target->id == me.id) {
          sendError(res, 403, "You can't follow yourself.", req);
          return;
        }
        // insert's second reports whether the id was new, so following twice is refused. Likewise
        // an erase that removes nothing refuses to unfollow someone not followed.
        if (!me.following.insert(target->id).second) {
          sendError(res, 403,
                    "Could not follow user: " + target->screenName + " is already on your list.",
                    req);
          return;
        }
      } else if (me.following.erase(target->id) == 0) {
        sendError(res, 403, "You are not friends with the specified user.", req);
        return;
      }
      sendUser(*svc, res, *target,
               renderOptions(*svc, me.id, false, fieldFlag(post, req, "include_entities")));
    };
  };
  signedPost("/1/friendships/create.json", friendship(true));
  signedPost("/1/friendships/destroy.json", friendship(false));

  signedPost(
      "/1/account/update_profile.json",
      [svc](const httplib::Request& req, httplib::Response& res, const PostBody& post, User& me) {
        struct Limit {
          const char* name;
          std::size_t max;
          std::string User::*member;
        };
        // Each entry pairs a field name with its maximum in code points and the User member it
        // sets.
        const Limit limits[] = {{"name", 20, &User::name},
                                {"url", 100, &User::url},
                                {"location", 30, &User::location},
                                {"description", 160, &User::description}};
        // Every field is validated before any is written, so one bad field leaves the whole
        // profile unchanged.
        for (const auto& l : limits) {
          const auto v = field(post, req, l.name);
          if (!v) continue;
          if (!isValidUtf8(*v) || codePointCount(*v) > l.max) {
            sendError(res, 403,
                      std::string(l.name) + " is too long (maximum is " + std::to_string(l.max) +
                          " characters)",
                      req);
            return;
          }
        }
        for (const auto& l : limits) {
          // A field sent empty clears its member; fields not sent keep their value.
          if (const auto v = field(post, req, l.name)) me.*(l.member) = *v;
        }
        sendUser(*svc, res, me,
                 renderOptions(*svc, me.id, false, fieldFlag(post, req, "include_entities")));
      });

  signedPost("/1/account/update_profile_image.json", [svc](const httplib::Request& req,
                                                           httplib::Response& res,
                                                           const PostBody& post, User& me) {
    std::string bytes;
    // An uploaded file named image wins over a form field of the same name.
    if (auto it = post.files.find("image"); it != post.files.end()) {
      bytes = it->second;
    } else if (auto v = field(post, req, "image")) {
      // A form field carries the picture Base64-encoded (or, failing that, as it is).
      bytes = decodeBase64(*v).value_or(*v);
      // If the decoded bytes are no recognised picture, the raw field text is used instead, so a
      // picture sent unencoded in a field is still accepted.
      if (pictureType(bytes) == nullptr) bytes = *v;
    }
    if (bytes.empty()) {
      sendError(res, 403, "Missing required parameter: image.", req);
      return;
    }
    // The limit is 700 KiB, 716800 bytes, checked on the bytes after decoding.
    if (bytes.size() > 700 * 1024) {
      sendError(res, 413, "Image must be less than 700kB in size.", req);
      return;
    }
    const char* type = pictureType(bytes);
    if (type == nullptr) {
      sendError(res, 400, "Image file is not a GIF, JPEG or PNG picture.", req);
      return;
    }
    // Each upload gets a new path with a random suffix, so earlier pictures stay in svc.pictures
    // under their own paths.
    const std::string path = "/avatars/" + me.screenName + "-" + randomToken(8) + "." + type;
    // The jpg extension maps to image/jpeg; png and gif use the extension itself as the subtype.
    const std::string mime = std::string("image/") + (type == std::string("jpg") ? "jpeg" : type);
    svc->pictures[path] = Picture{mime, std::move(bytes)};
    me.avatarPath = path;
    sendUser(*svc, res, me,
             renderOptions(*svc, me.id, false, fieldFlag(post, req, "include_entities")));
  });
}

}  // namespace sandbox
