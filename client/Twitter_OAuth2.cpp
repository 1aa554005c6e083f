/*
 * Gets what an OAuth 2 sign-in needs around the browser step and after it. RegisteredClient reuses
 * or registers the application's client. NewState makes the value the caller sends with the
 * authorization and later hands to CodeOf with the helper's result, which checks it against the
 * returned address and takes the code from there. ReadToken then reads the token from the
 * exchange's answer, and RefusedMessage words a declined sign-in.
 */
#include "Twitter_OAuth2.h"

#include <openssl/rand.h>

#include <array>
#include <memory>

#include "Twitter_HTTP.h"
#include "Twitter_JsonFields.h"
#include "Twitter_StringComposer.h"
#include "Twitter_TokenStore.h"
#include "messages.h"

namespace quillory::oauth2 {

TTwitterAppCredentials RegisteredClient(TTwitterHTTP& AHTTP, const TTwitterServer& AServer,
                                        const std::string& AClientName,
                                        const std::string& ARedirectURI,
                                        const TTwitterProxyDetails& AProxy,
                                        TTwitterTokenManager* AStore) {
  const TTwitterAppCredentials& known = AServer.Credentials();
  // A client registered for another callback address would be refused at the exchange.
  if (!known.Empty() && (known.RedirectURI.empty() || known.RedirectURI == ARedirectURI)) {
    return known;
  }
  // RegisterApp fills params with the registration's form fields, so it must run before the POST
  // that dereferences them.
  std::unique_ptr<TTwitterParamFactory> params;
  const std::string url =
      TTwitterURLAssembler(AServer).RegisterApp(AClientName, ARedirectURI, params);
  const std::string answer = AHTTP.PostForm(url, *params, AProxy);
  TTwitterAppCredentials client{JsonText(answer, {"client_id"}).value_or(""),
                                JsonText(answer, {"client_secret"}).value_or(""), ARedirectURI};
  if (client.Empty()) {
    throw ETwitterException(
        Subst(Tr("The server at %1 did not register the application."), {AServer.BaseURL()}));
  }
  if (AStore) {
    // Stores a copy of the server with the new credentials; AServer itself is const and stays
    // unchanged, so the caller holds the new client only through the return value.
    TTwitterServer kept = AServer;
    kept.SetCredentials(client);
    AStore->StoreServer(kept);
  }
  return client;
}

std::string NewState() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw ETwitterException(Tr("No random numbers are available for the sign-in."));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string state;
  // Each octet gives two lowercase hex digits, high nibble first; 0xA7 becomes "a7", so the state
  // is always 32 characters.
  for (const unsigned char b : bytes) {
    state += kHex[b >> 4];
    state += kHex[b & 15];
  }
  return state;
}

std::string CodeOf(const TTwitterLoginResult& AResult, const std::string& AState,
                   const TTwitterServer& AServer) {
  std::string code = AResult.Verifier;
  if (!AResult.Address.empty()) {
    // "error" is checked before "state", so a declining answer raises ETwitterSignInRefused even
    // when its state does not match.
    if (!QueryValueFromURL(AResult.Address, "error").empty()) {
      throw ETwitterSignInRefused(RefusedMessage(AServer));
    }
    if (QueryValueFromURL(AResult.Address, "state") != AState) {
      throw ETwitterException(
          Subst(Tr("The answer of the sign-in at %1 does not belong to this sign-in."),
                {AServer.BaseURL()}));
    }
    // A code found in the address replaces any typed Verifier.
    code = QueryValueFromURL(AResult.Address, "code");
  }
  if (code.empty()) {
    throw ETwitterException(
        Subst(Tr("The sign-in at %1 gave no authorization code."), {AServer.BaseURL()}));
  }
  return code;
}

TToken ReadToken(const std::string& AAnswer, const TTwitterServer& AServer) {
  TToken token{JsonText(AAnswer, {"access_token"}).value_or(""),
               JsonText(AAnswer, {"token_type"}).value_or("Bearer")};
  if (token.AccessToken.empty()) {
    throw ETwitterException(
        Subst(Tr("The server at %1 gave no access token."), {AServer.BaseURL()}));
  }
  // The stored "Token" says how the secret is used; it must not be empty.
  if (token.Type.empty()) token.Type = "Bearer";
  return token;
}

std::string RefusedMessage(const TTwitterServer& AServer) {
  return Subst(Tr("The sign-in at %1 was cancelled: the application was not allowed access."),
               {AServer.BaseURL()});
}

}  // namespace quillory::oauth2
