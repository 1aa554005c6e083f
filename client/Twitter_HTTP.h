// The client's only way onto the network: signed and unsigned requests to the service, the
// signed-in account's token, and the three-legged OAuth sign-in.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Twitter_Common.h"
#include "Twitter_HTTPAnswer.h"
#include "Twitter_HTTPRequest.h"
#include "Twitter_LoginPresenter.h"
#include "Twitter_OAuth.h"
#include "Twitter_Server.h"

namespace quillory {

class TTwitterParamFactory;
class TTwitterTokenManager;

// A required setting is missing (the run time's assertion kind, not an ETwitterException).
class EAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Used from one thread at a time, except Cancel, which any thread may call at any time.
class TTwitterHTTP {
 public:
  // Keeps a reference to AAppDetails, which must outlive the transport. Sends nothing.
  explicit TTwitterHTTP(const TTwitterApplicationDetails& AAppDetails);
  ~TTwitterHTTP();
  TTwitterHTTP(const TTwitterHTTP&) = delete;
  TTwitterHTTP& operator=(const TTwitterHTTP&) = delete;

  // Replaces the request object by a fresh one for AURL with the request settings and AProxy.
  void New(const std::string& AURL, const TTwitterProxyDetails& AProxy);

  // GET AURL and return the body. With either flag the request carries one OAuth Authorization
  // header signed with the consumer and the current user token; without, none.
  std::string Get(const std::string& AURL, bool ARequiresAuth, const TTwitterProxyDetails& AProxy,
                  bool ABetterWithAuth = false);
  // Signed POST of AParams as the form body. Without a complete user token (token, secret and
  // user name) nothing is sent and the result is empty.
  std::string Post(const std::string& AURL, const TTwitterParamFactory& AParams,
                   const TTwitterProxyDetails& AProxy);
  // POST of AParams as the form body with no authorization (an OAuth 2 client's registration
  // and token exchange).
  std::string PostForm(const std::string& AURL, const TTwitterParamFactory& AParams,
                       const TTwitterProxyDetails& AProxy);

  // Signs in AUsername at Server(): with the token stored for that account when ATokenManager
  // has one (no request is made), otherwise through the server's authorization page shown by
  // the presenter (OAuth 1.0a, or OAuth 2 with the application registered at the server first);
  // the new token is stored. AUsername becomes the signed-in screen name (asked of the server
  // when its token answer does not say). Returns true or raises: EAssertionFailed for a missing
  // application detail, ETwitterXAuthNotAvailableException for AUseXAuth,
  // ETwitterSignInRefused when the user declined at the server, ETwitterHTTPException
  // subclasses for the requests, ETwitterException when no presenter is set or an answer of the
  // sign-in cannot be used.
  bool Login(std::string& AUsername, const std::string& APassword,
             TTwitterTokenManager* ATokenManager, bool AUseXAuth,
             const TTwitterProxyDetails& AProxy);
  // Forgets the user token (the token store is not touched).
  void Logout();

  // The one member safe to call from another thread: aborts the request in flight, if any,
  // within about a second (connecting included), and makes every later request of this
  // transport fail at once with ETwitterHTTPConnectionException("The request was cancelled"),
  // until ResetCancel.
  void Cancel() { FCancelled.store(true); }
  void ResetCancel() { FCancelled.store(false); }

  // The current (last) request object; ResponseCode -1 before the first request.
  const TTwitterHTTPRequest& HTTP() const;
  const TTwitterUserToken& UserToken() const { return FUserToken; }
  // The allowance announced by the last answer that carried one.
  const TTwitterRateLimit& RateLimit() const { return FRateLimit; }
  // What the last answer meant (NoAnswer before the first request and when none arrived).
  const TTwitterAnswer& LastAnswer() const { return FLastAnswer; }

  // The clock the requests are signed with. A signed request refused with 400 or 401 whose
  // answer's Date is more than a minute away from it teaches it the service's time, and is sent
  // once more; the offset stays for later requests. A refusal after that retry says how far the
  // computer's clock is off.
  TOAuthClock& Clock() { return FClock; }
  const TOAuthClock& Clock() const { return FClock; }

  // Deployment settings: TLS trust, time-outs.
  const TTwitterHTTPSettings& Settings() const { return FSettings; }
  void SetSettings(TTwitterHTTPSettings AValue) { FSettings = std::move(AValue); }
  // The server requests go to: where its OAuth endpoints are, how it signs, with which
  // application credentials.
  const TTwitterServer& Server() const { return FServer; }
  void SetServer(TTwitterServer AValue) { FServer = std::move(AValue); }
  // Our own service in its own layout at https://AValue/ (the deployment's API host).
  std::string ApiHost() const { return FServer.HostId(); }
  void SetApiHost(const std::string& AValue);

  // Shows the authorization page during the sign-in; not owned, must outlive its use.
  TTwitterLoginPresenter* LoginPresenter() const { return FLoginPresenter; }
  void SetLoginPresenter(TTwitterLoginPresenter* AValue) { FLoginPresenter = AValue; }

 private:
  // Signed GET whose signature also covers the protocol parameter AExtraName (oauth_callback or
  // oauth_verifier) when AExtraValue is not empty.
  std::string SignedGet(const std::string& AURL, const TTwitterProxyDetails& AProxy,
                        const char* AExtraName, const std::string& AExtraValue);
  std::string AuthorizationHeader(const std::string& AURL, const char* AExtraName,
                                  const std::string& AExtraValue) const;
  // ASend prepares, signs and sends one request; see Clock.
  std::string WithClockCheck(const std::function<std::string()>& ASend);
  // Runs the prepared request object, notes the allowance of its answer and what the answer
  // meant, failed or not, and logs it. An error status raises with the answer's facts.
  std::string Exchange(const char* AMethod, const std::function<std::string()>& APerform);
  // AText without the secrets this transport knows of (and whatever follows a signature).
  std::string WithoutSecrets(std::string AText) const;
  TTwitterLoginResult ShowLoginPage(const std::string& AURL, const std::string& AUsername,
                                    const std::string& APassword,
                                    const TTwitterProxyDetails& AProxy);
  // The two sign-in flows; each leaves the new token in FUserToken.
  void SignInOAuth1(const std::string& AUsername, const std::string& APassword,
                    const TTwitterProxyDetails& AProxy);
  void SignInOAuth2(const std::string& AUsername, const std::string& APassword,
                    TTwitterTokenManager* ATokenManager, const TTwitterProxyDetails& AProxy);
  // Asks the server whose token FUserToken holds (screen name and id).
  void LearnAccount(const TTwitterProxyDetails& AProxy);
  // "Authorization: Bearer ..." for AURL on an OAuth 2 server holding a token, when AURL is on
  // that server; empty otherwise.
  std::string BearerHeader(const std::string& AURL) const;
  const TTwitterApplicationDetails& FAppDetails;
  // Declared before FHTTP: the request objects use it.
  TTwitterHTTPConnectionCache FConnections;
  std::unique_ptr<TTwitterHTTPRequest> FHTTP;
  TTwitterUserToken FUserToken;
  TOAuthClock FClock;
  TTwitterRateLimit FRateLimit;
  TTwitterAnswer FLastAnswer;
  TTwitterHTTPSettings FSettings;
  TTwitterServer FServer;
  TTwitterLoginPresenter* FLoginPresenter = nullptr;
  std::atomic<bool> FCancelled{false};
};

}  // namespace quillory
