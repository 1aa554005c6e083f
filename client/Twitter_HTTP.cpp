#include "Twitter_HTTP.h"

#include <charconv>
#include <optional>

#include "Twitter_Messages.h"
#include "Twitter_OAuth.h"
#include "Twitter_StringComposer.h"
#include "Twitter_TokenStore.h"
#include "messages.h"

namespace quillory {
namespace {

constexpr const char* kXAuthMessage =
    "XAuth has not yet been implemented, please use regular OAuth for the time-being! Sorry!";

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
    : FAppDetails(AAppDetails) {}

TTwitterHTTP::~TTwitterHTTP() = default;

void TTwitterHTTP::New(const std::string& AURL, const TTwitterProxyDetails& AProxy) {
  FHTTP.reset();
  FHTTP =
      std::make_unique<TTwitterHTTPRequest>(AURL, AProxy, FSettings, &FConnections, &FCancelled);
}

const TTwitterHTTPRequest& TTwitterHTTP::HTTP() const {
  static const TTwitterHTTPRequest kNone;
  return FHTTP ? *FHTTP : kNone;
}

std::string TTwitterHTTP::AuthorizationHeader(const std::string& AURL, const char* AExtraName,
                                              const std::string& AExtraValue) const {
  const TOAuthSignatureMethod_HMAC_SHA1 method;
  const TOAuthConsumer consumer(FAppDetails.ApiKey(), FAppDetails.ApiSecret(),
                                FAppDetails.CallbackURL());
  const TOAuthToken token(FUserToken.Token, FUserToken.TokenSecret);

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
    if (parameter.Name == "oauth_signature_method")
      header.push_back("oauth_signature=" + signature);
  }
  return "OAuth " + TOAuthRequest::encodeParams(header, ",", true, false);
}

std::string TTwitterHTTP::Exchange(const std::function<std::string()>& APerform) {
  const auto note = [this] {
    const auto number = [this](const char* AName) -> std::int64_t {
      const std::string text = FHTTP->ResponseHeader(AName);
      std::int64_t value = -1;
      const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      return text.empty() || error != std::errc() || stop != text.data() + text.size() ? -1 : value;
    };
    TTwitterRateLimit limit{number("X-RateLimit-Limit"), number("X-RateLimit-Remaining"),
                            number("X-RateLimit-Reset"), 0};
    limit.LocalReset = limit.Reset - FClock.Offset();
    if (limit.Known()) FRateLimit = limit;
  };
  try {
    std::string body = APerform();
    note();
    return body;
  } catch (...) {
    note();
    throw;
  }
}

std::string TTwitterHTTP::WithClockCheck(const std::function<std::string()>& ASend) {
  try {
    return ASend();
  } catch (const ETwitterHTTPProtocolException& e) {
    const int code = e.ErrorCode();
    const std::optional<std::int64_t> date = FHTTP->ResponseDate();
    // A refusal for a spent allowance is not about the clock.
    const bool spent = FHTTP->ResponseHeader("X-RateLimit-Remaining") == "0";
    if ((code != 400 && code != 401) || !date || spent || !FClock.Learn(*date)) throw;
  }
  try {
    return ASend();
  } catch (const ETwitterHTTPProtocolException& e) {
    throw ETwitterHTTPProtocolException(e.ErrorCode(),
                                        messages::ClockOff(e.what(), FClock.Offset()));
  }
}

std::string TTwitterHTTP::SignedGet(const std::string& AURL, const TTwitterProxyDetails& AProxy,
                                    const char* AExtraName, const std::string& AExtraValue) {
  return WithClockCheck([&] {
    New(AURL, AProxy);
    FHTTP->AddHeader("Authorization: " + AuthorizationHeader(AURL, AExtraName, AExtraValue));
    return Exchange([this] { return FHTTP->Get(); });
  });
}

std::string TTwitterHTTP::Get(const std::string& AURL, bool ARequiresAuth,
                              const TTwitterProxyDetails& AProxy, bool ABetterWithAuth) {
  if (ARequiresAuth || ABetterWithAuth) return SignedGet(AURL, AProxy, nullptr, {});
  New(AURL, AProxy);
  return Exchange([this] { return FHTTP->Get(); });
}

std::string TTwitterHTTP::Post(const std::string& AURL, const TTwitterParamFactory& AParams,
                               const TTwitterProxyDetails& AProxy) {
  if (FUserToken.Token.empty() || FUserToken.TokenSecret.empty() || FUserToken.Username.empty()) {
    return {};
  }
  const TOAuthStringList entries(AParams.Entries().begin(),
                                 AParams.Entries().begin() + AParams.Count());
  const TOAuthConsumer consumer(FAppDetails.ApiKey(), FAppDetails.ApiSecret(),
                                FAppDetails.CallbackURL());
  const TOAuthToken token(FUserToken.Token, FUserToken.TokenSecret);
  const std::string body = TOAuthRequest::encodeParams(entries, "&", false, true);
  return WithClockCheck([&] {
    New(AURL, AProxy);
    TOAuthRequest request(AURL, FClock.Source());
    request.FromConsumerAndToken(consumer, &token, AURL);
    request.SetHTTPURL(AURL);
    FHTTP->AddHeader("Authorization: " + request.genAuthHeader(consumer, token, &entries, AURL));
    return Exchange([&] { return FHTTP->Post(body); });
  });
}

bool TTwitterHTTP::Login(std::string& AUsername, const std::string& APassword,
                         TTwitterTokenManager* ATokenManager, bool AUseXAuth,
                         const TTwitterProxyDetails& AProxy) {
  if (FAppDetails.ApiKey().empty()) throw EAssertionFailed(Tr("Missing the API Key value."));
  if (FAppDetails.ApiSecret().empty()) throw EAssertionFailed(Tr("Missing the API Secret value."));
  if (FAppDetails.ApplicationName().empty()) {
    throw EAssertionFailed(Tr("Missing the Application Name value."));
  }
  if (FAppDetails.CallbackURL().empty()) {
    throw EAssertionFailed(Tr("Missing the Callback URL value."));
  }

  if (ATokenManager && !AUsername.empty()) {
    FUserToken.Username = AUsername;
    ATokenManager->GetToken(FUserToken);
    if (!FUserToken.Token.empty() && !FUserToken.TokenSecret.empty() &&
        !FUserToken.Username.empty()) {
      return true;
    }
  }

  if (AUseXAuth) throw ETwitterXAuthNotAvailableException(kXAuthMessage);
  if (!FLoginPresenter) {
    throw ETwitterException(Tr("No sign-in window is available to authorize the application."));
  }
  const TTwitterURLAssembler urls(FApiHost);
  TTwitterStringSplitter splitter;

  splitter.ParseURLParams(
      SignedGet(urls.OAuth(oaRequestToken), AProxy, "oauth_callback", FAppDetails.CallbackURL()));
  FUserToken.Token = splitter.ValueOf("oauth_token");
  FUserToken.TokenSecret = splitter.ValueOf("oauth_token_secret");

  // The request token's secret stays here: it only signs the access-token request.
  const std::string page = urls.OAuth(oaAuthorize) +
                           "?oauth_token=" + TOAuthUtil::urlEncodeRFC3986(FUserToken.Token) +
                           "&oauth_callback=" + FAppDetails.CallbackURL();
  const TTwitterLoginResult result = ShowLoginPage(page, AUsername, APassword, AProxy);

  // Without a verifier (window closed, older service) the request goes out all the same and the
  // service decides.
  splitter.ParseURLParams(
      SignedGet(urls.OAuth(oaAccessToken), AProxy, "oauth_verifier", result.Verifier));
  FUserToken.Token = splitter.ValueOf("oauth_token");
  FUserToken.TokenSecret = splitter.ValueOf("oauth_token_secret");
  FUserToken.Username = splitter.ValueOf("screen_name");
  FUserToken.UserID = ToInt64(splitter.ValueOf("user_id"));

  AUsername = FUserToken.Username;
  if (ATokenManager && !FUserToken.Username.empty()) ATokenManager->StoreToken(FUserToken);
  return true;
}

void TTwitterHTTP::Logout() {
  FUserToken.Token.clear();
  FUserToken.TokenSecret.clear();
  FUserToken.Username.clear();
  FUserToken.UserID = 0;
}

TTwitterLoginResult TTwitterHTTP::ShowLoginPage(const std::string& AURL,
                                                const std::string& AUsername,
                                                const std::string& APassword,
                                                const TTwitterProxyDetails& AProxy) {
  return FLoginPresenter->ShowLoginPage(TTwitterLoginPage{
      AURL, FAppDetails.CallbackURL(), AUsername, APassword, FSettings.CAFile, AProxy});
}

}  // namespace quillory
