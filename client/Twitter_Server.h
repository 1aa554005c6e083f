// A server the client talks to, and an account on it. Everything that differs between servers
// speaking the v1 API is data kept here, decided once per server: where the API and the sign-in
// live, how one signs in, which application credentials to use, how long a post may be. The URL
// assembler, the signer and the sign-in read it; nothing else in the library asks which server
// it talks to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Twitter_Common.h"

namespace quillory {

// How a server arranges its resources.
enum class TTwitterServerLayout : std::uint8_t {
  // The API under "1/", OAuth 1.0a under "oauth/" (our own service and the sandbox).
  Design,
  // GNU social, StatusNet and their kin: the API and OAuth 1.0a under "api/" and "api/oauth/".
  StatusNet,
  // Friendica: the API under "api/", OAuth 2 (authorization code) under "oauth/", apps
  // registered at "api/v1/apps".
  Friendica,
};

enum class TTwitterSignInKind : std::uint8_t { OAuth1, OAuth2 };

// "design", "statusnet", "friendica": the names the deployment file and the stored
// descriptions use.
std::string_view LayoutName(TTwitterServerLayout ALayout);
std::optional<TTwitterServerLayout> LayoutFromName(std::string_view AName);

// Thrown for an address that is not a server address, and for a server that speaks none of the
// known layouts. The message names the address (and what was tried).
class ETwitterServerException : public ETwitterException {
 public:
  using ETwitterException::ETwitterException;
};

// "https://host[:port][/path]/" from what a person types: the scheme may be left out, the host's
// letters are lowered, a missing final "/" is added. Throws ETwitterServerException for anything
// else: another scheme than https, user information, a query or fragment, an empty host.
std::string NormalizeServerAddress(std::string_view AAddress);
// "host[:port][/path]" of a normalized address: how accounts and the deployment file name the
// server.
std::string ServerHostId(std::string_view ABaseURL);

// Application credentials for one server: an OAuth 1 consumer, or an OAuth 2 client.
struct TTwitterAppCredentials {
  std::string Key;     // consumer key / client_id
  std::string Secret;  // consumer secret / client_secret
  // OAuth 2: the redirect address the client was registered with.
  std::string RedirectURI;

  bool Empty() const { return Key.empty() || Secret.empty(); }
};

class TTwitterServer {
 public:
  // Our own service's layout at https://host[:port]/ (the deployment's ApiHost).
  TTwitterServer() = default;
  // ABaseURL is normalized (NormalizeServerAddress).
  TTwitterServer(std::string_view ABaseURL, TTwitterServerLayout ALayout);
  // The design's layout at https://AApiHost/; throws std::invalid_argument for a text that is
  // not a bare host with an optional ":port".
  static TTwitterServer FromApiHost(std::string_view AApiHost);

  // "https://host[:port][/path]/".
  const std::string& BaseURL() const { return FBaseURL; }
  // "host[:port][/path]".
  std::string HostId() const { return ServerHostId(FBaseURL); }
  TTwitterServerLayout Layout() const { return FLayout; }
  void SetLayout(TTwitterServerLayout AValue) { FLayout = AValue; }
  TTwitterSignInKind SignIn() const;

  // Where REST resources live ("…/1/" or "…/api/").
  std::string ApiRoot() const;
  // Where the OAuth endpoints live ("…/oauth/" or "…/api/oauth/").
  std::string OAuthRoot() const;
  // Only our own service's layout has the unsigned timeline of the people one follows; elsewhere
  // the signed home timeline takes its place.
  bool HasFollowingTimeline() const { return FLayout == TTwitterServerLayout::Design; }
  // Whether a write answered with 200 but without the record it returns (a user, a status) has
  // failed. Elsewhere than at our own service it has: Friendica answers a path it lacks with an
  // empty page and 200. Our own service's such answers stay as they always were (no record, no
  // report).
  bool RecordlessAnswerFails() const { return FLayout != TTwitterServerLayout::Design; }
  // Only our own service's sign-in page has the form the sign-in window fills in and submits.
  bool KnownSignInForm() const { return FLayout == TTwitterServerLayout::Design; }
  // Where the server tells its configuration (the text limit among it); empty where there is none
  // to ask (our own service, whose limit is the design's).
  std::string ConfigURL() const {
    return FLayout == TTwitterServerLayout::Design ? std::string()
                                                   : ApiRoot() + "statusnet/config.json";
  }
  // The sign-in registers a client of this program at the server (OAuth 2), which is then kept
  // with the server's description.
  bool RegistersClient() const { return SignIn() == TTwitterSignInKind::OAuth2; }
  // Friendica has no "favorites/create/{id}" form: the id goes as a parameter.
  bool FavoriteIdAsParameter() const { return FLayout == TTwitterServerLayout::Friendica; }
  // Where an author's page is: this address followed by the screen name. Friendica keeps its
  // profiles under "profile/".
  std::string ProfileBase() const {
    return FLayout == TTwitterServerLayout::Friendica ? FBaseURL + "profile/" : FBaseURL;
  }

  // Credentials set for this server: the deployment's own for its service or a "[Server HOST]"
  // section, or an OAuth 2 client registered at sign-in. Empty when none is set.
  const TTwitterAppCredentials& Credentials() const { return FCredentials; }
  void SetCredentials(TTwitterAppCredentials AValue) { FCredentials = std::move(AValue); }
  // The deployment's own service: its [Application] key signs there.
  bool OwnService() const { return FOwnService; }
  void SetOwnService(bool AValue) { FOwnService = AValue; }

  // The longest post the server takes, in characters (UTF-16 code units); 140 unless it says.
  std::int32_t TextLimit() const { return FTextLimit; }
  void SetTextLimit(std::int32_t AValue) { FTextLimit = AValue > 0 ? AValue : kDefaultTextLimit; }

  static constexpr std::int32_t kDefaultTextLimit = 140;

 private:
  std::string FBaseURL;
  TTwitterServerLayout FLayout = TTwitterServerLayout::Design;
  TTwitterAppCredentials FCredentials;
  bool FOwnService = false;
  std::int32_t FTextLimit = kDefaultTextLimit;
};

// The application credentials that sign at AServer: its own when set, the deployment's
// [Application] key at its own service, StatusNet's "anonymous" consumer elsewhere (those servers
// accept it from clients that have not registered). Empty for an OAuth 2 server whose client is
// not registered yet.
TTwitterAppCredentials AppCredentialsFor(const TTwitterServer& AServer,
                                         const TTwitterApplicationDetails& AApp);

// An account: a screen name at a server. Two accounts of one name on two servers are two
// accounts. Its text form is "NAME" for the deployment's own service and "NAME@HOST" elsewhere
// (HOST as ServerHostId); '@' never occurs in a screen name.
struct TTwitterAccount {
  std::string Name;
  // The server's base address; empty: the deployment's own service.
  std::string Server;

  std::string Text() const;
  // Reads "NAME" or "NAME@HOST" ("NAME@https://host/path/" too). Throws ETwitterServerException
  // for a HOST that is not a server address.
  static TTwitterAccount Parse(std::string_view AText);

  bool operator==(const TTwitterAccount&) const = default;
};

}  // namespace quillory
