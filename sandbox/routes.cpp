/*
 * Wraps every HTTP route in a preamble before its handler runs. API routes take the store's lock,
 * identify the caller by the schemes the layout accepts, count reads against the hourly allowance
 * and, for writes, resolve the writing account; page routes only take the lock, and admin routes
 * only check the admin token. `serve` maps the method to the httplib registration and gives DELETE
 * and GET handlers an empty PostBody, so every handler shares one signature. `Call` carries the
 * request, response, parsed body and resolved viewer, and its helpers read parameters and answer
 * in the layout's error format.
 */
#include "routes.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "json_writer.h"
#include "text.h"

namespace sandbox {

namespace {

// The account of an HTTP Basic header with its right password, or nullptr.
const User* basicAccount(Store& store, const std::string& header) {
  // The caller has already matched the "Basic " prefix, so six characters are skipped; a failed
  // decode leaves colon at npos and the header is refused.
  const auto decoded = decodeBase64(std::string_view(header).substr(6));
  const std::size_t colon = decoded ? decoded->find(':') : std::string::npos;
  if (colon == std::string::npos) return nullptr;
  // Only the first colon splits name from password, so "ann:a:b" gives the name ann and the
  // password a:b.
  const User* user = store.userByScreenName(decoded->substr(0, colon));
  if (user == nullptr || !user->isAccount) return nullptr;
  return sameSecret(user->password, decoded->substr(colon + 1)) ? user : nullptr;
}

// Finds who sent the request, by the means the layout accepts: an OAuth 1 signature, HTTP
// Basic or a bearer token. Answers 401 (403 for a token that may not write) and returns false
// when that fails, or when nobody signed a request that needs it. Expects the store's lock.
bool authenticate(Call& call, Access access) {
  Service& svc = call.svc;
  const Layout& layout = svc.layout;
  // Cleared first so that a refused request never leaves an earlier viewer set.
  call.viewer.reset();
  const std::string header = call.req.get_header_value("Authorization");
  auto refuse = [&](std::string_view reason) {
    refuseSignature(svc, call.res, call.req, reason);
    return false;
  };
  // Without a header an Open resource is served anonymously; every other access level is refused.
  if (header.empty()) return access == Access::Open || refuse("no Authorization header");

  if (header.rfind("Basic ", 0) == 0) {
    if (!layout.basicAuth) return refuse("HTTP Basic is not accepted here");
    const User* user = basicAccount(svc.store, header);
    if (user == nullptr) return refuse("wrong name or password");
    call.viewer = user->id;
    return true;
  }
  if (header.rfind("Bearer ", 0) == 0) {
    if (!layout.oauth2) return refuse("bearer tokens are not accepted here");
    // The token is everything after "Bearer " and must match a stored token exactly.
    const auto it = svc.store.bearerTokens.find(header.substr(7));
    if (it == svc.store.bearerTokens.end()) return refuse("unknown or replaced token");
    // Write access needs "write" anywhere in the token's scope string; this failure answers 403
    // instead of the 401 sent through refuse.
    if (access == Access::Write && it->second.scope.find("write") == std::string::npos) {
      call.error(403, "This token was given for reading only.");
      return false;
    }
    call.viewer = it->second.userId;
    return true;
  }
  if (layout.oauthRoot.empty()) return refuse("OAuth 1 is not accepted here");
  Store& store = svc.store;
  // The lookup hands the verifier a token's secret only when the access token belongs to the
  // consumer that signed, so a token used with another consumer's key fails verification.
  const OAuthCheck check = svc.verifier.verify(
      signedRequestOf(svc, call.req, call.body.raw),
      [&store](const std::string& consumer,
               const std::string& token) -> std::optional<std::string> {
        auto it = store.accessTokens.find(token);
        if (it == store.accessTokens.end() || it->second.consumerKey != consumer) {
          return std::nullopt;
        }
        return it->second.secret;
      },
      true, std::time(nullptr));
  if (!check.ok) return refuse(check.reason);
  call.viewer = store.accessTokens[check.token].userId;
  return true;
}

// Counts a read against the caller's hourly allowance; answers 400 when it is spent.
bool countRead(Service& svc, const httplib::Request& req, httplib::Response& res) {
  // b receives the caller's window after counting; the headers are set whether or not the read is
  // allowed, and with limit 150 and used 152 the remaining count shows 0.
  Service::RateBucket b;
  const int limit = svc.hourlyLimit;
  const bool allowed = svc.countRequest(callerOf(req), std::time(nullptr), b);
  res.set_header("X-RateLimit-Limit", std::to_string(limit));
  res.set_header("X-RateLimit-Remaining", std::to_string(std::max(0, limit - b.used)));
  res.set_header("X-RateLimit-Reset", std::to_string(b.windowStart + svc.rateWindow));
  if (!allowed) {
    sendError(svc.layout, res, 400,
              "Rate limit exceeded. Clients may not make more than " + std::to_string(limit) +
                  " requests per hour.",
              req);
  }
  return allowed;
}

// The token comes from X-Admin-Token, or from a bearer Authorization header when that header is
// empty; lengths are compared first because CRYPTO_memcmp needs equal sizes and reads every byte.
bool adminAuthorized(const Service& svc, const httplib::Request& req) {
  std::string given = req.get_header_value("X-Admin-Token");
  const std::string auth = req.get_header_value("Authorization");
  if (given.empty() && auth.rfind("Bearer ", 0) == 0) given = auth.substr(7);
  const std::string& token = svc.options.adminToken;
  return given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

}  // namespace

// ---------------------------------------------------------------- Call

std::optional<std::string> Call::field(const char* name) const {
  // A body field wins over a query parameter of the same name.
  if (auto v = findValue(body.fields, name)) return v;
  if (req.has_param(name)) return req.get_param_value(name);
  return std::nullopt;
}

bool Call::flag(const char* name) const {
  std::string v = field(name).value_or("");
  // Lower-cased so "True", "TRUE" and "T" count; a missing field becomes empty and reads as false.
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "true" || v == "t" || v == "1";
}

std::int64_t Call::intParam(const char* name, std::int64_t fallback) const {
  const auto v = field(name);
  if (!v) return fallback;
  // A value that is present but does not parse, such as "12x", also yields fallback.
  return parseInt64(*v).value_or(fallback);
}

// viewer is whatever authenticate set, and include_entities is read from the request on each call.
RenderOptions Call::render(bool trimUser) const {
  RenderOptions o;
  o.baseUrl = svc.baseUrl;
  o.viewer = viewer;
  o.trimUser = trimUser;
  o.includeEntities = flag("include_entities");
  o.shape = svc.layout.shape;
  o.profileRoot = svc.profileRoot();
  return o;
}

void Call::sendTweet(const Tweet& tweet, const RenderOptions& options) const {
  JsonWriter w;
  svc.store.writeTweet(w, tweet, options);
  sendJson(res, 200, w.take());
}

void Call::sendUser(const User& user) const {
  JsonWriter w;
  svc.store.writeUser(w, user, render(), true);
  sendJson(res, 200, w.take());
}

void Call::error(int status, std::string_view message, std::string_view reason) const {
  sendError(svc.layout, res, status, message, req, reason);
}

bool Call::refuse(Refusal what, std::string_view subject) const {
  // When the layout has no refusal, nothing is sent and the handler carries on.
  const auto answer = svc.layout.refusal(what, subject);
  if (answer) error(answer->status, answer->message);
  return answer.has_value();
}

bool Call::namesUser() const {
  return !field("user_id").value_or("").empty() || !field("screen_name").value_or("").empty();
}

// user_id takes precedence, so a non-numeric user_id gives nullptr even when screen_name is also
// sent.
User* Call::namedUser() const {
  const std::string userId = field("user_id").value_or("");
  if (!userId.empty()) {
    const auto id = parseInt64(userId);
    return id ? svc.store.userById(*id) : nullptr;
  }
  const std::string screenName = field("screen_name").value_or("");
  if (!screenName.empty()) return svc.store.userByScreenName(screenName);
  return nullptr;
}

// ---------------------------------------------------------------- Routes

void Routes::serve(const std::string& method, const std::string& pattern, BodyHandler handler) {
  // POST goes through postRoute, which supplies the parsed body; DELETE and every other method,
  // registered as GET, get an empty PostBody.
  if (method == "POST") {
    postRoute(server_, svc_.layout, pattern, std::move(handler));
  } else if (method == "DELETE") {
    server_.Delete(pattern, [handler](const httplib::Request& req, httplib::Response& res) {
      handler(req, res, PostBody{});
    });
  } else {
    server_.Get(pattern, [handler](const httplib::Request& req, httplib::Response& res) {
      handler(req, res, PostBody{});
    });
  }
}

void Routes::api(const std::string& method, const std::string& path, Access access, bool counted,
                 Handler handler) {
  Service* svc = &svc_;
  // The lambda captures the service by pointer and the handler by value; the lock is held across
  // authentication, counting and the handler alike.
  auto serveCall = [svc, access, counted, handler](const httplib::Request& req,
                                                   httplib::Response& res, const PostBody& body) {
    auto lock = svc->store.lock();
    Call call{*svc, req, res, body, std::nullopt, nullptr};
    if (!authenticate(call, access)) return;
    // Counting comes after authentication, so a refused credential spends no allowance.
    if (counted && !countRead(*svc, req, res)) return;
    if (access == Access::Write) {
      // If no user is stored under the viewer's id, the write is refused with 401.
      call.me = svc->store.userById(call.viewer.value_or(0));
      if (call.me == nullptr) return call.error(401, "Could not authenticate you.");
    }
    handler(call);
  };
  for (const std::string& root : svc_.layout.apiRoots) {
    std::string prefix;  // the root as a pattern: its dots are dots
    // Dots are escaped because the patterns are regular expressions: root "/1.1" with path
    // "statuses/show.json" gives "/1\.1/statuses/show.json", while the path itself stays as
    // written.
    for (char c : root) prefix += c == '.' ? std::string("\\.") : std::string(1, c);
    serve(method, prefix + "/" + path, serveCall);
  }
}

void Routes::get(const std::string& path, Access access, Handler handler, bool counted) {
  api("GET", path, access, counted, std::move(handler));
}

void Routes::post(const std::string& path, Access access, Handler handler) {
  api("POST", path, access, false, std::move(handler));
}

void Routes::page(const std::string& method, const std::string& pattern, Handler handler) {
  Service* svc = &svc_;
  serve(method, pattern,
        [svc, handler](const httplib::Request& req, httplib::Response& res, const PostBody& body) {
          // Page handlers get the lock but no authentication, so viewer stays empty and me stays
          // nullptr.
          auto lock = svc->store.lock();
          Call call{*svc, req, res, body, std::nullopt, nullptr};
          handler(call);
        });
}

void Routes::admin(const std::string& method, const std::string& pattern, Handler handler) {
  Service* svc = &svc_;
  serve(method, pattern,
        [svc, handler](const httplib::Request& req, httplib::Response& res, const PostBody& body) {
          // No lock is taken here; the handler takes it itself when it needs the store.
          Call call{*svc, req, res, body, std::nullopt, nullptr};
          if (!adminAuthorized(*svc, req)) {
            return call.error(403, "The admin resource needs the admin token.");
          }
          handler(call);
        });
}

}  // namespace sandbox
