#include "server.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "activity.h"
#include "avatars.h"
#include "corpus.h"
#include "fault_bodies.h"
#include "json_writer.h"
#include "pages.h"
#include "routes.h"
#include "text.h"

namespace sandbox {

namespace {

// The upload limit: 2u << 20 is 2,097,152 bytes. postRoute checks it against the whole body,
// adding up all multipart parts.
constexpr std::size_t kMaxBody = 2u << 20;

// The fault chosen for the request this worker thread is serving, applied to its answer.
thread_local std::optional<Fault> tlFault;

// Ends the connection under the request without an answer: the socket is swapped for
// /dev/null, which closes it (with a reset when asked) while the server keeps a valid
// descriptor to finish with.
void killConnection(const httplib::Request& req, bool reset) {
  // Only TLS connections carry a socket to reach here; without one, the request simply goes on to
  // get its answer.
  if (req.ssl == nullptr) return;
  const int fd = SSL_get_fd(req.ssl);
  if (fd < 0) return;
  // A linger time of zero makes the close send a reset instead of the usual orderly shutdown.
  if (reset) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  // dup2 closes the socket and leaves its descriptor number pointing at /dev/null in one step, so
  // later writes and the final close by the server act on /dev/null, not on a reused descriptor.
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // If /dev/null cannot be opened, the socket is shut down in both directions instead, and its
  // descriptor stays open for the server to close.
  if (devnull < 0) {
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  ::dup2(devnull, fd);
  ::close(devnull);
}

// set_header adds another value beside any existing one, so the old values are erased first to
// leave exactly one header of this name.
void replaceHeader(httplib::Response& res, const std::string& name, const std::string& value) {
  res.headers.erase(name);
  res.set_header(name, value);
}

// Case folding for header values and flags, byte by byte; bytes outside ASCII are left as they
// are.
std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts only the full HTTP-date form; trailing text or a parse failure gives nullopt, so a
// missing or malformed header is treated as absent.
std::optional<std::time_t> parseHttpDate(const std::string& text) {
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return ::timegm(&tm);
}

// A read answered with a validator (an ETag of its body); a request that names the validator,
// or a Last-Modified time not older than the answer's, gets 304 and no body.
void answerConditionally(const httplib::Request& req, httplib::Response& res) {
  // Only successful GETs get a validator; errors, 304s already set by a fault, and writes pass
  // through untouched.
  if (req.method != "GET" || res.status != 200) return;
  // Sixteen hex digits plus two quotes and the terminator need 19 bytes, so 24 leaves room.
  char tag[24];
  std::snprintf(tag, sizeof tag, "\"%016zx\"", std::hash<std::string>{}(res.body));
  res.set_header("ETag", tag);
  // An exact string compare: a list of tags or a weak W/ tag never matches, and the answer is then
  // sent in full.
  bool unchanged = req.get_header_value("If-None-Match") == tag;
  const auto since = parseHttpDate(req.get_header_value("If-Modified-Since"));
  const auto modified = parseHttpDate(res.get_header_value("Last-Modified"));
  // The dates count only when If-None-Match is absent and both dates parse. For example,
  // Last-Modified at 10:00:00 against If-Modified-Since 10:00:05 gives modified <= since, so the
  // answer is a 304.
  if (!req.has_header("If-None-Match") && since && modified) unchanged = *modified <= *since;
  if (!unchanged) return;
  // A 304 keeps the ETag and other headers but drops the body and the headers that described it.
  res.status = 304;
  res.body.clear();
  res.headers.erase("Content-Type");
  res.headers.erase("Content-Length");
}

// Sends `body` as the answer, made while it goes out.
void sendStreamed(httplib::Response& res, std::shared_ptr<StreamedBody> body) {
  // The declared length comes from the body object, and the content type is set again by
  // set_content_provider, so the old body and type are removed to avoid duplicates.
  res.body.clear();
  res.headers.erase("Content-Type");
  replaceHeader(res, "Content-Length", std::to_string(body->size()));
  res.set_content_provider(body->size(), "application/json; charset=utf-8",
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             // Each call sends whatever the body yields at this offset, cut to the
                             // requested length. An empty piece returns false, which ends the
                             // response early.
                             const std::string_view piece = body->piece(offset).substr(0, length);
                             return !piece.empty() && sink.write(piece.data(), piece.size());
                           });
}

}  // namespace

// ---------------------------------------------------------------- helpers

bool flagValue(const httplib::Request& req, const char* name) {
  // A missing parameter is false, and so is any value other than the three spellings, which are
  // compared case-insensitively ("TRUE" counts).
  if (!req.has_param(name)) return false;
  const std::string v = lowerAscii(req.get_param_value(name));
  return v == "true" || v == "t" || v == "1";
}

std::string rawPath(const httplib::Request& req) {
  // Taken from the request target, so the path keeps its percent-encoding as sent; this matters
  // wherever the exact text is signed.
  const std::size_t q = req.target.find('?');
  return q == std::string::npos ? req.target : req.target.substr(0, q);
}

std::string rawQuery(const httplib::Request& req) {
  const std::size_t q = req.target.find('?');
  // The query exactly as sent, still encoded; empty when the target has no '?'.
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

SignedRequest signedRequestOf(const Service& service, const httplib::Request& req,
                              const std::string& body) {
  SignedRequest s;
  s.method = req.method;
  // The Host header is lowercased. Without one, the host falls back to the listener's own address
  // and port.
  std::string host = lowerAscii(req.get_header_value("Host"));
  if (host.empty()) host = "127.0.0.1:" + std::to_string(service.port);
  if (host.size() > 4 && host.compare(host.size() - 4, 4, ":443") == 0)
    host.resize(host.size() - 4);
  s.baseUri = "https://" + host + rawPath(req);
  // Query and form pairs both feed the signature; the body is read as a form only when its
  // declared type is form-urlencoded, so JSON or multipart bodies add no pairs.
  s.query = parseForm(rawQuery(req));
  const std::string type = lowerAscii(req.get_header_value("Content-Type"));
  if (type.rfind("application/x-www-form-urlencoded", 0) == 0) s.form = parseForm(body);
  s.authorization = req.get_header_value("Authorization");
  return s;
}

std::string callerOf(const httplib::Request& req) {
  const std::string authorization = req.get_header_value("Authorization");
  // A password or a bearer token is the credential itself: never shown, only told apart.
  if (authorization.rfind("Basic ", 0) == 0) {
    // For Basic, only the user name before ':' is kept. A value that does not decode gives an
    // empty string, and then the caller becomes "basic " with no name.
    const std::string decoded =
        decodeBase64(std::string_view(authorization).substr(6)).value_or("");
    return "basic " + decoded.substr(0, decoded.find(':'));
  }
  if (authorization.rfind("Bearer ", 0) == 0) {
    char digest[20];
    // The whole header is hashed, so two bearer tokens count as two callers, and the token itself
    // never shows up in counts or logs.
    std::snprintf(digest, sizeof digest, "%016zx", std::hash<std::string>{}(authorization));
    return std::string("bearer ") + digest;
  }
  const auto header = parseAuthorizationHeader(authorization);
  const auto token = header ? findValue(*header, "oauth_token") : std::nullopt;
  // A header that does not parse, or one with no or an empty oauth_token, falls back to the peer
  // address. Unsigned and consumer-only requests are therefore counted by address.
  if (!token || token->empty()) return "addr:" + req.remote_addr;
  return findValue(*header, "oauth_consumer_key").value_or("") + " " + *token;
}

std::string httpDate(std::time_t when) {
  // Formats in UTC via gmtime_r; the 64-byte buffer is ample for the fixed-width date.
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

namespace {

// Used only for the "code" member of the Friendica-style error. Statuses not listed get a generic
// phrase: 503 gives "Server Error" and 418 gives "Error".
const char* reasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 420:
      return "Enhance Your Calm";
    case 500:
      return "Internal Server Error";
    default:
      return status >= 500 ? "Server Error" : "Error";
  }
}

// The words a StatusNet-style server uses for a refused signature.
std::string statusNetWords(const httplib::Request& req, std::string_view reason) {
  // A timestamp refusal quotes the client's oauth_timestamp (empty when the header does not parse
  // or has none) beside the server's current time, so the client can see its clock skew.
  if (reason == OAuthVerifier::kTimestampReason) {
    const auto header = parseAuthorizationHeader(req.get_header_value("Authorization"));
    const std::string yours =
        header ? findValue(*header, "oauth_timestamp").value_or("") : std::string();
    return "Expired timestamp, yours " + yours + ", ours " + std::to_string(std::time(nullptr));
  }
  if (reason == "invalid signature") return "Invalid signature";
  return "Could not authenticate you.";
}

}  // namespace

void refuseSignature(const Service& service, httplib::Response& res, const httplib::Request& req,
                     std::string_view reason) {
  const Layout& layout = service.layout;
  // In the Design style, a timestamp outside the verifier's window gets its own message, and the
  // verifier's reason goes into the body's "reason" member.
  const bool clock = reason == OAuthVerifier::kTimestampReason;
  switch (layout.errors) {
    case ErrorStyle::Design:
      res.set_header("WWW-Authenticate", "OAuth realm=\"Quillory sandbox\"");
      sendError(layout, res, 401, clock ? "Timestamp out of bounds" : "Could not authenticate you.",
                req, reason);
      return;
    case ErrorStyle::StatusNet: {
      // The sign-in's own resources answer in bare words; the API in JSON, sent as plain text.
      res.set_header("WWW-Authenticate", "Basic realm=\"Quillory sandbox API\"");
      const std::string path = rawPath(req);
      // Paths under the OAuth root (the token endpoints) answer in bare text. "Invalid consumer"
      // marks an unknown consumer key.
      if (path.rfind(layout.oauthRoot + "/", 0) == 0) {
        res.status = 401;
        const bool consumer = reason == OAuthVerifier::kConsumerReason;
        res.set_content(consumer ? "Invalid consumer" : statusNetWords(req, reason), "text/plain");
        return;
      }
      sendError(layout, res, 401, statusNetWords(req, reason), req);
      // The JSON built by sendError is kept but relabelled as plain text. The body is copied first
      // because set_content takes its argument by value and replaces res.body.
      res.set_content(std::string(res.body), "text/plain; charset=utf-8");
      return;
    }
    case ErrorStyle::Friendica:
      res.set_header("WWW-Authenticate", "Basic realm=\"Friendica\"");
      sendError(layout, res, 401, "Unauthorized", req);
      return;
  }
}

void sendJson(httplib::Response& res, int status, std::string json) {
  res.status = status;
  res.set_content(std::move(json), "application/json; charset=utf-8");
}

void sendHtml(httplib::Response& res, int status, std::string html) {
  res.status = status;
  res.set_content(std::move(html), "text/html; charset=utf-8");
}

void sendError(const Layout& layout, httplib::Response& res, int status, std::string_view message,
               const httplib::Request& req, std::string_view reason) {
  // Every style carries "error"; the members after it depend on the layout, and the status goes to
  // sendJson.
  JsonWriter w;
  w.beginObject().member("error", message);
  switch (layout.errors) {
    case ErrorStyle::Design:
      w.member("request", rawPath(req));
      if (!reason.empty()) w.member("reason", reason);
      break;
    case ErrorStyle::StatusNet:
      // This style echoes the whole target, query included; the other two echo only the path.
      w.member("request", req.target);
      break;
    case ErrorStyle::Friendica:
      w.member("code", std::to_string(status) + " " + reasonPhrase(status));
      w.member("request", rawPath(req));
      break;
  }
  w.endObject();
  sendJson(res, status, w.take());
}

void postRoute(httplib::Server& server, const Layout& layout, const std::string& pattern,
               BodyHandler handler) {
  // The layout is captured by reference, so it must outlive the server. Service keeps both as
  // members.
  server.Post(pattern, [&layout, handler = std::move(handler)](
                           const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
    PostBody body;
    bool tooLarge = false;
    std::size_t total = 0;
    // Multipart bodies are sorted into fields and files as they stream in; any other body is kept
    // raw and parsed as a form only when its type says so.
    if (req.is_multipart_form_data()) {
      std::string name;
      bool isFile = false;
      std::string content;
      // Called when a new part begins and once after the last, so each part is stored when its
      // content is complete. A part without a name is dropped. Files with the same name replace
      // each other, while fields keep duplicates in order.
      auto finishPart = [&] {
        if (name.empty()) return;
        if (isFile) {
          body.files[name] = std::move(content);
        } else {
          body.fields.emplace_back(name, std::move(content));
        }
        content.clear();
      };
      reader(
          [&](const httplib::MultipartFormData& part) {
            finishPart();
            name = part.name;
            isFile = !part.filename.empty();
            return true;
          },
          [&](const char* data, std::size_t len) {
            // The total covers every part together. Returning false stops the reader as soon as
            // the sum passes kMaxBody.
            total += len;
            tooLarge = total > kMaxBody;
            content.append(data, len);
            return !tooLarge;
          });
      finishPart();
    } else {
      reader([&](const char* data, std::size_t len) {
        body.raw.append(data, len);
        tooLarge = body.raw.size() > kMaxBody;
        return !tooLarge;
      });
      const std::string type = lowerAscii(req.get_header_value("Content-Type"));
      if (type.rfind("application/x-www-form-urlencoded", 0) == 0)
        body.fields = parseForm(body.raw);
    }
    if (tooLarge) {
      // The unread rest of the body would otherwise be taken as the next request on a kept-alive
      // connection, so the connection is closed.
      res.set_header("Connection", "close");
      sendError(layout, res, 413, "Request entity too large.", req);
      return;
    }
    // The handler runs only for bodies within the limit.
    handler(req, res, body);
  });
}

// ---------------------------------------------------------------- service

namespace {

Layout layoutOf(const Options& options) {
  const Layout* named = layoutNamed(options.layout);
  // An unknown layout name stops construction; a textLimit above zero overrides the layout's own.
  if (named == nullptr) throw std::runtime_error("no such layout: " + options.layout);
  Layout layout = *named;
  if (options.textLimit > 0) layout.textLimit = options.textLimit;
  return layout;
}

// The applications that may sign: the configured one (made up when not given) and, where the
// server has one, the anonymous consumer.
OAuthVerifier::Consumers consumersOf(Options& options, const Layout& layout) {
  // Missing credentials are generated and written back into options, so startLine reports the ones
  // in use.
  if (options.consumerKey.empty()) options.consumerKey = randomToken(22);
  if (options.consumerSecret.empty()) options.consumerSecret = randomToken(41);
  OAuthVerifier::Consumers consumers;
  // A layout without an OAuth root gets an empty consumer set, so no consumer can sign.
  if (!layout.oauthRoot.empty()) {
    consumers[options.consumerKey] = options.consumerSecret;
    if (layout.anonymousConsumer) consumers["anonymous"] = "anonymous";
  }
  return consumers;
}

}  // namespace

// The initializers run in declaration order: options, then layout, then verifier. consumersOf
// fills the consumer key and secret in options before the verifier copies them.
Service::Service(Options opts)
    : options(std::move(opts)),
      layout(layoutOf(options)),
      verifier(consumersOf(options, layout), options.timestampWindow) {
  store.sequentialIds = layout.sequentialIds;
  if (options.password.empty()) options.password = randomToken(16);
  if (options.password2.empty()) options.password2 = randomToken(16);
  if (options.adminToken.empty()) options.adminToken = randomHex(20);
  legacyOAuth = options.legacyOAuth;
  hourlyLimit = options.hourlyLimit;
  rateWindow = options.rateWindow;

  // With no certificate file configured, certificates are made in the state directory; otherwise
  // the three configured paths are used as given.
  if (options.certFile.empty()) {
    certificates = makeCertificates(options.stateDir);
  } else {
    certificates.certFile = options.certFile;
    certificates.keyFile = options.keyFile;
    certificates.caFile = options.caFile;
  }
  http_ = std::make_unique<httplib::SSLServer>(certificates.certFile.c_str(),
                                               certificates.keyFile.c_str());
  // An SSLServer that could not load the certificate or key cannot serve, so construction fails
  // here instead of at listen.
  if (!http_->is_valid()) throw std::runtime_error("the TLS certificate or key cannot be used");
}

Service::~Service() {
  // The server stops before the activity is released, so the activity's callback into makeTweets
  // is gone before the rest of the Service is destroyed.
  stop();
  activity_.reset();
}

int Service::bind() {
  // Port 0 asks for any free port. A failed bind to a given port becomes -1, which the check below
  // turns into an error.
  if (options.port == 0) {
    port = http_->bind_to_any_port("127.0.0.1");
  } else {
    port = http_->bind_to_port("127.0.0.1", options.port) ? options.port : -1;
  }
  if (port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
  baseUrl = "https://127.0.0.1:" + std::to_string(port);
  // The API URL is built from the layout's first API root.
  apiUrl = baseUrl + layout.apiRoots.front() + "/";
  // The order matters: the store is seeded before routes exist, and the faults and activity start
  // only after both.
  seed();
  routes();
  for (const auto& spec : options.faults) faults.add(parseFault(spec));
  // The activity calls makeTweets(1, 0) at the configured rate, each call adding at most one tweet
  // by an author some account follows.
  activity_ = std::make_unique<Activity>(options.tweetsPerMinute, [this] { makeTweets(1, 0); });
  return port;
}

std::string Service::startLine() const {
  JsonWriter w(false);
  w.beginObject()
      .member("port", port)
      .member("api_host", "127.0.0.1:" + std::to_string(port))
      .member("base_url", baseUrl)
      .member("layout", layout.name)
      .member("api_url", apiUrl)
      .member("text_limit", layout.textLimit)
      .member("ca_file", certificates.caFile)
      .member("cert_file", certificates.certFile)
      .member("consumer_key", options.consumerKey)
      .member("consumer_secret", options.consumerSecret)
      .member("user", options.user)
      .member("password", options.password)
      .member("user_id", userId)
      .member("user2", options.user2)
      .member("password2", options.password2)
      .member("user2_id", user2Id)
      .member("admin_token", options.adminToken)
      .member("legacy_oauth", legacyOAuth.load())
      .member("pid", static_cast<std::int64_t>(::getpid()))
      .member("state_dir", options.stateDir)
      .endObject();
  // One line of JSON with every credential a client needs, the generated secrets included.
  return w.take();
}

bool Service::run() { return http_->listen_after_bind(); }

void Service::stop() {
  // The faults are shut down first, so pauses in progress (delays, trickles, stalls) end and the
  // listener's workers can finish.
  faults.shutdown();
  if (http_) http_->stop();
}

bool Service::countRequest(const std::string& key, std::time_t now, RateBucket& snapshot) {
  std::lock_guard lock(rateMutex);
  RateBucket& b = rateBuckets[key];
  // A new key, or a window that has run its length, starts afresh. With rateWindow 3600 and
  // windowStart 1000, a request at 4600 opens a new window with nothing used.
  if (b.windowStart == 0 || now >= b.windowStart + rateWindow) b = RateBucket{now, 0};
  // A refused request is not counted against the allowance. The snapshot, taken under the lock,
  // reports the state after this request.
  const bool allowed = b.used < hourlyLimit;
  if (allowed) ++b.used;
  snapshot = b;
  return allowed;
}

Service::RateBucket Service::peekRate(const std::string& key, std::time_t now) {
  std::lock_guard lock(rateMutex);
  RateBucket& b = rateBuckets[key];
  // The same window reset as countRequest, without using any allowance; peeking also creates the
  // bucket.
  if (b.windowStart == 0 || now >= b.windowStart + rateWindow) b = RateBucket{now, 0};
  return b;
}

void Service::noteReceived(const std::string& key) {
  std::lock_guard lock(rateMutex);
  // Counts every request from the caller, allowed or refused.
  ++received[key];
}

int Service::makeTweets(int count, std::int64_t forUser, std::int64_t authorId,
                        const std::string& text) {
  auto lock = store.lock();
  // The account names are taken once; composeTweetText receives them for each tweet.
  std::vector<std::string> accountNames;
  for (User* a : store.accounts()) accountNames.push_back(a->screenName);
  int made = 0;
  // For each tweet, the candidates are the authors followed by the chosen account (or by any
  // account when forUser is 0), narrowed to authorId when given.
  for (int i = 0; i < count; ++i) {
    std::vector<User*> candidates;
    for (User* author : store.authors()) {
      if (authorId != 0 && author->id != authorId) continue;
      bool followed = false;
      for (User* account : store.accounts()) {
        if ((forUser == 0 || account->id == forUser) && account->following.count(author->id)) {
          followed = true;
        }
      }
      if (followed) candidates.push_back(author);
    }
    // With no followed author left, the loop stops, so the count returned may be below the count
    // asked for.
    if (candidates.empty()) break;
    User* author = candidates[randomBetween(0, static_cast<std::int64_t>(candidates.size()) - 1)];
    Tweet t;
    t.userId = author->id;
    t.created = std::time(nullptr);
    t.text = text.empty() ? composeTweetText(accountNames) : text;
    // Every generated tweet names the same fixed source application link.
    t.source = "<a href=\"https://example.org/app\" rel=\"nofollow\">Sandbox Activity</a>";
    store.addTweet(std::move(t));
    ++made;
  }
  return made;
}

User& Service::addAccount(std::int64_t id, const std::string& name, const std::string& password,
                          std::time_t created) {
  User u;
  u.id = id;
  u.screenName = name;
  u.name = "Sandbox " + name;
  u.location = "127.0.0.1";
  u.description = "An account of the local sandbox service.";
  u.created = created;
  u.avatarPath = "/avatars/" + name + ".png";
  // The avatar is generated from the name and stored as a PNG under the user's avatar path, which
  // the caller must guard with the store's lock.
  pictures[u.avatarPath] = {"image/png", encodePng(kAvatarSize, kAvatarSize, avatarPixels(name))};
  u.isAccount = true;
  u.password = password;
  return store.addUser(std::move(u));
}

std::string Service::profileRoot() const { return baseUrl + layout.profilePath; }

void Service::noteFollow(const User& follower, const User& followed) {
  // Layouts that do not post follow notices add nothing.
  if (!layout.followNotices) return;
  auto page = [this](const User& u) { return profileRoot() + u.screenName; };
  Tweet t;
  t.userId = follower.id;
  t.created = std::time(nullptr);
  t.notice = true;
  // The notice has a plain-text form and an HTML form; the HTML form escapes names and addresses.
  t.text = follower.name + " (" + page(follower) + ") started following " + followed.name + " (" +
           page(followed) + ").";
  t.html = "<a href=\"" + htmlEscape(page(follower)) + "\">" + htmlEscape(follower.name) +
           "</a> started following <a href=\"" + htmlEscape(page(followed)) + "\">" +
           htmlEscape(followed.name) + "</a>.";
  store.addTweet(std::move(t));
}

void Service::setTweetsPerMinute(double rate) {
  // Before bind() creates the activity, setting a rate does nothing and the rate reads as 0.
  if (activity_) activity_->setRate(rate);
}

double Service::tweetsPerMinute() const { return activity_ ? activity_->rate() : 0; }

void Service::seed() {
  auto lock = store.lock();
  const std::time_t now = std::time(nullptr);

  store.addPlace({"9f659d51e5c5deae", "Vienna", "Vienna, Vienna", "Austria", "AT", "city",
                  16.182302, 48.117666, 16.577511, 48.322574});
  store.addPlace({"5a110d312052166f", "Zürich", "Zürich, Schweiz", "Schweiz", "CH", "city", 8.448,
                  47.320, 8.625, 47.435});

  auto addPicture = [&](const std::string& name, const std::string& format) {
    const auto pixels = avatarPixels(name);
    const std::string path = "/avatars/" + name + "." + format;
    if (format == "png") {
      pictures[path] = {"image/png", encodePng(kAvatarSize, kAvatarSize, pixels)};
    } else {
      pictures[path] = {"image/jpeg", encodeJpeg(kAvatarSize, kAvatarSize, pixels)};
    }
    return path;
  };
  // A small background image, solid grey.
  pictures["/images/bg.png"] = {"image/png", encodePng(4, 4, std::vector<std::uint8_t>(48, 0xC0))};

  for (const Author& a : corpusAuthors()) {
    User u;
    u.id = a.id;
    u.screenName = a.screenName;
    u.name = a.name;
    u.location = a.location;
    u.description = a.description;
    u.url = a.url;
    u.timeZone = a.timeZone;
    u.utcOffset = a.utcOffset;
    // Creation dates spread with the id: an author with id 12345 gets 400 + 345 = 745 days before
    // now. Authors with even ids are geo-enabled.
    u.created = now - 86400 * (400 + a.id % 1000);
    u.followersBase = a.followers;
    u.friendsBase = a.friends;
    u.statusesBase = a.statuses;
    u.verified = a.verified;
    u.colorBackground = a.colorBackground;
    u.colorLink = a.colorLink;
    u.geoEnabled = a.id % 2 == 0;
    // The direct picture is always stored. Authors marked for redirect instead point at an
    // /avatars/r/ path.
    const std::string direct = addPicture(a.screenName, a.avatarFormat);
    u.avatarPath = a.avatarViaRedirect ? "/avatars/r/" + std::string(a.screenName) : direct;
    store.addUser(std::move(u));
  }

  auto addAccount = [&](std::int64_t id, const std::string& name, const std::string& password) {
    // Both accounts are dated thirty days before now.
    return &this->addAccount(id, name, password, now - 86400 * 30);
  };
  userId = 7001001;
  user2Id = 7001002;
  User* first = addAccount(userId, options.user, options.password);
  User* second = addAccount(user2Id, options.user2, options.password2);
  bool alternate = false;
  for (User* author : store.authors()) {
    first->following.insert(author->id);
    // The toggle is true on the first author, so the second account follows the first, third,
    // fifth and so on, while the first account follows every author.
    if ((alternate = !alternate)) second->following.insert(author->id);
  }
  first->following.insert(second->id);
  second->following.insert(first->id);
  // Stored access tokens are loaded after the accounts exist, so the tokens can refer to them.
  loadAccessTokens();

  // A few hours of history, oldest first, so ids grow with time.
  const std::vector<std::string> accountNames = {options.user, options.user2};
  std::vector<User*> authors = store.authors();
  const int history = options.historyTweets;
  for (int i = 0; i < history; ++i) {
    Tweet t;
    t.userId = authors[static_cast<std::size_t>(i) % authors.size()]->id;
    // Tweets are spaced five minutes apart and end five minutes before now. With 10 of them, the
    // first is 3000 s old and the last 300 s old. Authors are taken in turn.
    t.created = now - static_cast<std::time_t>(history - i) * 300;
    t.text = composeTweetText(accountNames);
    // Exactly one history tweet, the fourth, carries coordinates and the Vienna place added above.
    if (i == 3) {
      t.hasCoordinates = true;
      t.lat = 48.24424304;
      t.lon = 16.37778864;
      t.placeId = "9f659d51e5c5deae";
    }
    store.addTweet(std::move(t));
  }
  // The accounts' follows of each other, where the server notes them, as the newest.
  noteFollow(*first, *second);
  // These notices come after the history, so they are the newest items in the timelines.
  noteFollow(*second, *first);
}

void Service::routes() {
  httplib::SSLServer& s = *http_;
  s.set_keep_alive_timeout(2);  // idle connections must not hold up a shutdown for long
  // The read and write timeouts are in seconds; a trickle or stall longer than that may be cut by
  // the client side rather than by the server.
  s.set_read_timeout(10);
  s.set_write_timeout(10);

  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Worker threads are reused, so a fault left over from an earlier request on this thread is
    // cleared first.
    tlFault.reset();
    const std::string path = rawPath(req);
    // Admin requests are neither counted nor subject to faults, so faults can always be managed.
    if (path.rfind("/admin/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
    // Picture fetches do not count as requests received.
    if (path.rfind("/avatars/", 0) != 0 && path.rfind("/images/", 0) != 0) {
      noteReceived(callerOf(req));
    }
    // faults.take decides whether this path gets a fault now. Without one, routing goes on
    // normally.
    std::optional<Fault> fault = faults.take(path);
    if (!fault) return httplib::Server::HandlerResponse::Unhandled;
    switch (fault->kind) {
      case FaultKind::Delay:
        // A delay only holds the request and then lets it be routed as usual.
        faults.pause(std::chrono::milliseconds(fault->delayMs));
        return httplib::Server::HandlerResponse::Unhandled;
      case FaultKind::Status:
        res.set_header("Connection", "close");
        // An injected 304 gets no body; every other status gets an error body in the layout's
        // shape with the reason "injected fault".
        if (fault->status == 304) {
          res.status = 304;
        } else {
          const char* message = fault->status == 420   ? "Enhance your calm."
                                : fault->status == 401 ? "Could not authenticate you."
                                : fault->status == 404 ? "Not found"
                                : fault->status >= 500 ? "Something is technically wrong."
                                                       : "Injected failure.";
          sendError(layout, res, fault->status, message, req, "injected fault");
        }
        return httplib::Server::HandlerResponse::Handled;
      case FaultKind::Drop:
      case FaultKind::Reset:
        // The socket is already gone; the status only gives the server something to finish with,
        // and it never reaches the client.
        killConnection(req, fault->kind == FaultKind::Reset);
        res.set_header("Connection", "close");
        res.status = 500;
        return httplib::Server::HandlerResponse::Handled;
      default:
        // The remaining kinds change the answer the route produces, so they wait in the
        // thread-local slot for the post-routing handler.
        tlFault = fault;
        return httplib::Server::HandlerResponse::Unhandled;
    }
  });

  s.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Every answer says the service's time, so that a client can tell how far its clock is off.
    res.set_header("Date", httpDate(std::time(nullptr)));
    if (!tlFault) {
      // Without a fault, a layout that supports conditional reads gets ETag handling; answers with
      // a fault never get 304s.
      if (layout.conditionalGets) answerConditionally(req, res);
      return;
    }
    const Fault fault = *tlFault;
    // The slot is cleared before the fault is applied, so it never carries over to the next
    // request.
    tlFault.reset();
    res.set_header("Connection", "close");
    switch (fault.kind) {
      case FaultKind::NotJson: {
        res.status = 200;
        res.body =
            "<!DOCTYPE html>\n<html><head><title>Over capacity</title></head>"
            "<body><h1>Too many tweets!</h1><p>Please wait a moment and try again.</p>"
            "</body></html>\n";
        replaceHeader(res, "Content-Type", "text/html; charset=utf-8");
        replaceHeader(res, "Content-Length", std::to_string(res.body.size()));
        break;
      }
      case FaultKind::Large:
        res.status = 200;
        // The route's answer is replaced by a streamed timeline of fault.largeBytes bytes.
        sendStreamed(res, std::make_shared<LargeTimeline>(fault.largeBytes));
        break;
      case FaultKind::Bomb:
        res.status = 200;
        sendStreamed(res, std::make_shared<GzipBomb>(fault.largeBytes));
        // The header declares the streamed bytes as gzip; the route's own answer is discarded.
        res.set_header("Content-Encoding", "gzip");
        break;
      case FaultKind::Trickle: {
        // Padding (JSON white space) a few bytes a second, then the real answer; the service's
        // shutdown or a closed connection ends it early.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        const std::size_t rate = static_cast<std::size_t>(fault.trickleRate);
        // Padding is the rate in bytes per second times the trickle time: rate 4 and 3000 ms give
        // 12 spaces, sent 4 a second, before the real body.
        const std::size_t padding = rate * static_cast<std::size_t>(fault.trickleMs) / 1000;
        replaceHeader(res, "Content-Length", std::to_string(padding + body->size()));
        res.set_content_provider(
            padding + body->size(), type.empty() ? "application/json; charset=utf-8" : type,
            [this, body, rate, padding](std::size_t offset, std::size_t length,
                                        httplib::DataSink& sink) {
              // Past the padding, the offset is shifted back into the real body.
              if (offset >= padding) return sink.write(body->data() + offset - padding, length);
              // Each padding chunk waits a second first. A false return from pause (the faults
              // were shut down) ends the response.
              if (!faults.pause(std::chrono::seconds(1))) return false;
              const std::string spaces(std::min({rate, padding - offset, length}), ' ');
              return sink.write(spaces.data(), spaces.size());
            });
        break;
      }
      case FaultKind::Truncate:
      case FaultKind::Stall: {
        // The full length is announced; the body goes out in two halves.
        auto body = std::make_shared<std::string>(std::move(res.body));
        // A body shorter than two bytes is replaced, so that each half has at least one byte.
        if (body->size() < 2) *body = "[{\"text\":\"half of this is missing\"}]";
        res.body.clear();
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        replaceHeader(res, "Content-Length", std::to_string(body->size()));
        const std::size_t half = body->size() / 2;
        const bool stall = fault.kind == FaultKind::Stall;
        const int stallMs = fault.stallMs;
        res.set_content_provider(
            body->size(), type.empty() ? "application/json; charset=utf-8" : type,
            [this, body, half, stall, stallMs](std::size_t offset, std::size_t length,
                                               httplib::DataSink& sink) {
              if (offset < half) {
                // Writes only up to the midpoint, so the next call begins exactly at half.
                sink.write(body->data() + offset, std::min(length, half - offset));
                return true;
              }
              if (!stall) return false;  // the connection closes mid-body
              // Stall pauses once, on reaching the midpoint, and then sends the rest; a shutdown
              // during the pause ends the response.
              if (offset == half && !faults.pause(std::chrono::milliseconds(stallMs))) {
                return false;
              }
              sink.write(body->data() + offset, length);
              return true;
            });
        break;
      }
      default:
        break;
    }
  });

  Routes r(*this, s);
  registerOAuthTokens(r);
  registerOAuthPage(r);
  registerOAuth2(r);
  registerServerInfo(r);
  registerTimelines(r);
  registerStatusWrites(r);
  registerFavorites(r);
  registerUsers(r);
  registerAccount(r);
  registerPictures(r);
  registerAdminFaults(r);
  registerAdminTweets(r);
  registerAdminConfig(r);
  registerAdminUsers(r);

  s.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Only a 404 that no handler filled in is replaced; a route's own 404 body is kept.
    if (res.status != 404 || !res.body.empty()) return;
    switch (layout.unknownPath) {
      case UnknownPath::Json:
        return sendError(layout, res, 404, "Sorry, that page does not exist", req);
      case UnknownPath::EmptyHtmlPost:
        // For a POST to an unknown path, this style answers 200 with an empty HTML page; other
        // methods fall through to the 404 page.
        if (req.method == "POST") {
          return sendHtml(res, 200, "<!DOCTYPE html>\n<html><head></head><body></body></html>\n");
        }
        [[fallthrough]];
      case UnknownPath::HtmlPage:
        return sendHtml(res, 404, notFoundPage());
    }
  });
  s.set_exception_handler(
      [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        // Any exception from a handler becomes a 500 in the layout's error shape; the exception
        // itself is not reported.
        sendError(layout, res, 500, "Something is technically wrong.", req);
      });
}

}  // namespace sandbox
