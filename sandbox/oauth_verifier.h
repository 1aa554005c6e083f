// Checks OAuth 1.0 signed requests: Authorization header, consumer, timestamp window, token,
// HMAC-SHA1 signature and nonce replay.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "text.h"

namespace sandbox {

struct SignedRequest {
  std::string method;         // "GET", "POST"
  std::string baseUri;        // scheme://host[:port]/path, as the client addressed it
  Pairs query;                // decoded query parameters
  Pairs form;                 // decoded form body (application/x-www-form-urlencoded only)
  std::string authorization;  // value of the Authorization header, may be empty
};

struct OAuthCheck {
  bool ok = false;
  bool present = false;  // an OAuth Authorization header was sent at all
  std::string reason;    // why it was refused; never holds a secret
  Pairs protocol;        // the decoded oauth_* parameters of the header
  std::string token;     // oauth_token (may be empty)
  std::string consumerKey;

  std::optional<std::string> param(std::string_view name) const {
    return findValue(protocol, name);
  }
};

// Parses `OAuth name="value", ...` into decoded pairs; nullopt when it is not an OAuth header.
std::optional<Pairs> parseAuthorizationHeader(std::string_view header);

class OAuthVerifier {
 public:
  // Returns the secret of a token given to that consumer, or nullopt when there is none.
  using TokenSecretLookup = std::function<std::optional<std::string>(const std::string& consumerKey,
                                                                     const std::string& token)>;
  using Consumers = std::map<std::string, std::string>;  // key: secret

  OAuthVerifier(Consumers consumers, int windowSeconds);

  // `tokenRequired`: a non-empty, known token must be given (every call but request_token).
  OAuthCheck verify(const SignedRequest& request, const TokenSecretLookup& lookup,
                    bool tokenRequired, std::time_t now);

  void forgetNonces();

  // OAuthCheck::reason of a timestamp outside the window, and of an unknown consumer.
  static constexpr const char* kTimestampReason = "timestamp outside the accepted window";
  static constexpr const char* kConsumerReason = "unknown consumer key";
  bool knowsConsumer(const std::string& key) const { return consumers_.count(key) != 0; }

 private:
  Consumers consumers_;
  int window_;
  std::mutex mutex_;
  // (timestamp, nonce, token) of every accepted request inside the window.
  std::set<std::tuple<std::int64_t, std::string, std::string>> seen_;
};

}  // namespace sandbox
