// TTwitter: the one object through which the program talks to the service. Every operation asks
// the URL assembler for its request, sends it through the transport and hands the answer to the
// parser. Read operations let failures through; write operations report each failure once
// through OnError or OnException, and raise ETwitterException when neither is assigned.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Twitter_Common.h"
#include "Twitter_Server.h"
#include "Twitter_Timelines.h"

namespace quillory {

class TTwitterHTTP;
class TTwitterParser;
class TTwitterURLAssembler;
class TTwitterParamFactory;
class TTwitterTokenManager;
class TTwitterTweet;
class TTwitterUser;
struct TTwitterRateLimitData;
struct TTwitterRateLimit;
class TOAuthClock;
class TTwitterServerDirectory;
struct TTwitterServerSettings;

using TTwitterStatusEvent = std::function<void(std::int32_t AResponseCode, const std::string& AMsg,
                                               TTwitterStatusAction AAction)>;
using TTwitterExceptionEvent = std::function<void(const std::string& AMsg)>;
using TTwitterUsernameChangeEvent = std::function<void(const std::string& ANewUsername)>;
using TTwitterRawResponseEvent =
    std::function<void(const std::string& AURL, const std::string& AResponse)>;
using TTwitterRateLimitStatusEvent =
    std::function<void(const TTwitterRateLimitData& ARateLimitDetails)>;
// One call per tweet of a fetched timeline. The timeline keeps the tweet: a handler reads it
// (or copies it) but must not keep the pointer, which dies with the timeline's Clear, or at
// once for a repeated tweet when NoDuplicates is off.
using TTwitterTimelineTweetEvent =
    std::function<void(TTwitterTimelines ATimeline, const TTwitterTweet* ATweet)>;

class TTwitter {
 public:
  TTwitter();
  ~TTwitter();
  TTwitter(const TTwitter&) = delete;
  TTwitter& operator=(const TTwitter&) = delete;

  // --- settings and state ---
  TTwitterApplicationDetails& ApplicationDetails() { return *FApplicationDetails; }
  bool AutoRateCheck() const { return FAutoRateCheck; }
  void SetAutoRateCheck(bool value) { FAutoRateCheck = value; }
  bool LoggedIn() const { return FLoggedIn; }
  // Only pre-fills the password field of the service's sign-in page.
  const std::string& Password() const { return FPassword; }
  void SetPassword(std::string value) { FPassword = std::move(value); }
  TTwitterProxyDetails& Proxy() { return *FProxy; }
  TTwitterTimelineManager& Timelines() { return *FTimelines; }
  // The timeline of the people this account follows, the one the tray polls: our own service's
  // unsigned following timeline, elsewhere the signed home timeline (since-id and an explicit
  // count). It is the Following timeline; its requests follow the server.
  TTwitterTimeline& FollowedTimeline() { return FTimelines->Following(); }
  // Not owned; may be nullptr (then nothing is stored).
  TTwitterTokenManager* TokenStore() const { return FTokenManager; }
  void SetTokenStore(TTwitterTokenManager* value) { FTokenManager = value; }
  // Before Login: the account whose stored token to use. After a successful Login: the
  // signed-in screen name (the server's is Account().Server).
  const std::string& Username() const { return FUsername; }
  // Takes an account's text form, "NAME" (the deployment's own service) or "NAME@HOST"; an
  // empty text signs in a new account at our own service (SetAccount with an empty name and a
  // server signs in a new account there). Throws ETwitterServerException for a HOST that is no
  // server address.
  void SetUsername(const std::string& value);
  // The account to sign in with, or the one signed in: screen name and server (empty: the
  // deployment's own service). An account at our own service's address is our own service's.
  TTwitterAccount Account() const;
  void SetAccount(TTwitterAccount AValue);
  TTwitterUserManager& Users() { return *FUsers; }
  bool UseXAuth() const { return FUseXAuth; }
  void SetUseXAuth(bool value) { FUseXAuth = value; }

  // The deployment's API host ("api.example.com" or "127.0.0.1:8443"): our own service in its
  // own layout at https://host/. Throws std::invalid_argument for a text that is not a bare host.
  // Empty when our own service was given by address in another layout.
  const std::string& ApiHost() const;
  void SetApiHost(const std::string& AApiHost);
  // Our own service by address and, when the deployment names it, layout (otherwise the server
  // is asked once, when first needed). Throws ETwitterServerException for a bad address.
  void SetOwnServer(const TTwitterServerSettings& ASettings);
  // Our own service's base address, "https://host[:port][/path]/"; empty before one is set.
  const std::string& OwnServerAddress() const;
  // What the deployment says of other servers ("[Server HOST]" sections).
  void SetServerSettings(std::vector<TTwitterServerSettings> ASettings);

  // The server of the account signed in (or chosen with SetAccount), else our own service: its
  // layout, text limit, sign-in kind. May ask our own service for its layout the first time.
  const TTwitterServer& Server();
  // The server at AAddress ("https://host[:port][/path]/", "host", ...): remembered from an
  // earlier run, named in the deployment, or asked now and remembered in the token store. For
  // the sign-in window's "Add an Account" before it signs in. Throws ETwitterServerException
  // (no server address, or a server speaking none of the layouts: the message names the address
  // and what was tried; a server that cannot be reached).
  TTwitterServer FindServer(const std::string& AAddress);
  // The transport, for its deployment settings (CA file, sign-in presenter) and the status of
  // the last request. Its Cancel is the one member safe to call from another thread (while this
  // thread is inside a request); the transport lives as long as the component.
  TTwitterHTTP& HTTP() { return *FHTTP; }

  // --- events (all called on the calling thread before the operation returns) ---
  TTwitterTimelineTweetEvent OnAsyncTimeline;
  TTwitterStatusEvent OnError;
  TTwitterExceptionEvent OnException;
  TTwitterRateLimitStatusEvent OnRateLimitStatus;
  TTwitterRawResponseEvent OnRawResponse;
  TTwitterUsernameChangeEvent OnUsernameChange;

  // --- sign-in ---
  // Signs in (stored token first, otherwise the browser flow). True on success; failures
  // propagate and leave LoggedIn false. Raises OnUsernameChange after every success.
  bool Login();
  void Logout();
  // Removes the signed-in account's stored token. Does not sign out.
  void ForgetUser();

  // --- read operations: failures propagate ---
  void GetRateLimitStatus();
  // Ids of the accounts aScreenName follows; nullopt when the answer holds no id list.
  std::optional<std::vector<std::int32_t>> FriendsIds(const std::string& aScreenName);
  std::unique_ptr<TTwitterUser> GetUserInfo(const std::string& AUsername, bool AIncludeEntities);
  std::unique_ptr<TTwitterUser> GetUserInfo(std::int64_t AID, bool AIncludeEntities);

  // --- write operations: failures are reported, the result is then nullptr ---
  // Coordinates outside -90..90 / -180..180 are not sent (181 sends none).
  std::unique_ptr<TTwitterTweet> PostTweet(const std::string& AMsg,
                                           std::int64_t AReplyToStatusID = 0,
                                           long double ALat = 181, long double ALong = 181,
                                           const std::string& APlaceID = {},
                                           bool ADisplayCoordinates = false, bool ATrimUser = false,
                                           bool AIncludeEntities = false);
  std::unique_ptr<TTwitterTweet> ReTweet(std::int64_t TweetID, bool AIncludeEntities = false);
  std::unique_ptr<TTwitterTweet> AddFavorite(std::int64_t TweetID, bool AIncludeEntities = false);
  void UpdateProfile(const std::string& aName, const std::string& aURL,
                     const std::string& aLocation, const std::string& aDescription,
                     bool AIncludeEntities = false);
  void UpdateProfileImage(const std::string& ImageData, bool AIncludeEntities = false);
  void Follow(std::int64_t aUserID, bool aFollow = false, bool aIncludeEntities = false);
  void Follow(const std::string& ScreenName, bool aFollow = false, bool aIncludeEntities = false);
  void UnFollow(const std::string& ScreenName, bool aIncludeEntities = false);

  // The fixed message for an HTTP status code; empty for codes without one.
  static std::string StatusCodeMessage(std::int32_t ACode);
  // Status code of the last request: -1 before the first and when no status line arrived.
  std::int32_t ResponseCode() const;
  // The allowance the service announced with its last answer.
  const TTwitterRateLimit& RateLimit() const;
  // The clock requests are signed with, and the offset learned for this session.
  TOAuthClock& Clock();

 private:
  friend class TTwitterTimeline;

  // Raised without a handler: an ETwitterException carrying AAnswer when given.
  void ReportError(std::int32_t ACode, const std::string& AMsg, TTwitterStatusAction AAction,
                   bool AIsException, const TTwitterAnswer* AAnswer = nullptr);
  std::string SendGet(bool ARequiresAuth, const std::string& AURL, bool ABetterWithAuth);
  std::string SendPost(const std::string& AURL, const TTwitterParamFactory& AParams);
  // AExpectUser: the answer must hold the user record (follow, unfollow); an answer without one
  // is a failure.
  void SendPostAction(const std::string& AURL, std::unique_ptr<TTwitterParamFactory> AParams,
                      TTwitterStatusAction AAction, bool AExpectUser = false);
  // Whether AResponse is a user record.
  bool HoldsUser(const std::string& AResponse) const;
  std::unique_ptr<TTwitterTweet> SendTweetAction(const std::string& AURL,
                                                 std::unique_ptr<TTwitterParamFactory> AParams,
                                                 TTwitterStatusAction AAction);
  const TTwitterURLAssembler& URLFactory();
  // Makes AServer the one requests go to.
  void UseServer(const TTwitterServer& AServer);
  // A write needs the complete token the transport signs with; without one it reports the
  // failure and the caller sends nothing.
  bool RefuseUnsignedWrite(TTwitterStatusAction AAction);
  // Reports how a write ended, from the failure it raised (if any) and the status it got: an
  // exception with an error status as that exception, anything else but a 200 by its status.
  // True when the write raised nothing.
  bool ReportWriteOutcome(const std::exception_ptr& AError, TTwitterStatusAction AAction);

  std::unique_ptr<TTwitterApplicationDetails> FApplicationDetails;
  bool FAutoRateCheck = false;
  std::unique_ptr<TTwitterHTTP> FHTTP;
  bool FLoggedIn = false;
  std::unique_ptr<TTwitterParser> FParser;
  std::string FPassword;
  std::unique_ptr<TTwitterProxyDetails> FProxy;
  std::unique_ptr<TTwitterTimelineManager> FTimelines;
  TTwitterTokenManager* FTokenManager = nullptr;
  std::unique_ptr<TTwitterURLAssembler> FURLFactory;
  std::string FUsername;
  std::unique_ptr<TTwitterServerDirectory> FServers;
  std::string FApiHost;
  // The account's server; empty: our own service.
  std::string FAccountServer;
  // The server requests go to now; FServerKnown is false until our own service's layout is known.
  TTwitterServer FServer;
  bool FServerKnown = false;
  std::unique_ptr<TTwitterUserManager> FUsers;
  bool FUseXAuth = false;
  // Status of the last POST itself, read before any rate check replaces the request object.
  std::int32_t FPostStatus = -1;
  // What the last SendGet's own answer meant, read before any rate check.
  TTwitterOutcome FGetOutcome = TTwitterOutcome::NoAnswer;
};

}  // namespace quillory
