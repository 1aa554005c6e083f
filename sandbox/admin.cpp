// The admin resource: faults, activity and resets, reachable only with the admin token.
#include <openssl/crypto.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "Twitter_Common.h"
#include "avatars.h"
#include "json_writer.h"
#include "server.h"
#include "text.h"

namespace sandbox {

namespace {

// Takes the token from X-Admin-Token, or failing that from a Bearer Authorization header with its
// 7-character prefix cut off; the lengths must match before CRYPTO_memcmp compares the bytes in
// time independent of where they differ.
bool authorized(const Service& svc, const httplib::Request& req) {
  std::string given = req.get_header_value("X-Admin-Token");
  const std::string auth = req.get_header_value("Authorization");
  if (given.empty() && auth.rfind("Bearer ", 0) == 0) given = auth.substr(7);
  const std::string& token = svc.options.adminToken;
  return given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

// Writes every field of a fault whatever its kind; largeBytes is widened to a 64-bit integer for
// the writer.
void writeFault(JsonWriter& w, const Fault& f) {
  w.beginObject()
      .member("id", f.id)
      .member("kind", faultKindName(f.kind))
      .member("status", f.status)
      .member("remaining", f.remaining)
      .member("path", f.path)
      .member("delay_ms", f.delayMs)
      .member("stall_ms", f.stallMs)
      .member("bytes", static_cast<std::int64_t>(f.largeBytes))
      .member("rate", f.trickleRate)
      .member("trickle_ms", f.trickleMs)
      .endObject();
}

}  // namespace

// Every admin route goes through guarded, so the token is checked before any handler runs; the
// handlers capture a pointer to the service, which must outlive the server.
void registerAdminEndpoints(Service& service, httplib::Server& server) {
  Service* svc = &service;
  using Handler = std::function<void(const httplib::Request&, httplib::Response&, const PostBody&)>;
  auto guarded = [svc](Handler h) {
    return [svc, h](const httplib::Request& req, httplib::Response& res, const PostBody& body) {
      if (!authorized(*svc, req)) {
        sendError(res, 403, "The admin resource needs the admin token.", req);
        return;
      }
      h(req, res, body);
    };
  };
  // GET and DELETE handlers receive no form body, so these adapters pass an empty PostBody to the
  // shared handler signature.
  auto get = [&](const std::string& pattern, Handler h) {
    server.Get(pattern,
               [g = guarded(std::move(h))](const httplib::Request& req, httplib::Response& res) {
                 g(req, res, PostBody{});
               });
  };
  auto post = [&](const std::string& pattern, Handler h) {
    postRoute(server, pattern, guarded(std::move(h)));
  };
  // A body field wins over a query parameter of the same name; when neither exists the result is
  // empty, which the handlers treat as not given.
  auto value = [](const httplib::Request& req, const PostBody& body, const char* name) {
    if (auto v = findValue(body.fields, name)) return *v;
    return req.get_param_value(name);
  };

  post("/admin/faults",
       [svc](const httplib::Request& req, httplib::Response& res, const PostBody& body) {
         // The fault description is the form body, or the query when the body is empty.
         const std::string spec = body.raw.empty() ? rawQuery(req) : body.raw;
         try {
           // parseFault reports a bad description by throwing invalid_argument, whose message
           // becomes the 400 text.
           const int id = svc->faults.add(parseFault(spec));
           JsonWriter w;
           w.beginObject().member("id", id).endObject();
           sendJson(res, 200, w.take());
         } catch (const std::invalid_argument& e) {
           sendError(res, 400, e.what(), req);
         }
       });
  get("/admin/faults", [svc](const httplib::Request&, httplib::Response& res, const PostBody&) {
    JsonWriter w;
    w.beginArray();
    for (const auto& f : svc->faults.list()) writeFault(w, f);
    w.endArray();
    sendJson(res, 200, w.take());
  });
  auto clearFaults = [svc](const httplib::Request&, httplib::Response& res, const PostBody&) {
    svc->faults.clear();
    sendJson(res, 200, "{\"cleared\":true}");
  };
  post("/admin/faults/clear", clearFaults);
  // DELETE clears the faults the same way as POST /admin/faults/clear.
  server.Delete("/admin/faults",
                [g = guarded(clearFaults)](const httplib::Request& req, httplib::Response& res) {
                  g(req, res, PostBody{});
                });

  post("/admin/tweets", [svc, value](const httplib::Request& req, httplib::Response& res,
                                     const PostBody& body) {
    const std::string countText = value(req, body, "count");
    // No count means one tweet; a non-numeric count yields nothing and is refused below.
    const auto count = countText.empty() ? std::optional<std::int64_t>(1) : parseInt64(countText);
    if (!count || *count < 1 || *count > 10000) {
      sendError(res, 400, "count must be 1 to 10000", req);
      return;
    }
    std::int64_t forUser = 0;
    // The user must be an account, while the author below must not be one.
    if (const std::string user = value(req, body, "user"); !user.empty()) {
      // Each store lock lives only in its block, so none is held while makeTweets runs.
      auto lock = svc->store.lock();
      const auto id = parseInt64(user);
      // A numeric text is looked up only by id, so a screen name made only of digits cannot be
      // named here.
      const User* u = id ? svc->store.userById(*id) : svc->store.userByScreenName(user);
      if (u == nullptr || !u->isAccount) {
        sendError(res, 404, "no such account", req);
        return;
      }
      forUser = u->id;
    }
    // forUser and authorId stay 0 when their parameter is absent.
    std::int64_t authorId = 0;
    if (const std::string author = value(req, body, "author"); !author.empty()) {
      auto lock = svc->store.lock();
      const User* u = svc->store.userByScreenName(author);
      if (u == nullptr || u->isAccount) {
        sendError(res, 404, "no such author", req);
        return;
      }
      authorId = u->id;
    }
    const std::string text = value(req, body, "text");
    // Length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane
    // counts as 2; empty text passes.
    if (!isValidUtf8(text) || quillory::Utf16Length(text) > 140) {
      sendError(res, 400, "text must be UTF-8 of at most 140 characters", req);
      return;
    }
    // The reply reports makeTweets' result as made, beside the store's total afterwards.
    const int made = svc->makeTweets(static_cast<int>(*count), forUser, authorId, text);
    // The total is read under the store lock after the tweets are made.
    auto lock = svc->store.lock();
    JsonWriter w;
    w.beginObject()
        .member("made", made)
        .member("total", static_cast<std::int64_t>(svc->store.tweetCount()));
    w.endObject();
    sendJson(res, 200, w.take());
  });

  post("/admin/activity",
       [svc, value](const httplib::Request& req, httplib::Response& res, const PostBody& body) {
         const std::string rate = value(req, body, "tweets_per_minute");
         char* end = nullptr;
         const double r = std::strtod(rate.c_str(), &end);
         // The end pointer rejects trailing characters such as "5x", and the negated range test
         // also rejects NaN, since every comparison with NaN is false.
         if (rate.empty() || *end != '\0' || !(r >= 0 && r <= 6000)) {
           sendError(res, 400, "tweets_per_minute must be 0 to 6000", req);
           return;
         }
         // At the 6000 maximum the activity thread's period is 10 milliseconds.
         svc->setTweetsPerMinute(r);
         JsonWriter w;
         w.beginObject().member("tweets_per_minute", r).endObject();
         sendJson(res, 200, w.take());
       });

  post("/admin/config",
       [svc, value](const httplib::Request& req, httplib::Response& res, const PostBody& body) {
         const std::string legacy = value(req, body, "legacy_oauth");
         // Values other than 1, true, 0 or false leave legacyOAuth unchanged.
         if (legacy == "1" || legacy == "true") svc->legacyOAuth = true;
         if (legacy == "0" || legacy == "false") svc->legacyOAuth = false;
         // Settings apply in order, so a 400 for a bad hourly_limit still keeps a legacy_oauth
         // change, and one for rate_window keeps both earlier changes.
         if (const std::string limit = value(req, body, "hourly_limit"); !limit.empty()) {
           const auto n = parseInt64(limit);
           if (!n || *n < 0 || *n > 1000000) {
             sendError(res, 400, "hourly_limit must be 0 to 1000000", req);
             return;
           }
           svc->hourlyLimit = static_cast<int>(*n);
         }
         if (const std::string window = value(req, body, "rate_window"); !window.empty()) {
           const auto n = parseInt64(window);
           if (!n || *n < 1 || *n > 86400) {
             sendError(res, 400, "rate_window must be 1 to 86400", req);
             return;
           }
           svc->rateWindow = static_cast<int>(*n);
         }
         JsonWriter w;
         // The reply echoes the current values, including ones this request did not touch.
         w.beginObject()
             .member("legacy_oauth", svc->legacyOAuth.load())
             .member("hourly_limit", svc->hourlyLimit.load())
             .member("rate_window", svc->rateWindow.load())
             .endObject();
         sendJson(res, 200, w.take());
       });

  // Back to a quiet service: no faults, fresh rate allowances and nonce memory, the start's
  // sign-in rules. Tweets, tokens and follows stay.
  post("/admin/reset", [svc](const httplib::Request&, httplib::Response& res, const PostBody&) {
    svc->faults.clear();
    {
      // Buckets and received counts are cleared together under rateMutex, so /admin/state never
      // lists one without the other.
      std::lock_guard lock(svc->rateMutex);
      svc->rateBuckets.clear();
      svc->received.clear();
    }
    svc->verifier.forgetNonces();
    // The three settings go back to the values the service started with.
    svc->legacyOAuth = svc->options.legacyOAuth;
    svc->hourlyLimit = svc->options.hourlyLimit;
    svc->rateWindow = svc->options.rateWindow;
    sendJson(res, 200, "{\"reset\":true}");
  });

  // A user changes the profile picture: a new picture at a new address.
  post("/admin/picture",
       [svc, value](const httplib::Request& req, httplib::Response& res, const PostBody& body) {
         const std::string name = value(req, body, "screen_name");
         // The store lock covers the lookup and both updates, so the user's path and the stored
         // picture change together.
         auto lock = svc->store.lock();
         User* user = svc->store.userByScreenName(name);
         if (user == nullptr) {
           sendError(res, 404, "No such user", req);
           return;
         }
         // The random token gives a fresh seed, and so new pixels and a new path each time.
         const std::string seed = name + "-" + randomToken(8);
         user->avatarPath = "/avatars/" + seed + ".png";
         svc->pictures[user->avatarPath] = {
             "image/png", encodePng(kAvatarSize, kAvatarSize, avatarPixels(seed))};
         JsonWriter w;
         w.beginObject().member("profile_image_url", svc->baseUrl + user->avatarPath).endObject();
         sendJson(res, 200, w.take());
       });

  get("/admin/state", [svc](const httplib::Request&, httplib::Response& res, const PostBody&) {
    // The store lock is taken before rateMutex below; the whole snapshot is built under it.
    auto lock = svc->store.lock();
    JsonWriter w;
    w.beginObject()
        .member("tweets", static_cast<std::int64_t>(svc->store.tweetCount()))
        .member("legacy_oauth", svc->legacyOAuth.load())
        .member("hourly_limit", svc->hourlyLimit.load())
        .member("tweets_per_minute", svc->tweetsPerMinute())
        .member("rate_window", svc->rateWindow.load())
        .key("faults")
        .beginArray();
    for (const auto& f : svc->faults.list()) writeFault(w, f);
    w.endArray();
    // Per caller: requests received (refused ones too) and the allowance's state.
    w.key("callers").beginArray();
    {
      std::lock_guard rateLock(svc->rateMutex);
      // Callers come from received, so one refused before any allowance was counted has no bucket
      // and reports used 0 and reset 0.
      for (const auto& [caller, count] : svc->received) {
        const auto bucket = svc->rateBuckets.find(caller);
        const bool counted = bucket != svc->rateBuckets.end();
        w.beginObject()
            .member("caller", caller)
            .member("received", count)
            .member("used", counted ? bucket->second.used : 0)
            .member("reset", counted ? static_cast<std::int64_t>(bucket->second.windowStart +
                                                                 svc->rateWindow)
                                     : std::int64_t{0})
            .endObject();
      }
    }
    w.endArray().endObject();
    sendJson(res, 200, w.take());
  });
}

}  // namespace sandbox
