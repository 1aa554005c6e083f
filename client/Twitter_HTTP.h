// The client's only way onto the network: signed and unsigned requests to the service, the
// signed-in account's token, and the three-legged OAuth sign-in.
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "Twitter_Common.h"
#include "Twitter_HTTPRequest.h"
#include "Twitter_LoginPresenter.h"

namespace quillory {

class TTwitterParamFactory;
class TTwitterTokenManager;

// A required setting is missing (the run time's assertion kind, not an ETwitterException).
class EAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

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

  // Signs in AUsername: with the token stored for that name when ATokenManager has one (no
  // request is made), otherwise through the service's authorization page shown by the
  // presenter; the new token is stored. AUsername becomes the signed-in screen name. Returns true
  // or raises: EAssertionFailed for a missing application detail,
  // ETwitterXAuthNotAvailableException for AUseXAuth, ETwitterHTTPException subclasses for the
  // requests, ETwitterException when no presenter is set.
  bool Login(std::string& AUsername, const std::string& APassword,
             TTwitterTokenManager* ATokenManager, bool AUseXAuth,
             const TTwitterProxyDetails& AProxy);
  // Forgets the user token (the token store is not touched).
  void Logout();

  // Any thread: aborts the transfer in flight; later requests fail with
  // ETwitterHTTPConnectionException until ResetCancel.
  void Cancel() { FCancelled = true; }
  void ResetCancel() { FCancelled = false; }

  // The current (last) request object; ResponseCode -1 before the first request.
  const TTwitterHTTPRequest& HTTP() const;
  const TTwitterUserToken& UserToken() const { return FUserToken; }

  // Deployment settings: TLS trust, time-outs, the API host of the OAuth endpoints.
  const TTwitterHTTPSettings& Settings() const { return FSettings; }
  void SetSettings(TTwitterHTTPSettings AValue) { FSettings = std::move(AValue); }
  const std::string& ApiHost() const { return FApiHost; }
  void SetApiHost(std::string AValue) { FApiHost = std::move(AValue); }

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
  TTwitterLoginResult ShowLoginPage(const std::string& AURL, const std::string& AUsername,
                                    const std::string& APassword,
                                    const TTwitterProxyDetails& AProxy);

  const TTwitterApplicationDetails& FAppDetails;
  // Declared before FHTTP: the request objects use it.
  TTwitterHTTPConnectionCache FConnections;
  std::unique_ptr<TTwitterHTTPRequest> FHTTP;
  TTwitterUserToken FUserToken;
  TTwitterHTTPSettings FSettings;
  std::string FApiHost;
  TTwitterLoginPresenter* FLoginPresenter = nullptr;
  std::atomic<bool> FCancelled{false};
};

}  // namespace quillory
