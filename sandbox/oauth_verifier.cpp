/*
 * Checks OAuth 1.0 HMAC-SHA1 signed requests. parseAuthorizationHeader splits an OAuth
 * Authorization header into decoded name/value pairs. verify then runs its checks in order: the
 * header, duplicate names, required parameters, method, version, consumer, timestamp window, the
 * token secret from the caller's lookup and the signature. Only after all of these pass does it
 * record the timestamp, nonce and token, so a replay is refused. The seen set is shared across
 * calls and guarded by mutex_, which forgetNonces also takes.
 */
#include "oauth_verifier.h"

#include <cctype>

#include "signing_rules.h"

namespace sandbox {

namespace {

void skipBlanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

}  // namespace

// The scheme matches "oauth" in any case and must be followed by a blank or the end. Then come
// name="value" pairs separated by commas, each name and value passed through percentDecode. A
// value ends at the next double quote, and a header of "OAuth" alone yields an empty list.
std::optional<Pairs> parseAuthorizationHeader(std::string_view header) {
  std::size_t i = 0;
  skipBlanks(header, i);
  // Fewer than five characters after the leading blanks cannot hold the scheme.
  if (header.size() < i + 5) return std::nullopt;
  std::string scheme(header.substr(i, 5));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "oauth") return std::nullopt;
  i += 5;
  if (i < header.size() && header[i] != ' ' && header[i] != '\t') return std::nullopt;
  Pairs pairs;
  while (true) {
    skipBlanks(header, i);
    if (i >= header.size()) break;
    const std::size_t eq = header.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view name = header.substr(i, eq - i);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    i = eq + 1;
    skipBlanks(header, i);
    if (i >= header.size() || header[i] != '"') return std::nullopt;
    const std::size_t close = header.find('"', i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    pairs.emplace_back(percentDecode(name, false),
                       percentDecode(header.substr(i + 1, close - i - 1), false));
    i = close + 1;
    skipBlanks(header, i);
    if (i >= header.size()) break;
    if (header[i] != ',') return std::nullopt;
    ++i;
  }
  return pairs;
}

OAuthVerifier::OAuthVerifier(Consumers consumers, int windowSeconds)
    : consumers_(std::move(consumers)), window_(windowSeconds) {}

void OAuthVerifier::forgetNonces() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

OAuthCheck OAuthVerifier::verify(const SignedRequest& request, const TokenSecretLookup& lookup,
                                 bool tokenRequired, std::time_t now) {
  OAuthCheck check;
  if (request.authorization.empty()) {
    check.reason = "no Authorization header";
    return check;
  }
  auto header = parseAuthorizationHeader(request.authorization);
  if (!header) {
    check.reason = "the Authorization header is not an OAuth header";
    return check;
  }
  check.present = true;
  Pairs protocol;
  for (auto& [name, value] : *header) {
    // realm never enters protocol, so it is left out of the checks and of the signature base.
    if (name == "realm") continue;
    // A repeated name is refused rather than one of its values being chosen.
    if (findValue(protocol, name)) {
      check.reason = "parameter " + name + " given twice";
      return check;
    }
    protocol.emplace_back(name, value);
  }
  check.protocol = protocol;
  const auto consumer = findValue(protocol, "oauth_consumer_key");
  const auto signature = findValue(protocol, "oauth_signature");
  const auto method = findValue(protocol, "oauth_signature_method");
  const auto timestamp = findValue(protocol, "oauth_timestamp");
  const auto nonce = findValue(protocol, "oauth_nonce");
  const auto version = findValue(protocol, "oauth_version");
  const auto token = findValue(protocol, "oauth_token");
  check.token = token.value_or("");

  if (!consumer || !signature || !method || !timestamp || !nonce) {
    check.reason = "a required oauth_ parameter is missing";
    return check;
  }
  if (*method != "HMAC-SHA1") {
    check.reason = "unsupported signature method";
    return check;
  }
  if (version && *version != "1.0") {
    check.reason = "unsupported oauth_version";
    return check;
  }
  // Every key is compared, each in constant time.
  const std::string* consumerSecret = nullptr;
  for (const auto& [key, secret] : consumers_) {
    if (sameSecret(*consumer, key)) consumerSecret = &secret;
  }
  if (consumerSecret == nullptr) {
    check.reason = kConsumerReason;
    return check;
  }
  check.consumerKey = *consumer;
  const auto ts = parseInt64(*timestamp);
  if (!ts || *ts <= 0) {
    check.reason = "malformed timestamp";
    return check;
  }
  // With window_ 300 and now 10000, timestamps 9700 through 10300 are accepted.
  if (*ts < now - window_ || *ts > now + window_) {
    check.reason = kTimestampReason;
    return check;
  }
  if (nonce->empty()) {
    check.reason = "empty nonce";
    return check;
  }
  std::string tokenSecret;
  // A token's secret comes from the caller's lookup with the consumer key. With no token, signing
  // uses an empty token secret unless tokenRequired refuses the request.
  if (!check.token.empty()) {
    auto secret = lookup(check.consumerKey, check.token);
    if (!secret) {
      check.reason = "unknown or expired token";
      return check;
    }
    tokenSecret = std::move(*secret);
  } else if (tokenRequired) {
    check.reason = "no token given";
    return check;
  }

  // The base string covers the protocol parameters plus all query and form parameters.
  Pairs all = protocol;
  all.insert(all.end(), request.query.begin(), request.query.end());
  all.insert(all.end(), request.form.begin(), request.form.end());
  const std::string base = signatureBaseString(request.method, request.baseUri, all);
  if (!signatureMatches(base, *consumerSecret, tokenSecret, *signature)) {
    check.reason = "invalid signature";
    return check;
  }

  // The nonce is recorded only after the signature passes, so requests with a bad signature never
  // use up a nonce.
  std::lock_guard lock(mutex_);
  // Entries older than the window can never match again: a request that old is refused above.
  while (!seen_.empty() && std::get<0>(*seen_.begin()) < now - window_) {
    // The loop stops at the first entry inside the window, which relies on seen_ being ordered by
    // timestamp first.
    seen_.erase(seen_.begin());
  }
  // The key is (timestamp, nonce, token), so the same nonce is accepted again with another
  // timestamp or token.
  if (!seen_.emplace(*ts, *nonce, check.token).second) {
    check.reason = "nonce already used with this timestamp and token";
    return check;
  }
  check.ok = true;
  return check;
}

}  // namespace sandbox
