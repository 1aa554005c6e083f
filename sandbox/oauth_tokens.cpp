// The token exchanges of the sign-in: request_token (signed by the consumer alone) and
// access_token (signed with the authorized request token).
#include <ctime>

#include "routes.h"
#include "signing_rules.h"
#include "text.h"

namespace sandbox {

namespace {

// Marked no-store because the answer holds fresh token secrets.
void sendTokenAnswer(httplib::Response& res, const std::string& text) {
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_content(text, "application/x-www-form-urlencoded");
}

// The signature of a token request; the secret of a token comes from `lookup`. Answers 401 and
// returns nullopt when it fails.
std::optional<OAuthCheck> verifyTokenRequest(Call& call,
                                             const OAuthVerifier::TokenSecretLookup& lookup,
                                             bool tokenRequired) {
  const std::time_t now = std::time(nullptr);
  // Purging before verification makes an expired request token unknown to the lookup, so it fails
  // as unknown or expired.
  call.svc.store.purgeRequestTokens(now);
  OAuthCheck check = call.svc.verifier.verify(signedRequestOf(call.svc, call.req, call.body.raw),
                                              lookup, tokenRequired, now);
  if (!check.ok) {
    refuseSignature(call.svc, call.res, call.req, check.reason);
    return std::nullopt;
  }
  return check;
}

void requestToken(Call& call) {
  Store& store = call.svc.store;
  // No token is required. When one is sent, it must belong to the signing consumer, as a request
  // token or else as an access token.
  const auto check = verifyTokenRequest(
      call,
      [&store](const std::string& consumer,
               const std::string& token) -> std::optional<std::string> {
        if (auto it = store.requestTokens.find(token);
            it != store.requestTokens.end() && it->second.consumerKey == consumer)
          return it->second.secret;
        if (auto it = store.accessTokens.find(token);
            it != store.accessTokens.end() && it->second.consumerKey == consumer)
          return it->second.secret;
        return std::nullopt;
      },
      false);
  if (!check) return;
  const std::string callback = check->param("oauth_callback").value_or("");
  // An empty callback is refused unless legacyOAuth is set.
  if (callback.empty() && !call.svc.legacyOAuth) {
    return refuseSignature(call.svc, call.res, call.req,
                           "oauth_callback is required (use \"oob\" without a callback)");
  }
  const std::string token = randomToken(32);
  RequestToken rt;
  rt.secret = randomSecret(40);
  rt.callback = callback;
  rt.created = std::time(nullptr);
  // The consumer key is recorded so that access_token accepts this token only when the same
  // consumer signs.
  rt.consumerKey = check->consumerKey;
  // oauth_callback_confirmed is false only for a legacy request without a callback. The answer is
  // built before rt is moved into the store.
  const std::string answer = "oauth_token=" + token +
                             "&oauth_token_secret=" + oauthEncode(rt.secret) +
                             "&oauth_callback_confirmed=" + (callback.empty() ? "false" : "true");
  store.requestTokens[token] = std::move(rt);
  sendTokenAnswer(call.res, answer);
}

void accessToken(Call& call) {
  Service& svc = call.svc;
  Store& store = svc.store;
  // A token is required and must be a request token of the signing consumer.
  const auto check = verifyTokenRequest(
      call,
      [&store](const std::string& consumer,
               const std::string& token) -> std::optional<std::string> {
        auto it = store.requestTokens.find(token);
        if (it == store.requestTokens.end() || it->second.consumerKey != consumer) {
          return std::nullopt;
        }
        return it->second.secret;
      },
      true);
  if (!check) return;
  // The lookup found check.token during verification, so the entry is present here.
  auto it = store.requestTokens.find(check->token);
  RequestToken& rt = it->second;
  // The token must have been signed in on the page and not cancelled.
  if (rt.denied || rt.userId == 0) {
    return refuseSignature(call.svc, call.res, call.req, "the request token was not authorized");
  }
  const auto verifier = check->param("oauth_verifier");
  // A given verifier must match the stored one; a missing one passes only with legacyOAuth.
  if (verifier ? !sameSecret(*verifier, rt.verifier) : !svc.legacyOAuth) {
    return refuseSignature(call.svc, call.res, call.req,
                           verifier ? "wrong oauth_verifier" : "oauth_verifier is required");
  }
  // Both values are copied before the erase, because rt refers into the erased entry.
  const std::int64_t userId = rt.userId;
  const std::string consumer = rt.consumerKey;
  store.requestTokens.erase(it);  // a request token is good for one exchange

  // The same application and account always get the same access token, as with the service.
  std::string token;
  // Reuse is keyed by user and consumer; with several matches, the last in iteration order wins.
  for (const auto& [key, at] : store.accessTokens) {
    if (at.userId == userId && at.consumerKey == consumer) token = key;
  }
  if (token.empty()) {
    token = std::to_string(userId) + "-" + randomToken(40);
    // A new token starts with the user id and a dash, records the consumer, and the set is saved
    // through saveAccessTokens.
    store.accessTokens[token] = AccessToken{randomSecret(42), userId, consumer};
    svc.saveAccessTokens();
  }
  std::string answer = "oauth_token=" + token +
                       "&oauth_token_secret=" + oauthEncode(store.accessTokens[token].secret);
  // Some servers leave out who signed in: the client asks verify_credentials.
  if (svc.layout.accessTokenNamesUser) {
    const User* user = store.userById(userId);
    // screen_name is empty when no user has that id.
    answer += "&user_id=" + std::to_string(userId) +
              "&screen_name=" + oauthEncode(user ? user->screenName : "");
  }
  sendTokenAnswer(call.res, answer);
}

}  // namespace

void registerOAuthTokens(Routes& routes) {
  const std::string& root = routes.service().layout.oauthRoot;
  if (root.empty()) return;
  // Both exchanges answer GET and POST; nothing is registered when oauthRoot is empty.
  for (const char* method : {"GET", "POST"}) {
    routes.page(method, root + "/request_token", requestToken);
    routes.page(method, root + "/access_token", accessToken);
  }
}

}  // namespace sandbox
