/*
 * Decides which layout a server speaks and gathers what the client knows about it. ProbeServer
 * tries three known resources in turn with unsigned GETs, and for servers other than Design it
 * reads the post length limit from the server's configuration. TTwitterServerDirectory holds the
 * deployment's own service and its per-server sections. Find combines a description remembered in
 * the token store with the deployment settings, probes only when neither gives a layout, and
 * stores what the probe learned.
 */
#include "Twitter_ServerDirectory.h"

#include <charconv>
#include <utility>

#include "Twitter_HTTP.h"
#include "Twitter_JsonFields.h"
#include "Twitter_Text.h"
#include "Twitter_TokenStore.h"
#include "messages.h"

namespace quillory {
namespace {

constexpr std::string_view kFriendicaProbe = "api/v1/instance";
constexpr std::string_view kStatusNetProbe = "api/statusnet/version.json";
constexpr std::string_view kDesignProbe = "1/account/rate_limit_status.json";

// The answer to an unsigned GET, or nothing when the server refused it with an error status
// (the path does not exist there). A server that cannot be reached raises
// ETwitterServerException naming it.
std::optional<std::string> Ask(TTwitterHTTP& AHTTP, const std::string& AURL,
                               const TTwitterProxyDetails& AProxy) {
  // An HTTP error status means the resource is absent, so nullopt lets the caller try the next
  // layout; a connection failure ends the whole probe instead.
  try {
    return AHTTP.Get(AURL, false, AProxy, false);
  } catch (const ETwitterHTTPProtocolException&) {
    return std::nullopt;
  } catch (const ETwitterHTTPConnectionException& e) {
    throw ETwitterServerException(
        Subst(Tr("The server at %1 cannot be reached: %2"), {AURL, e.what()}));
  }
}

bool NamesFriendica(const std::optional<std::string>& AAnswer) {
  if (!AAnswer) return false;
  const auto version = JsonText(*AAnswer, {"version"});
  // The match is a substring search without case, so any version text containing "friendica" in
  // any letters counts.
  return version && LowerAsciiText(*version).find("friendica") != std::string::npos;
}

std::int32_t TextLimitOf(const std::optional<std::string>& AConfig) {
  if (!AConfig) return 0;
  const auto text = JsonText(*AConfig, {"site", "textlimit"});
  std::int32_t value = 0;
  // A missing, non-numeric or unparsable value gives 0, which SetTextLimit turns into the default
  // 140.
  if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc())
    return 0;
  return value;
}

}  // namespace

TTwitterServer ProbeServer(const std::string& ABaseURL, TTwitterHTTP& AHTTP,
                           const TTwitterProxyDetails& AProxy) {
  const std::string friendica = ABaseURL + std::string(kFriendicaProbe);
  const std::string statusnet = ABaseURL + std::string(kStatusNetProbe);
  const std::string design = ABaseURL + std::string(kDesignProbe);
  std::optional<TTwitterServerLayout> layout;
  // Later resources are asked only after earlier ones failed, so a Friendica server costs one GET
  // and a Design server three.
  if (NamesFriendica(Ask(AHTTP, friendica, AProxy))) {
    layout = TTwitterServerLayout::Friendica;
  } else if (const auto version = Ask(AHTTP, statusnet, AProxy);
             version && JsonText(*version, {})) {
    layout = TTwitterServerLayout::StatusNet;
  } else if (const auto limit = Ask(AHTTP, design, AProxy);
             limit && JsonText(*limit, {"hourly_limit"})) {
    layout = TTwitterServerLayout::Design;
  }
  if (!layout) {
    throw ETwitterServerException(
        Subst(Tr("The server at %1 does not answer as a server this program speaks to "
                 "(tried %2, %3 and %4). If it is one, name its layout in the deployment file: "
                 "section \"Server %5\", key \"Layout\" (design, statusnet or friendica)."),
              {ABaseURL, friendica, statusnet, design, ServerHostId(ABaseURL)}));
  }
  TTwitterServer server(ABaseURL, *layout);
  // Design servers have no ConfigURL, so they keep the 140 default without a fourth request.
  if (const std::string config = server.ConfigURL(); !config.empty()) {
    server.SetTextLimit(TextLimitOf(Ask(AHTTP, config, AProxy)));
  }
  return server;
}

void TTwitterServerDirectory::SetOwnServer(const TTwitterServerSettings& ASettings) {
  FOwn = ASettings;
}

void TTwitterServerDirectory::SetServerSettings(std::vector<TTwitterServerSettings> ASettings) {
  FOthers = std::move(ASettings);
}

// An empty address always stands for the own service. The case-insensitive comparison covers the
// whole text, path included, and is skipped while no own BaseURL is set.
bool TTwitterServerDirectory::IsOwn(std::string_view ABaseURL) const {
  // An API host keeps its letters as given; the host part of an address compares without case.
  return ABaseURL.empty() || ABaseURL == FOwn.BaseURL ||
         (!FOwn.BaseURL.empty() && LowerAsciiText(ABaseURL) == LowerAsciiText(FOwn.BaseURL));
}

const TTwitterServerSettings* TTwitterServerDirectory::SettingsFor(
    const std::string& ABaseURL) const {
  // The own service is checked first, so a "[Server HOST]" section with the same address is never
  // consulted.
  if (IsOwn(ABaseURL)) return &FOwn;
  for (const TTwitterServerSettings& settings : FOthers) {
    // Other sections match only by exact text, so their BaseURL must already be normalized; the
    // first match wins.
    if (settings.BaseURL == ABaseURL) return &settings;
  }
  return nullptr;
}

TTwitterServer TTwitterServerDirectory::Find(std::string_view AAddress, TTwitterHTTP& AHTTP,
                                             const TTwitterProxyDetails& AProxy,
                                             TTwitterTokenManager* AStore) {
  // An empty address takes the own BaseURL as stored, without normalizing it.
  const std::string base = AAddress.empty() ? FOwn.BaseURL : NormalizeServerAddress(AAddress);
  const TTwitterServerSettings* settings = SettingsFor(base);
  std::optional<TTwitterServer> server;
  if (AStore) server = AStore->LoadServer(base);
  // A layout named in the deployment file overrides a stored one and spares the probe; when
  // nothing was stored, the description is built from it directly and is not stored.
  if (settings && settings->Layout) {
    if (!server) server = TTwitterServer(base, *settings->Layout);
    server->SetLayout(*settings->Layout);
  }
  if (!server) {
    // Probed only when neither the store nor the settings gave a layout; the result is stored so
    // later runs skip the probe.
    server = ProbeServer(base, AHTTP, AProxy);
    if (AStore) AStore->StoreServer(*server);
  }
  // The deployment's word goes over what was learned; it is not stored, so a changed file counts.
  if (settings) {
    if (!settings->Credentials.Empty()) server->SetCredentials(settings->Credentials);
    if (settings->TextLimit > 0) server->SetTextLimit(settings->TextLimit);
  }
  // Recomputed on every call rather than taken from the store, like the settings above.
  server->SetOwnService(IsOwn(base));
  return *server;
}

}  // namespace quillory
