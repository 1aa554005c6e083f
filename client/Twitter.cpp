/*
 * Implements TTwitter: picking the server requests go to, sign-in, and the read and write
 * operations built on the URL assembler, the transport and the parser. The server is resolved
 * lazily. SetApiHost settles it at once, while SetOwnServer and a change of account server clear
 * FServerKnown, and the next Server() call, which URLFactory makes first, asks the server
 * directory. Reads send through the transport and let exceptions through. Writes pass
 * RefuseUnsignedWrite, then SendPost, which records FPostStatus before any rate check, then
 * ReportWriteOutcome and a check for answers without a record. ReportError hands each failure to
 * OnError or OnException, or throws ETwitterException when the matching handler is unset.
 */
#include "Twitter.h"

#include <exception>
#include <utility>

#include "Twitter_Data.h"
#include "Twitter_HTTP.h"
#include "Twitter_ServerDirectory.h"
#include "Twitter_StringComposer.h"
#include "Twitter_TokenStore.h"
#include "messages.h"

namespace quillory {

namespace {

// User-facing texts, kept together and translated when they are shown.
std::string MessageLengthMessage(std::int32_t ALimit) {
  // The default limit keeps its fixed wording; any other limit is substituted, e.g. 500 gives
  // "between 1 and 500 characters".
  if (ALimit == TTwitterServer::kDefaultTextLimit) {
    return Tr("Twitter Messages must be between 1 and 140 Characters long!");
  }
  return Subst(Tr("Messages must be between 1 and %1 characters long."), {std::to_string(ALimit)});
}
// Thrown by Server() when no own service address is set.
const char* NoApiHostMessage() { return Tr("No API host is set: the deployment names none."); }
// A server may answer a path it lacks with an empty page and status 200.
const char* NoRecordMessage() {
  return Tr("The server's answer holds no record: the request did not take effect.");
}

}  // namespace

// FHTTP is built from *FApplicationDetails, which works because FApplicationDetails is declared,
// and so constructed, before FHTTP; the timeline and user managers get this component.
TTwitter::TTwitter()
    : FApplicationDetails(std::make_unique<TTwitterApplicationDetails>()),
      FHTTP(std::make_unique<TTwitterHTTP>(*FApplicationDetails)),
      FParser(std::make_unique<TTwitterParser>()),
      FProxy(std::make_unique<TTwitterProxyDetails>()),
      FTimelines(std::make_unique<TTwitterTimelineManager>(this)),
      FServers(std::make_unique<TTwitterServerDirectory>()),
      FUsers(std::make_unique<TTwitterUserManager>(this)) {}

TTwitter::~TTwitter() = default;

const std::string& TTwitter::ApiHost() const { return FApiHost; }

void TTwitter::SetApiHost(const std::string& AApiHost) {
  // An API host already fixes the layout, so UseServer below settles the server at once, and
  // clearing FAccountServer points the account at our own service.
  TTwitterServer server = TTwitterServer::FromApiHost(AApiHost);
  server.SetOwnService(true);
  FServers->SetOwnServer({server.BaseURL(), server.Layout(), {}, 0});
  FApiHost = AApiHost;
  FAccountServer.clear();
  UseServer(server);
}

void TTwitter::SetOwnServer(const TTwitterServerSettings& ASettings) {
  TTwitterServerSettings settings = ASettings;
  // Stored in normalized form, so OwnServerAddress returns that form rather than the caller's
  // text.
  settings.BaseURL = NormalizeServerAddress(settings.BaseURL);
  FServers->SetOwnServer(settings);
  FApiHost.clear();
  FAccountServer.clear();
  // Dropping the assembler and FServerKnown forces the next Server() call through the directory;
  // URLFactory calls Server() first, so it never hands out the previous server's assembler.
  FURLFactory.reset();
  FServerKnown = false;
  // Known without asking: used at once, as an API host is.
  if (settings.Layout) Server();
}

const std::string& TTwitter::OwnServerAddress() const {
  return FServers->OwnServerSettings().BaseURL;
}

void TTwitter::SetServerSettings(std::vector<TTwitterServerSettings> ASettings) {
  FServers->SetServerSettings(std::move(ASettings));
}

// This is the only place FServerKnown becomes true, and it points both the assembler and the
// transport at the same server.
void TTwitter::UseServer(const TTwitterServer& AServer) {
  FServer = AServer;
  FServerKnown = true;
  FURLFactory = std::make_unique<TTwitterURLAssembler>(AServer);
  FHTTP->SetServer(AServer);
}

const TTwitterServer& TTwitter::Server() {
  // The own service's address is checked even when FAccountServer names another server, so a
  // deployment without one fails here for every account.
  if (!FServerKnown) {
    if (FServers->OwnServerSettings().BaseURL.empty()) {
      throw ETwitterException(NoApiHostMessage());
    }
    // When Find throws, UseServer is skipped and FServerKnown stays false, so the next call asks
    // again.
    UseServer(FServers->Find(FAccountServer, *FHTTP, *FProxy, FTokenManager));
  }
  return FServer;
}

TTwitterServer TTwitter::FindServer(const std::string& AAddress) {
  return FServers->Find(AAddress, *FHTTP, *FProxy, FTokenManager);
}

void TTwitter::SetUsername(const std::string& value) { SetAccount(TTwitterAccount::Parse(value)); }

TTwitterAccount TTwitter::Account() const { return {FUsername, FAccountServer}; }

void TTwitter::SetAccount(TTwitterAccount AValue) {
  // An account given by our own service's address becomes the empty server, so both spellings
  // compare equal and switching between them forces no new lookup.
  if (FServers->IsOwn(AValue.Server)) AValue.Server.clear();
  FUsername = std::move(AValue.Name);
  // Only a change of server invalidates the resolved one; a change of name alone keeps it.
  if (AValue.Server != FAccountServer) {
    FAccountServer = std::move(AValue.Server);
    FServerKnown = false;
  }
}

const TTwitterURLAssembler& TTwitter::URLFactory() {
  // Called for its effect: it guarantees FURLFactory is set, or throws, before the dereference
  // below.
  Server();
  return *FURLFactory;
}

std::int32_t TTwitter::ResponseCode() const { return FHTTP->HTTP().ResponseCode(); }

// --- sign-in ---

bool TTwitter::Login() {
  // A repeated Login signs out first, so the transport drops the previous token.
  if (FLoggedIn) Logout();
  // Without any server the transport reports the missing host as it always did.
  if (!FServers->OwnServerSettings().BaseURL.empty()) Server();
  FLoggedIn = FHTTP->Login(FUsername, FPassword, FTokenManager, FUseXAuth, *FProxy);
  if (FLoggedIn) {
    // The name becomes the one in the transport's token, so a sign-in started with an empty name
    // ends with the real screen name.
    FUsername = FHTTP->UserToken().Username;
    if (OnUsernameChange) OnUsernameChange(FUsername);
  }
  return FLoggedIn;
}

void TTwitter::Logout() {
  FHTTP->Logout();
  FLoggedIn = false;
}

void TTwitter::ForgetUser() {
  // Needs a token store and a signed-in name; the session itself and FLoggedIn are left as they
  // are.
  if (FTokenManager && !FHTTP->UserToken().Username.empty()) {
    FTokenManager->KillToken(FHTTP->UserToken());
  }
}

// --- sending ---

std::string TTwitter::SendGet(bool ARequiresAuth, const std::string& AURL, bool ABetterWithAuth) {
  std::string response = FHTTP->Get(AURL, ARequiresAuth, *FProxy, ABetterWithAuth);
  // Read before the rate check, whose own request would replace the transport's last answer.
  FGetOutcome = FHTTP->LastAnswer().Outcome;
  if (FAutoRateCheck) GetRateLimitStatus();
  return response;
}

std::string TTwitter::SendPost(const std::string& AURL, const TTwitterParamFactory& AParams) {
  std::string response;
  try {
    response = FHTTP->Post(AURL, AParams, *FProxy);
  } catch (...) {
    // The status is recorded even on failure, so ReportWriteOutcome can judge a write that threw.
    FPostStatus = ResponseCode();
    throw;
  }
  // The write is judged by its own status and answer, not by the rate check that follows: a
  // failed check must not turn a posted tweet into an error the caller might retry.
  FPostStatus = ResponseCode();
  if (FAutoRateCheck) {
    try {
      GetRateLimitStatus();
    } catch (const std::exception&) {
      // Only OnRateLimitStatus stays silent; the next rate check reports afresh.
    }
  }
  return response;
}

// --- read operations ---

void TTwitter::GetRateLimitStatus() {
  const std::string url = URLFactory().RateLimitStatus();
  // The check is signed only while logged in; without an OnRateLimitStatus handler the parsed data
  // is discarded.
  const std::string response = FHTTP->Get(url, FLoggedIn, *FProxy, false);
  const TTwitterRateLimitData data = FParser->ParseRateLimit(response);
  if (OnRateLimitStatus) OnRateLimitStatus(data);
}

std::optional<std::vector<std::int32_t>> TTwitter::FriendsIds(const std::string& aScreenName) {
  const std::string url = URLFactory().FriendsIds(aScreenName);
  const std::string response = FHTTP->Get(url, FLoggedIn, *FProxy, false);
  return FParser->ParseFriends(response);
}

std::unique_ptr<TTwitterUser> TTwitter::GetUserInfo(const std::string& AUsername,
                                                    bool AIncludeEntities) {
  const std::string url = URLFactory().UsersShow(AUsername, AIncludeEntities);
  // Goes through SendGet, so this call also triggers the automatic rate check; only this overload
  // raises OnRawResponse.
  const std::string response = SendGet(false, url, false);
  if (OnRawResponse) OnRawResponse(url, response);
  return FParser->ParseUserInfo(response);
}

std::unique_ptr<TTwitterUser> TTwitter::GetUserInfo(std::int64_t AID, bool AIncludeEntities) {
  const std::string url = URLFactory().UsersShow(AID, AIncludeEntities);
  return FParser->ParseUserInfo(SendGet(false, url, false));
}

// --- failure reporting ---

const TTwitterRateLimit& TTwitter::RateLimit() const { return FHTTP->RateLimit(); }

TOAuthClock& TTwitter::Clock() { return FHTTP->Clock(); }

// E.g. 401 gives the "Unauthorized" text, while 200, 429 or -1 give an empty string, which callers
// then report as is.
std::string TTwitter::StatusCodeMessage(std::int32_t ACode) {
  switch (ACode) {
    case 304:
      return Tr("Not Modified: There was no new data to return!");
    case 400:
      return Tr("Bad Request: The request was invalid (may be due to Rate Limits)");
    case 401:
      return Tr("Unauthorized: Authentication credentials are missing or incorrect!");
    case 403:
      return Tr(
          "Forbidden: The request is understood, but it has been refused (may be due to "
          "Update Limits)");
    case 404:
      return Tr(
          "Not Found: The URI requested is invalid or the resource requested, such as a "
          "user, does not exist!");
    case 406:
      return Tr("Not Acceptable: invalid format specified in the request!");
    case 420:
      return Tr("Enhance your Calm: You are being rate limited!");
    case 500:
      return Tr("Internal Server Error: Twitter API not available at the moment!");
    case 502:
      return Tr("Bad Gateway: Twitter is down or undergoing maintenance!");
    case 503:
      return Tr("Service Unavailable: Twitter's servers are too busy!");
    default:
      return {};
  }
}

void TTwitter::ReportError(std::int32_t ACode, const std::string& AMsg,
                           TTwitterStatusAction AAction, bool AIsException,
                           const TTwitterAnswer* AAnswer) {
  // The kind picks the handler: an exception with only OnError set still throws, and an error with
  // only OnException set throws too.
  if (!AIsException) {
    if (OnError) {
      OnError(ACode, AMsg, AAction);
      return;
    }
  } else if (OnException) {
    OnException(AMsg);
    return;
  }
  // The client's own exception, with the facts of the answer that caused it.
  if (AAnswer) throw ETwitterException(AMsg, *AAnswer);
  throw ETwitterException(AMsg);
}

bool TTwitter::RefuseUnsignedWrite(TTwitterStatusAction AAction) {
  const TTwitterUserToken& token = FHTTP->UserToken();
  // All three parts must be non-empty; a token and secret without a username still count as
  // unsigned.
  if (!token.Token.empty() && !token.TokenSecret.empty() && !token.Username.empty()) return false;
  // The transport would send nothing and the previous request's status would then pass for the
  // answer: report the missing sign-in instead.
  ReportError(0, StatusCodeMessage(401), AAction, false);
  return true;
}

namespace {

// Exceptions not derived from std::exception yield an empty message.
std::string MessageOf(const std::exception_ptr& AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

// An answer comes back only from an ETwitterException that carries one; anything else gives
// nullopt.
std::optional<TTwitterAnswer> AnswerOf(const std::exception_ptr& AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const ETwitterException& e) {
    if (e.Answer()) return *e.Answer();
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

bool TTwitter::ReportWriteOutcome(const std::exception_ptr& AError, TTwitterStatusAction AAction) {
  // Cases: an error with status 404 is reported through the exception path with its what() text;
  // an error with status -1 or 200 goes to OnError with an empty StatusCodeMessage, keeping any
  // answer; no error with 201 is reported, yet the result is still true; no error with 200 reports
  // nothing. A status of exactly 300 with an error takes the second branch.
  const std::int32_t code = FPostStatus;
  if (AError && code > 300) {
    const std::optional<TTwitterAnswer> answer = AnswerOf(AError);
    ReportError(code, MessageOf(AError), AAction, true, answer ? &*answer : nullptr);
  } else if (AError || code != 200) {
    // A failure without an error status keeps its facts (why no answer came) for the caller.
    const std::optional<TTwitterAnswer> answer = AError ? AnswerOf(AError) : std::nullopt;
    ReportError(code, StatusCodeMessage(code), AAction, false, answer ? &*answer : nullptr);
  }
  return !AError;
}

void TTwitter::SendPostAction(const std::string& AURL,
                              std::unique_ptr<TTwitterParamFactory> AParams,
                              TTwitterStatusAction AAction, bool AExpectUser) {
  if (RefuseUnsignedWrite(AAction)) return;
  std::exception_ptr error;
  std::string response;
  try {
    // SendPost rethrows transport failures; catching them here sends every outcome through the
    // single report below.
    response = SendPost(AURL, *AParams);
  } catch (...) {
    error = std::current_exception();
  }
  // Short-circuit order: Server() is consulted only after an error-free 200, e.g. a follow
  // answered by an empty page with status 200 on a server whose RecordlessAnswerFails is true gets
  // the no-record error.
  if (ReportWriteOutcome(error, AAction) && FPostStatus == 200 && AExpectUser &&
      Server().RecordlessAnswerFails() && !HoldsUser(response)) {
    ReportError(FPostStatus, NoRecordMessage(), AAction, false);
  }
}

bool TTwitter::HoldsUser(const std::string& AResponse) const {
  try {
    // An answer that fails to parse counts as holding no user.
    return FParser->ParseUserInfo(AResponse) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

std::unique_ptr<TTwitterTweet> TTwitter::SendTweetAction(
    const std::string& AURL, std::unique_ptr<TTwitterParamFactory> AParams,
    TTwitterStatusAction AAction) {
  if (RefuseUnsignedWrite(AAction)) return nullptr;
  std::unique_ptr<TTwitterTweet> tweet;
  std::exception_ptr error;
  try {
    // A parse failure lands in error too; with status 200 that reaches ReportWriteOutcome's second
    // branch and is reported with code 200 and an empty message.
    tweet = FParser->ParseTweet(SendPost(AURL, *AParams));
  } catch (...) {
    error = std::current_exception();
  }
  // When a handler took the report, the caller gets nullptr rather than an exception.
  if (!ReportWriteOutcome(error, AAction)) return nullptr;
  // No error but no tweet: the empty 200 answer is a failure only on servers whose
  // RecordlessAnswerFails is true.
  if (!tweet && FPostStatus == 200 && Server().RecordlessAnswerFails()) {
    ReportError(FPostStatus, NoRecordMessage(), AAction, false);
  }
  return tweet;
}

// --- write operations ---

std::unique_ptr<TTwitterTweet> TTwitter::PostTweet(const std::string& AMsg,
                                                   std::int64_t AReplyToStatusID, long double ALat,
                                                   long double ALong, const std::string& APlaceID,
                                                   bool ADisplayCoordinates, bool ATrimUser,
                                                   bool AIncludeEntities) {
  // Length is counted in UTF-16 units before anything is sent; e.g. with limit 140, an empty
  // message or one of 141 units is reported with code 0 and no request goes out. Server() may
  // resolve the server here.
  const std::int32_t limit = Server().TextLimit();
  const std::size_t length = Utf16Length(AMsg);
  if (length == 0 || length > static_cast<std::size_t>(limit)) {
    ReportError(0, MessageLengthMessage(limit), saPostTweet, false);
    return nullptr;
  }
  std::unique_ptr<TTwitterParamFactory> params;
  // The assembler fills params through the out parameter; the coordinates are narrowed to double
  // here.
  const std::string url = URLFactory().PostTweet(
      AMsg, AReplyToStatusID, static_cast<double>(ALat), static_cast<double>(ALong), APlaceID,
      ADisplayCoordinates, ATrimUser, AIncludeEntities, params);
  return SendTweetAction(url, std::move(params), saPostTweet);
}

std::unique_ptr<TTwitterTweet> TTwitter::ReTweet(std::int64_t TweetID, bool AIncludeEntities) {
  std::unique_ptr<TTwitterParamFactory> params;
  const std::string url = URLFactory().Retweet(TweetID, params, AIncludeEntities);
  // Retweets and favorites are reported under the same action as posting a tweet.
  return SendTweetAction(url, std::move(params), saPostTweet);
}

std::unique_ptr<TTwitterTweet> TTwitter::AddFavorite(std::int64_t TweetID, bool AIncludeEntities) {
  std::unique_ptr<TTwitterParamFactory> params;
  const std::string url = URLFactory().AddFavorite(TweetID, params, AIncludeEntities);
  return SendTweetAction(url, std::move(params), saPostTweet);
}

void TTwitter::UpdateProfile(const std::string& aName, const std::string& aURL,
                             const std::string& aLocation, const std::string& aDescription,
                             bool AIncludeEntities) {
  // Profile and follow requests create their parameter object here and pass it in, unlike the
  // tweet actions above.
  auto params = std::make_unique<TTwitterParamFactory>();
  const std::string url =
      URLFactory().UpdateProfile(aName, aURL, aLocation, aDescription, params, AIncludeEntities);
  SendPostAction(url, std::move(params), saUpdateProfile);
}

void TTwitter::UpdateProfileImage(const std::string& ImageData, bool AIncludeEntities) {
  auto params = std::make_unique<TTwitterParamFactory>();
  const std::string url = URLFactory().UpdateProfileImage(ImageData, params, AIncludeEntities);
  SendPostAction(url, std::move(params), saUpdateProfile);
}

void TTwitter::Follow(std::int64_t aUserID, bool aFollow, bool aIncludeEntities) {
  auto params = std::make_unique<TTwitterParamFactory>();
  const std::string url = URLFactory().Follow(aUserID, aFollow, aIncludeEntities, params);
  // AExpectUser is true, so an answer without a user record counts as a failed follow.
  SendPostAction(url, std::move(params), asFollow, true);
}

void TTwitter::Follow(const std::string& ScreenName, bool aFollow, bool aIncludeEntities) {
  auto params = std::make_unique<TTwitterParamFactory>();
  const std::string url =
      URLFactory().Follow(std::string_view(ScreenName), aFollow, aIncludeEntities, params);
  SendPostAction(url, std::move(params), asFollow, true);
}

void TTwitter::UnFollow(const std::string& ScreenName, bool aIncludeEntities) {
  auto params = std::make_unique<TTwitterParamFactory>();
  const std::string url = URLFactory().UnFollow(ScreenName, aIncludeEntities, params);
  SendPostAction(url, std::move(params), asUnfollow, true);
}

}  // namespace quillory
