/*
 * Carries a client's requests to its server. Each request builds a fresh TTwitterHTTPRequest
 * through New and adds an OAuth 1 signature or an OAuth 2 bearer token, depending on the server's
 * sign-in kind. It then runs through Exchange, which reads status and rate-limit headers, strips
 * secrets and rethrows failures with the answer attached. Signed requests go through
 * WithClockCheck, which learns the server's clock from a rejected answer and signs once more.
 * Login reuses a stored token or drives the server's authorization page, then asks who signed in
 * when the server did not say. FUserToken, FServer and FHTTP are shared state that these steps
 * read and replace.
 */
#include "Twitter_HTTP.h"

#include <charconv>
#include <optional>

#include "Twitter_Data.h"
#include "Twitter_Log.h"
#include "Twitter_Messages.h"
#include "Twitter_OAuth.h"
#include "Twitter_OAuth2.h"
#include "Twitter_StringComposer.h"
#include "Twitter_TokenStore.h"
#include "messages.h"

namespace quillory {
namespace {

constexpr const char* kXAuthMessage =
    "XAuth has not yet been implemented, please use regular OAuth for the time-being! Sorry!";

// Parses the whole text as a signed 64-bit decimal. Empty text, any trailing character or overflow
// raises invalid_argument quoting the text.
std::int64_t ToInt64(const std::string& AText) {
  std::int64_t value = 0;
  const char* end = AText.data() + AText.size();
  const auto [stop, error] = std::from_chars(AText.data(), end, value);
  if (AText.empty() || error != std::errc() || stop != end) {
    throw std::invalid_argument("'" + AText + "' is not a valid integer value");
  }
  return value;
}

}  // namespace

TTwitterHTTP::TTwitterHTTP(const TTwitterApplicationDetails& AAppDetails)
    : FAppDetails(AAppDetails) {
  // Until told otherwise, the deployment's own service.
  FServer.SetOwnService(true);
}

TTwitterHTTP::~TTwitterHTTP() = default;

// Replaces the whole server object, so any credentials or layout set before are dropped, and marks
// it as the own service again.
void TTwitterHTTP::SetApiHost(const std::string& AValue) {
  FServer = TTwitterServer::FromApiHost(AValue);
  FServer.SetOwnService(true);
}

std::string TTwitterHTTP::BearerHeader(const std::string& AURL) const {
  // The token goes to its own server only: never to a server being asked for its layout.
  if (FServer.SignIn() != TTwitterSignInKind::OAuth2 || FUserToken.TokenSecret.empty() ||
      FServer.BaseURL().empty() || AURL.rfind(FServer.BaseURL(), 0) != 0) {
    return {};
  }
  return "Authorization: Bearer " + FUserToken.TokenSecret;
}

// The previous request is destroyed before the new one is built. The new one holds FConnections
// and FCancelled by address.
void TTwitterHTTP::New(const std::string& AURL, const TTwitterProxyDetails& AProxy) {
  FHTTP.reset();
  FHTTP =
      std::make_unique<TTwitterHTTPRequest>(AURL, AProxy, FSettings, &FConnections, &FCancelled);
}

// Before any request has been made, this returns a shared default-constructed request, so callers
// always get a reference.
const TTwitterHTTPRequest& TTwitterHTTP::HTTP() const {
  static const TTwitterHTTPRequest kNone;
  return FHTTP ? *FHTTP : kNone;
}

std::string TTwitterHTTP::AuthorizationHeader(const std::string& AURL, const char* AExtraName,
                                              const std::string& AExtraValue) const {
  const TOAuthSignatureMethod_HMAC_SHA1 method;
  const TTwitterAppCredentials app = AppCredentialsFor(FServer, FAppDetails);
  const TOAuthConsumer consumer(app.Key, app.Secret, FAppDetails.CallbackURL());
  const TOAuthToken token(FUserToken.Token, FUserToken.TokenSecret);

  // Without an extra parameter, TOAuthRequest builds and signs the header itself. With one (the
  // callback or the verifier), the parameter set is assembled here so the extra is both signed and
  // sent.
  if (AExtraValue.empty()) {
    TOAuthRequest request(AURL, FClock.Source());
    request.SetHTTPURL(AURL);
    request.FromConsumerAndToken(consumer, &token, AURL);
    request.Sign_Request(method, consumer, &token);
    return request.genGetAuthHeader();
  }

  // The sign-in's callback and verifier are protocol parameters too (RFC 5849 sections 2.1 and
  // 2.3): they are signed and travel in the header like the others.
  const TOAuthSource source = FClock.Source();
  const TOAuthParameters protocol = {
      {"oauth_consumer_key", consumer.Key()},
      {"oauth_nonce", source.Nonce()},
      {"oauth_signature_method", method.get_name()},
      {"oauth_timestamp", std::to_string(source.Timestamp())},
      {"oauth_token", token.Key()},
      {AExtraName, AExtraValue},
      {"oauth_version", "1.0"},
  };
  TOAuthParameters signed_parameters = protocol;
  // Query parameters are signed but not put in the header: "...?count=5" adds count=5 to the
  // signed set only.
  const std::size_t query = AURL.find('?');
  if (query != std::string::npos) {
    for (TOAuthParameter& piece :
         TOAuthRequest::ParseFormParameters(std::string_view(AURL).substr(query + 1))) {
      signed_parameters.push_back(std::move(piece));
    }
  }
  const std::string signature = method.Sign(
      TOAuthRequest::SignatureBaseString("GET", AURL, signed_parameters), consumer, &token);

  TOAuthStringList header;
  for (const TOAuthParameter& parameter : protocol) {
    header.push_back(parameter.Name + "=" + parameter.Value);
    // The signature goes in right after oauth_signature_method, since the protocol list above has
    // no entry for it.
    if (parameter.Name == "oauth_signature_method")
      header.push_back("oauth_signature=" + signature);
  }
  return "OAuth " + TOAuthRequest::encodeParams(header, ",", true, false);
}

// First cuts the text at the first "oauth_signature", then at the first "Authorization:", ending
// it with the marker. Then it replaces every occurrence of each held secret.
std::string TTwitterHTTP::WithoutSecrets(std::string AText) const {
  // A server may echo what it was sent: the signature and what follows it go, and so does any
  // credential this transport holds.
  for (const char* marker : {"oauth_signature", "Authorization:"}) {
    if (const std::size_t at = AText.find(marker); at != std::string::npos) {
      AText = AText.substr(0, at) + "\xE2\x80\xA6";
    }
  }
  // The server's own application secret too: a consumer or an OAuth 2 client registered there.
  for (const std::string* secret : {&FUserToken.Token, &FUserToken.TokenSecret,
                                    &FAppDetails.ApiSecret(), &FServer.Credentials().Secret}) {
    // Secrets shorter than four characters are skipped, so an empty one cannot match at every
    // position and short ones do not mangle ordinary text.
    if (secret->size() < 4) continue;
    constexpr std::string_view kCut = "\xE2\x80\xA6";
    // Searching resumes just past the inserted marker, so replaced text is not searched again.
    for (std::size_t at = AText.find(*secret); at != std::string::npos;
         at = AText.find(*secret, at + kCut.size())) {
      AText.replace(at, secret->size(), kCut);
    }
  }
  return AText;
}

// Runs APerform, which must use the request New placed in FHTTP. Success or failure, the response
// becomes a TTwitterAnswer stored in FLastAnswer and logged. Protocol and connection failures are
// rethrown as new exceptions carrying that answer.
std::string TTwitterHTTP::Exchange(const char* AMethod,
                                   const std::function<std::string()>& APerform) {
  const auto limitOfAnswer = [this] {
    // A missing or non-numeric header reads as -1.
    const auto number = [this](const char* AName) -> std::int64_t {
      const std::string text = FHTTP->ResponseHeader(AName);
      std::int64_t value = -1;
      const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      return text.empty() || error != std::errc() || stop != text.data() + text.size() ? -1 : value;
    };
    TTwitterRateLimit limit{number("X-RateLimit-Limit"), number("X-RateLimit-Remaining"),
                            number("X-RateLimit-Reset"), 0};
    // Converts the server's reset time to the computer's clock with the learned offset (service
    // minus computer): Reset 1000 with offset 30 gives 970.
    limit.LocalReset = limit.Reset - FClock.Offset();
    // Only a known limit replaces FRateLimit, so an answer without those headers keeps the last
    // one.
    if (limit.Known()) FRateLimit = limit;
    return limit;
  };
  // What the answer to this request meant; the body only for an error status.
  const auto read = [&](const std::string& AErrorBody) {
    const std::string statusText = FHTTP->ResponseText();
    const std::string contentType = FHTTP->ResponseHeader("Content-Type");
    const TTwitterRawAnswer raw{FHTTP->ResponseCode(), statusText, contentType, AErrorBody,
                                limitOfAnswer()};
    TTwitterAnswer answer = ReadAnswer(raw, TOAuthSource::SystemTimestamp());
    answer.Words = WithoutSecrets(std::move(answer.Words));
    answer.Address = AddressForMessage(FHTTP->URL());
    FLastAnswer = answer;
    return answer;
  };
  const auto log = [&](TLogLevel ALevel, const TTwitterAnswer& AAnswer, const std::string& AWhy) {
    if (!LogWanted()) return;
    std::string line = std::string(AMethod) + " " + AAnswer.Address + ": ";
    line += AAnswer.Status > 0 ? std::to_string(AAnswer.Status) + " " : std::string();
    line += OutcomeName(AAnswer.Outcome);
    if (!AWhy.empty()) line += ": " + AWhy;
    Log(ALevel, kLogHTTP, line);
  };
  try {
    std::string body = APerform();
    log(TLogLevel::Debug, read({}), {});
    return body;
  } catch (const ETwitterHTTPProtocolException& e) {
    // The error body is read only here; the answer built from it goes on inside a new exception of
    // the same type, keeping the code and message.
    TTwitterAnswer answer = read(FHTTP->ErrorBody());
    log(TLogLevel::Info, answer, answer.Words);
    throw ETwitterHTTPProtocolException(e.ErrorCode(), e.what(), std::move(answer));
  } catch (const ETwitterHTTPConnectionException& e) {
    TTwitterAnswer answer = read({});
    // Cancelled here (the program quits): no server is behind it.
    if (FCancelled.load()) {
      log(TLogLevel::Debug, answer, e.what());
      throw;
    }
    // A status line may have come (a body over the cap, a stall): still no usable answer.
    answer.Outcome = TTwitterOutcome::NoAnswer;
    answer.Words = WithoutSecrets(e.what());
    FLastAnswer = answer;
    log(TLogLevel::Info, answer, answer.Words);
    throw ETwitterHTTPConnectionException(e.what(), std::move(answer));
  } catch (const std::exception& e) {
    // Any other exception is logged with secrets stripped and rethrown as it is.
    log(TLogLevel::Info, read({}), WithoutSecrets(e.what()));
    throw;
  }
}

// Sends once. A 400 or 401 carrying a Date header, not caused by a spent allowance, and for which
// FClock.Learn returns true, is logged and sent a second time. Because ASend signs inside, that
// retry uses the corrected clock; if it fails as well, its message and answer carry the offset.
std::string TTwitterHTTP::WithClockCheck(const std::function<std::string()>& ASend) {
  try {
    return ASend();
  } catch (const ETwitterHTTPProtocolException& e) {
    const int code = e.ErrorCode();
    const std::optional<std::int64_t> date = FHTTP->ResponseDate();
    // A refusal for a spent allowance is not about the clock.
    const bool spent = OutcomeOf(e) == TTwitterOutcome::AllowanceSpent;
    // Any failed condition rethrows the first error untouched, so at most two sends happen.
    if ((code != 400 && code != 401) || !date || spent || !FClock.Learn(*date)) throw;
    Log(TLogLevel::Info, kLogHTTP,
        "the computer's clock is off by " + std::to_string(FClock.Offset()) +
            " s (the service's time minus the computer's); the request is signed again");
  }
  try {
    return ASend();
  } catch (const ETwitterHTTPProtocolException& e) {
    TTwitterAnswer answer = e.Answer() ? *e.Answer() : TTwitterAnswer{};
    answer.ClockOffset = FClock.Offset();
    throw ETwitterHTTPProtocolException(
        e.ErrorCode(), messages::ClockOff(e.what(), FClock.Offset()), std::move(answer));
  }
}

std::string TTwitterHTTP::SignedGet(const std::string& AURL, const TTwitterProxyDetails& AProxy,
                                    const char* AExtraName, const std::string& AExtraValue) {
  // The request and its header are built inside the lambda, so a retry gets a fresh nonce and
  // timestamp.
  return WithClockCheck([&] {
    New(AURL, AProxy);
    FHTTP->AddHeader("Authorization: " + AuthorizationHeader(AURL, AExtraName, AExtraValue));
    return Exchange("GET", [this] { return FHTTP->Get(); });
  });
}

// With OAuth 2 every request shows the bearer token when BearerHeader allows, whatever
// ARequiresAuth says. Otherwise the request is signed when authorization is required or better,
// and sent plain in all other cases.
std::string TTwitterHTTP::Get(const std::string& AURL, bool ARequiresAuth,
                              const TTwitterProxyDetails& AProxy, bool ABetterWithAuth) {
  // A bearer token is no signature: while one is held, every request shows it.
  if (FServer.SignIn() == TTwitterSignInKind::OAuth2) {
    New(AURL, AProxy);
    if (const std::string bearer = BearerHeader(AURL); !bearer.empty()) FHTTP->AddHeader(bearer);
    return Exchange("GET", [this] { return FHTTP->Get(); });
  }
  if (ARequiresAuth || ABetterWithAuth) return SignedGet(AURL, AProxy, nullptr, {});
  New(AURL, AProxy);
  return Exchange("GET", [this] { return FHTTP->Get(); });
}

std::string TTwitterHTTP::Post(const std::string& AURL, const TTwitterParamFactory& AParams,
                               const TTwitterProxyDetails& AProxy) {
  // Without a full user token (token, secret and name), nothing is sent and an empty string is
  // returned.
  if (FUserToken.Token.empty() || FUserToken.TokenSecret.empty() || FUserToken.Username.empty()) {
    return {};
  }
  // Only the first Count() entries are used, both for the body and for the signature.
  const TOAuthStringList entries(AParams.Entries().begin(),
                                 AParams.Entries().begin() + AParams.Count());
  const std::string body = TOAuthRequest::encodeParams(entries, "&", false, true);
  if (FServer.SignIn() == TTwitterSignInKind::OAuth2) {
    New(AURL, AProxy);
    if (const std::string bearer = BearerHeader(AURL); !bearer.empty()) FHTTP->AddHeader(bearer);
    return Exchange("POST", [&] { return FHTTP->Post(body); });
  }
  const TTwitterAppCredentials app = AppCredentialsFor(FServer, FAppDetails);
  const TOAuthConsumer consumer(app.Key, app.Secret, FAppDetails.CallbackURL());
  const TOAuthToken token(FUserToken.Token, FUserToken.TokenSecret);
  // The consumer and token are built once, while the request is rebuilt inside so a clock retry
  // re-signs it.
  return WithClockCheck([&] {
    New(AURL, AProxy);
    TOAuthRequest request(AURL, FClock.Source());
    request.FromConsumerAndToken(consumer, &token, AURL);
    request.SetHTTPURL(AURL);
    // The body entries are passed to genAuthHeader so the form parameters are covered by the
    // signature.
    FHTTP->AddHeader("Authorization: " + request.genAuthHeader(consumer, token, &entries, AURL));
    return Exchange("POST", [&] { return FHTTP->Post(body); });
  });
}

// Sends the form unsigned and without the clock retry; SignInOAuth2 uses it for the token request.
std::string TTwitterHTTP::PostForm(const std::string& AURL, const TTwitterParamFactory& AParams,
                                   const TTwitterProxyDetails& AProxy) {
  const TOAuthStringList entries(AParams.Entries().begin(),
                                 AParams.Entries().begin() + AParams.Count());
  const std::string body = TOAuthRequest::encodeParams(entries, "&", false, true);
  New(AURL, AProxy);
  return Exchange("POST", [&] { return FHTTP->Post(body); });
}

// Checks the application details first. A stored token for AUsername ends the sign-in early, and
// only after that miss is XAuth refused or a sign-in window required. On success, the found screen
// name is written back to AUsername and the token is stored.
bool TTwitterHTTP::Login(std::string& AUsername, const std::string& APassword,
                         TTwitterTokenManager* ATokenManager, bool AUseXAuth,
                         const TTwitterProxyDetails& AProxy) {
  // Only an OAuth 1 server needs a consumer: ours signs with the deployment's key, a
  // StatusNet-style one takes "anonymous" where none is set; an OAuth 2 client is registered.
  if (FServer.SignIn() == TTwitterSignInKind::OAuth1) {
    const TTwitterAppCredentials app = AppCredentialsFor(FServer, FAppDetails);
    if (app.Key.empty()) throw EAssertionFailed(Tr("Missing the API Key value."));
    if (app.Secret.empty()) throw EAssertionFailed(Tr("Missing the API Secret value."));
  }
  if (FAppDetails.ApplicationName().empty()) {
    throw EAssertionFailed(Tr("Missing the Application Name value."));
  }
  if (FAppDetails.CallbackURL().empty()) {
    throw EAssertionFailed(Tr("Missing the Callback URL value."));
  }

  // A token for the own service is filed with an empty server and others under the base URL, so
  // tokens for different servers are kept apart.
  FUserToken.Server = FServer.OwnService() ? std::string() : FServer.BaseURL();
  if (ATokenManager && !AUsername.empty()) {
    FUserToken.Username = AUsername;
    ATokenManager->GetToken(FUserToken);
    if (!FUserToken.Token.empty() && !FUserToken.TokenSecret.empty() &&
        !FUserToken.Username.empty()) {
      Log(TLogLevel::Info, kLogSignIn,
          "@" + FUserToken.Username + " signed in with the stored token");
      return true;
    }
  }

  if (AUseXAuth) throw ETwitterXAuthNotAvailableException(kXAuthMessage);
  if (!FLoginPresenter) {
    throw ETwitterException(Tr("No sign-in window is available to authorize the application."));
  }
  if (FServer.SignIn() == TTwitterSignInKind::OAuth2) {
    SignInOAuth2(AUsername, APassword, ATokenManager, AProxy);
  } else {
    SignInOAuth1(AUsername, APassword, AProxy);
  }
  // Servers that do not say whose token it is are asked.
  if (FUserToken.Username.empty()) LearnAccount(AProxy);

  AUsername = FUserToken.Username;
  if (ATokenManager && !FUserToken.Username.empty()) ATokenManager->StoreToken(FUserToken);
  Log(TLogLevel::Info, kLogSignIn,
      "@" + FUserToken.Username + " signed in through the server's authorization page");
  return true;
}

// Three legs: a request token signed with the callback, the authorization page, then an access
// token signed with the verifier. The request token sits in FUserToken in between, so SignedGet
// signs the second leg with it.
void TTwitterHTTP::SignInOAuth1(const std::string& AUsername, const std::string& APassword,
                                const TTwitterProxyDetails& AProxy) {
  const TTwitterURLAssembler urls(FServer);
  TTwitterStringSplitter splitter;
  Log(TLogLevel::Info, kLogSignIn,
      AUsername.empty() ? std::string("signing in a new account through the server's page")
                        : "signing in @" + AUsername + " through the server's page");

  splitter.ParseURLParams(
      SignedGet(urls.OAuth(oaRequestToken), AProxy, "oauth_callback", FAppDetails.CallbackURL()));
  FUserToken.Token = splitter.ValueOf("oauth_token");
  FUserToken.TokenSecret = splitter.ValueOf("oauth_token_secret");

  // The request token's secret stays here: it only signs the access-token request.
  const std::string page = urls.OAuth(oaAuthorize) +
                           "?oauth_token=" + TOAuthUtil::urlEncodeRFC3986(FUserToken.Token) +
                           "&oauth_callback=" + FAppDetails.CallbackURL();
  const TTwitterLoginResult result = ShowLoginPage(page, AUsername, APassword, AProxy);
  // A refusal reported in the page's final address stops here with ETwitterSignInRefused.
  if (QueryValueFromURL(result.Address, "oauth_problem") == "user_refused") {
    throw ETwitterSignInRefused(oauth2::RefusedMessage(FServer));
  }

  // Without a verifier (window closed, older service) the request goes out all the same and the
  // service decides.
  splitter.ParseURLParams(
      SignedGet(urls.OAuth(oaAccessToken), AProxy, "oauth_verifier", result.Verifier));
  FUserToken.Token = splitter.ValueOf("oauth_token");
  FUserToken.TokenSecret = splitter.ValueOf("oauth_token_secret");
  FUserToken.Username = splitter.ValueOf("screen_name");
  const std::string id = splitter.ValueOf("user_id");
  // StatusNet-style servers name neither; the account is asked for afterwards.
  FUserToken.UserID = id.empty() && FUserToken.Username.empty() ? 0 : ToInt64(id);
}

void TTwitterHTTP::SignInOAuth2(const std::string& AUsername, const std::string& APassword,
                                TTwitterTokenManager* ATokenManager,
                                const TTwitterProxyDetails& AProxy) {
  // The old token is cleared first, so BearerHeader sends nothing while the client is registered
  // and the code exchanged.
  FUserToken.Token.clear();
  FUserToken.TokenSecret.clear();
  FUserToken.Username.clear();
  FUserToken.UserID = 0;
  const std::string& redirect = FAppDetails.CallbackURL();
  // The client registered for this server becomes the server's credentials, which the authorize
  // and token addresses below then use.
  FServer.SetCredentials(oauth2::RegisteredClient(*this, FServer, FAppDetails.ApplicationName(),
                                                  redirect, AProxy, ATokenManager));
  const TTwitterURLAssembler urls(FServer);
  const std::string state = oauth2::NewState();
  const TTwitterLoginResult result =
      ShowLoginPage(urls.OAuth2Authorize(FServer.Credentials().Key, redirect, state), AUsername,
                    APassword, AProxy);
  const std::string code = oauth2::CodeOf(result, state, FServer);
  std::unique_ptr<TTwitterParamFactory> params;
  const std::string url = urls.OAuth2Token(code, redirect, FServer.Credentials(), params);
  const oauth2::TToken token = oauth2::ReadToken(PostForm(url, *params, AProxy), FServer);
  // Token keeps the token type and TokenSecret the access token, which is what BearerHeader sends.
  FUserToken.Token = token.Type;
  FUserToken.TokenSecret = token.AccessToken;
}

void TTwitterHTTP::LearnAccount(const TTwitterProxyDetails& AProxy) {
  const TTwitterURLAssembler urls(FServer);
  // VerifyCredentials is fetched as a required-auth Get, so it is signed or carries the new bearer
  // token.
  const std::unique_ptr<TTwitterUser> user =
      TTwitterParser().ParseUserInfo(Get(urls.VerifyCredentials(), true, AProxy, false));
  if (!user || user->ScreenName().empty()) {
    throw ETwitterException(
        Subst(Tr("The server at %1 did not say who signed in."), {FServer.BaseURL()}));
  }
  FUserToken.Username = user->ScreenName();
  FUserToken.UserID = user->ID();
}

// Clears the user token, server key included; the server settings themselves stay.
void TTwitterHTTP::Logout() {
  if (!FUserToken.Username.empty()) {
    Log(TLogLevel::Info, kLogSignIn, "@" + FUserToken.Username + " signed out");
  }
  FUserToken.Token.clear();
  FUserToken.TokenSecret.clear();
  FUserToken.Username.clear();
  FUserToken.UserID = 0;
  FUserToken.Server.clear();
}

// FLoginPresenter must be set; Login checks this before either sign-in path reaches here. The page
// gets the CA file and the server's known sign-in form rules.
TTwitterLoginResult TTwitterHTTP::ShowLoginPage(const std::string& AURL,
                                                const std::string& AUsername,
                                                const std::string& APassword,
                                                const TTwitterProxyDetails& AProxy) {
  TTwitterLoginPage page{AURL,      FAppDetails.CallbackURL(), AUsername,
                         APassword, FSettings.CAFile,          AProxy};
  page.FormRules = FServer.KnownSignInForm();
  return FLoginPresenter->ShowLoginPage(page);
}

}  // namespace quillory
