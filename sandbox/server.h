// The service: one HTTPS listener on 127.0.0.1 with the OAuth endpoints, the REST resources,
// the pictures and the admin resource.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "certificates.h"
#include "faults.h"
#include "layout.h"
#include "oauth_verifier.h"
#include "options.h"
#include "store.h"

namespace sandbox {

struct Picture {
  std::string contentType;
  std::string bytes;
};

class Activity;

class Service {
 public:
  explicit Service(Options options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds 127.0.0.1 (the given port or a free one) and returns the port.
  int bind();
  // The one line of JSON printed at start.
  std::string startLine() const;
  // Serves until stop(); returns false when the listener failed.
  bool run();
  void stop();

  // --- used by the endpoint modules ---
  Options options;  // secrets filled in
  Layout layout;    // the kind of server played
  CertificateFiles certificates;
  Store store;
  OAuthVerifier verifier;
  Faults faults;
  std::atomic<bool> legacyOAuth{false};
  std::atomic<int> hourlyLimit{150};
  std::atomic<int> rateWindow{3600};
  int port = 0;
  std::string baseUrl;  // "https://127.0.0.1:PORT"
  std::string apiUrl;   // the API's root: baseUrl + "/1/" (or "/api/")
  std::int64_t userId = 0, user2Id = 0;

  // Pictures by path; guarded by the store's lock (profile uploads add to it).
  std::map<std::string, Picture> pictures;

  // Per-caller allowances (see callerOf) and every request received from each caller, refused
  // ones included, since the start or the last admin reset.
  struct RateBucket {
    std::time_t windowStart = 0;
    int used = 0;
  };
  std::mutex rateMutex;
  std::map<std::string, RateBucket> rateBuckets;
  std::map<std::string, std::int64_t> received;
  void noteReceived(const std::string& key);
  // Counts one request for `key`; returns false when its hourly allowance is spent.
  bool countRequest(const std::string& key, std::time_t now, RateBucket& snapshot);
  RateBucket peekRate(const std::string& key, std::time_t now);

  // Access tokens outlive a restart (the program keeps its token): they are kept, for this
  // consumer key, in the state directory. Call with the store's lock held.
  void saveAccessTokens();
  // The same for OAuth 2's applications and bearer tokens.
  void saveOAuth2();

  // Tweets by authors that the accounts follow; `forUser` 0 means any account. `authorId`, when
  // not 0, writes them all (if followed), and a non-empty `text` replaces the composed one.
  int makeTweets(int count, std::int64_t forUser, std::int64_t authorId = 0,
                 const std::string& text = {});
  // A new account that can sign in (no follows yet). Call with the store's lock held.
  User& addAccount(std::int64_t id, const std::string& name, const std::string& password,
                   std::time_t created);
  // `follower` now follows `followed`: on servers that say so, a notice in the home timeline.
  void noteFollow(const User& follower, const User& followed);
  // A user's page, for profile addresses: baseUrl + "/" (or "/profile/") + the name.
  std::string profileRoot() const;
  void setTweetsPerMinute(double rate);
  double tweetsPerMinute() const;

 private:
  void seed();
  void loadAccessTokens();
  void routes();

  std::unique_ptr<httplib::SSLServer> http_;
  std::unique_ptr<Activity> activity_;
};

// --- helpers shared by the endpoint modules ---

// Reads a boolean flag the way the service did: "true", "t" or "1".
bool flagValue(const httplib::Request& req, const char* name);
std::string rawPath(const httplib::Request& req);
// Who sent a request: "<consumer key> <token>" of its OAuth header (the signature unchecked),
// "basic <name>" or "bearer <hash of the token>", or "addr:<address>" when it carries no token.
std::string callerOf(const httplib::Request& req);
// An HTTP-date ("Tue, 15 Dec 2026 22:02:24 GMT").
std::string httpDate(std::time_t when);
// The 401 of a refused signature (or password, or token); a timestamp outside the window is
// named the way the server names it, so that clients can tell a wrong clock.
void refuseSignature(const Service& service, httplib::Response& res, const httplib::Request& req,
                     std::string_view reason);
std::string rawQuery(const httplib::Request& req);
SignedRequest signedRequestOf(const Service& service, const httplib::Request& req,
                              const std::string& body);
void sendJson(httplib::Response& res, int status, std::string json);
// An error in the layout's shape.
void sendError(const Layout& layout, httplib::Response& res, int status, std::string_view message,
               const httplib::Request& req, std::string_view reason = {});
void sendHtml(httplib::Response& res, int status, std::string html);

// The body of a POST: the raw text and its fields (form or multipart), and uploaded files.
struct PostBody {
  std::string raw;  // as received (form-encoded bodies take part in the signature)
  Pairs fields;
  std::map<std::string, std::string> files;  // multipart parts with a file name
};
using BodyHandler =
    std::function<void(const httplib::Request&, httplib::Response&, const PostBody& body)>;
// A POST route whose form body is read here (large bodies included, up to a limit).
void postRoute(httplib::Server& server, const Layout& layout, const std::string& pattern,
               BodyHandler handler);

}  // namespace sandbox
