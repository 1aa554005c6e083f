/*
 * Turns typed server addresses into one normalized https form, and derives from a server's layout
 * where its API and OAuth endpoints live and how it signs in. NormalizeServerAddress produces the
 * base URL that TTwitterServer keeps, and ServerHostId shortens that URL back into the host
 * identifier used in account texts. FromApiHost skips normalization for the deployment's own host.
 * AppCredentialsFor picks, in a fixed order of preference, which application key signs at a
 * server, and TTwitterAccount converts between accounts and their "NAME@HOST" text.
 */
#include "Twitter_Server.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "Twitter_Text.h"
#include "messages.h"

namespace quillory {
namespace {

// The order must follow TTwitterServerLayout, since LayoutName and LayoutFromName convert between
// a name and the enum by index.
constexpr std::array<std::string_view, 3> kLayoutNames = {"design", "statusnet", "friendica"};
constexpr std::string_view kScheme = "https://";
constexpr const char* kAnonymous = "anonymous";

// Host octets, including ':' for a port and brackets for a literal IPv6 address; case is not
// checked here because NormalizeServerAddress lowers the host afterwards.
bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
}

// Octets a path of a server address may hold: unreserved, sub-delims, ':', '@' excluded (an
// account's text form is split at it), '%' for escapes.
bool IsPathChar(char c) {
  return IsHostChar(c) || c == '/' || c == '~' || c == '%' || c == '!' || c == '$' || c == '&' ||
         c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' ||
         c == '=';
}

[[noreturn]] void NotAnAddress(std::string_view AAddress, const char* AReason) {
  throw ETwitterServerException(
      Subst(Tr("\"%1\" is not a server address: %2"), {std::string(AAddress), AReason}));
}

}  // namespace

std::string_view LayoutName(TTwitterServerLayout ALayout) {
  // at() throws std::out_of_range for a value outside the three named layouts instead of reading
  // past the table.
  return kLayoutNames.at(static_cast<std::size_t>(ALayout));
}

std::optional<TTwitterServerLayout> LayoutFromName(std::string_view AName) {
  // Blanks and case are ignored, so " StatusNet " yields StatusNet; an unknown name gives nullopt.
  const std::string name = LowerAsciiText(TrimBlanks(AName));
  for (std::size_t i = 0; i < kLayoutNames.size(); ++i) {
    if (name == kLayoutNames[i]) return static_cast<TTwitterServerLayout>(i);
  }
  return std::nullopt;
}

std::string NormalizeServerAddress(std::string_view AAddress) {
  std::string_view text = TrimBlanks(AAddress);
  if (text.empty()) NotAnAddress(AAddress, Tr("it is empty"));
  const std::size_t scheme = text.find("://");
  if (scheme != std::string_view::npos) {
    if (LowerAsciiText(text.substr(0, scheme + 3)) != kScheme) {
      NotAnAddress(AAddress, Tr("only https:// addresses are used"));
    }
    text.remove_prefix(scheme + 3);
  }
  if (text.find_first_of("?#") != std::string_view::npos) {
    NotAnAddress(AAddress, Tr("it has a query or fragment"));
  }
  if (text.find('@') != std::string_view::npos) NotAnAddress(AAddress, Tr("it holds a user name"));
  const std::size_t slash = text.find('/');
  const std::string_view host = text.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  // A leading ':' means a port with no host before it, as in ":8080/".
  if (host.empty() || host.front() == ':') NotAnAddress(AAddress, Tr("it names no host"));
  if (!std::all_of(host.begin(), host.end(), IsHostChar) ||
      !std::all_of(path.begin(), path.end(), IsPathChar) ||
      path.find("//") != std::string_view::npos) {
    NotAnAddress(AAddress, Tr("it holds characters an address cannot have"));
  }
  std::string result(kScheme);
  result += LowerAsciiText(host);
  result += path.empty() ? "/" : std::string(path);
  if (result.back() != '/') result += '/';
  return result;
}

std::string ServerHostId(std::string_view ABaseURL) {
  std::string_view text = ABaseURL;
  if (text.substr(0, kScheme.size()) == kScheme) text.remove_prefix(kScheme.size());
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

TTwitterServer::TTwitterServer(std::string_view ABaseURL, TTwitterServerLayout ALayout)
    : FBaseURL(NormalizeServerAddress(ABaseURL)), FLayout(ALayout) {}

TTwitterServer TTwitterServer::FromApiHost(std::string_view AApiHost) {
  if (AApiHost.empty()) throw std::invalid_argument("The API host is empty");
  if (!std::all_of(AApiHost.begin(), AApiHost.end(), IsHostChar)) {
    throw std::invalid_argument("The API host \"" + std::string(AApiHost) +
                                "\" is not a host name with an optional \":port\"");
  }
  TTwitterServer server;
  // Kept as given: the design's host is used as it stands.
  server.FBaseURL = std::string(kScheme) + std::string(AApiHost) + "/";
  return server;
}

TTwitterSignInKind TTwitterServer::SignIn() const {
  // Only Friendica signs in with OAuth 2; the other two layouts use OAuth 1.0a.
  return FLayout == TTwitterServerLayout::Friendica ? TTwitterSignInKind::OAuth2
                                                    : TTwitterSignInKind::OAuth1;
}

std::string TTwitterServer::ApiRoot() const {
  return FBaseURL + (FLayout == TTwitterServerLayout::Design ? "1/" : "api/");
}

std::string TTwitterServer::OAuthRoot() const {
  return FBaseURL + (FLayout == TTwitterServerLayout::StatusNet ? "api/oauth/" : "oauth/");
}

TTwitterAppCredentials AppCredentialsFor(const TTwitterServer& AServer,
                                         const TTwitterApplicationDetails& AApp) {
  // Credentials set for the server win; Empty() counts a pair with either half missing as unset.
  if (!AServer.Credentials().Empty()) return AServer.Credentials();
  // At the own service the application's key is used when either half is set, and at a Design
  // server even when both halves are empty.
  if (AServer.OwnService() && (!AApp.ApiKey().empty() || !AApp.ApiSecret().empty() ||
                               AServer.Layout() == TTwitterServerLayout::Design)) {
    return {AApp.ApiKey(), AApp.ApiSecret(), {}};
  }
  if (AServer.Layout() == TTwitterServerLayout::StatusNet) return {kAnonymous, kAnonymous, {}};
  // Reached by a Friendica server without a registered client, or by a Design server that is not
  // the own service.
  return {};
}

std::string TTwitterAccount::Text() const {
  if (Server.empty()) return Name;
  return Name + "@" + ServerHostId(Server);
}

TTwitterAccount TTwitterAccount::Parse(std::string_view AText) {
  const std::size_t at = AText.find('@');
  // Without '@' the text is a bare name on the own service, whose Server stays empty.
  if (at == std::string_view::npos) return {std::string(AText), {}};
  return {std::string(AText.substr(0, at)), NormalizeServerAddress(AText.substr(at + 1))};
}

}  // namespace quillory
