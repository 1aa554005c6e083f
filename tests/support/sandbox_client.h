// For integration tests: the details of the running sandbox service (read from the file that
// $QUILLORY_SANDBOX_JSON names) and its admin resource (faults, new tweets, resets).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillory::test {

struct SandboxInfo {
  int port = 0;
  std::string apiHost;  // "127.0.0.1:PORT", the deployment's API host
  std::string baseUrl;  // "https://127.0.0.1:PORT"
  std::string caFile;   // the CA that signed the service's certificate
  std::string consumerKey;
  std::string consumerSecret;
  std::string user;
  std::string password;
  std::int64_t userId = 0;
  std::string user2;
  std::string password2;
  std::int64_t user2Id = 0;
  std::string adminToken;
  bool legacyOAuth = false;
  std::string layout = "design";  // the kind of server played: design, statusnet, friendica
  std::string apiUrl;             // the API's root, e.g. "https://127.0.0.1:PORT/api/"
  int textLimit = 140;
};

// Reads the service's start line from the file named by $QUILLORY_SANDBOX_JSON (or `path`).
// Throws std::runtime_error when it is missing or incomplete.
SandboxInfo loadSandbox();
SandboxInfo loadSandbox(const std::string& path);
// The service playing `layout` ("statusnet", "friendica", "design"), from the file named by
// $QUILLORY_SANDBOX_<LAYOUT>_JSON (FIXTURES sandbox_<layout>).
SandboxInfo loadSandboxLayout(const std::string& layout);
// Parses one start line.
SandboxInfo parseSandboxInfo(const std::string& json);

struct HttpReply {
  long status = 0;  // 0 when no status line arrived
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string error;  // libcurl's message when the transfer failed
  int curlCode = 0;

  std::optional<std::string> header(const std::string& lowerName) const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent as is (POST)
  long timeoutMs = 30000;
  long lowSpeedSeconds = 0;  // abort when under 1 byte/s for this long (0: never)
};

// One request over TLS, verified against the sandbox's CA (or `caFile`).
HttpReply httpRequest(const HttpRequest& request, const std::string& caFile);

class SandboxAdmin {
 public:
  explicit SandboxAdmin(SandboxInfo info) : info_(std::move(info)) {}

  // A fault as a query text, e.g. "kind=status&status=503&count=1&path=/1/statuses/".
  // Returns its id; throws std::runtime_error when the service refuses it.
  int injectFault(const std::string& spec);
  void clearFaults();
  // Faults, rate allowances and nonce memory cleared; the start's sign-in rules back.
  void reset();
  // New tweets now by authors followed by `user` (any account when empty); returns how many.
  int makeTweets(int count, const std::string& user = {});
  // One tweet with the given text by the given author (screen name), for the account `user`.
  int makeTweetBy(const std::string& user, const std::string& author, const std::string& text);
  // As makeTweets, each with the given text (the made-up texts may mention the accounts).
  int makeTweetsSaying(int count, const std::string& user, const std::string& text);
  void setTweetsPerMinute(double rate);
  void setLegacyOAuth(bool on);
  // Requests per hour and account (the service's rate limit); reset() restores the start's.
  void setHourlyLimit(int limit);
  // Seconds an allowance lasts (an hour at the start); reset() restores the start's.
  void setRateWindow(int seconds);
  // GET /admin/state as JSON text.
  std::string state();
  // Requests the service received from `caller` ("<consumer key> <token>", or "addr:<address>"
  // for requests without a token), refused ones included; 0 when none.
  std::int64_t received(const std::string& caller);
  // The user's profile picture changes to a new one at a new address; returns that address.
  std::string changePicture(const std::string& screenName);
  // A new account that can sign in and follows every author; returns its password.
  std::string addAccount(const std::string& screenName, const std::string& password = {});

  const SandboxInfo& info() const { return info_; }

 private:
  HttpReply call(const std::string& method, const std::string& path, const std::string& body);
  int madeTweets(const std::string& body);  // POST /admin/tweets, the "made" count

  SandboxInfo info_;
};

// Clears every fault when it goes out of scope, so a failing test leaves none behind.
class ScopedFaults {
 public:
  explicit ScopedFaults(SandboxAdmin& admin) : admin_(admin) {}
  ~ScopedFaults();
  ScopedFaults(const ScopedFaults&) = delete;
  ScopedFaults& operator=(const ScopedFaults&) = delete;

  int inject(const std::string& spec) { return admin_.injectFault(spec); }

 private:
  SandboxAdmin& admin_;
};

}  // namespace quillory::test
