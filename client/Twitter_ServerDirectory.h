// Which server is which: the deployment's own service, what the deployment file says about other
// servers, the descriptions remembered from earlier runs, and, for a server met for the first
// time, its layout learned by asking it (once; the answer is remembered).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Twitter_Server.h"

namespace quillory {

class TTwitterHTTP;
class TTwitterTokenManager;

// The deployment file's word on one server: "[Server HOST]" (or "[Service]" for its own).
struct TTwitterServerSettings {
  // Normalized base address.
  std::string BaseURL;
  // Set: the server is not asked.
  std::optional<TTwitterServerLayout> Layout;
  // An OAuth 1 consumer registered with that server (ApiKey, ApiSecret).
  TTwitterAppCredentials Credentials;
  // 0: as the server says, else 140.
  std::int32_t TextLimit = 0;
};

// What the probe asks, in this order, relative to the server's base address; the first that
// answers as its layout would decides.
//   api/v1/instance            Friendica (a JSON object whose "version" names Friendica)
//   api/statusnet/version.json StatusNet-style (a JSON string)
//   1/account/rate_limit_status.json  our own layout (an object with "hourly_limit")
// A StatusNet-style or Friendica server is then asked for api/statusnet/config.json, whose
// site.textlimit is the longest post it takes.
class TTwitterServerDirectory {
 public:
  // The deployment's own service; its layout may be unknown (then it is asked when first used).
  void SetOwnServer(const TTwitterServerSettings& ASettings);
  const TTwitterServerSettings& OwnServerSettings() const { return FOwn; }
  // The "[Server HOST]" sections.
  void SetServerSettings(std::vector<TTwitterServerSettings> ASettings);

  // True when ABaseURL (normalized) is the deployment's own service.
  bool IsOwn(std::string_view ABaseURL) const;

  // The description of the server at AAddress (any form NormalizeServerAddress takes; empty:
  // the deployment's own service). Remembered descriptions come from AStore (may be nullptr);
  // a server asked now is remembered there. Throws ETwitterServerException for an address that
  // is none, a server that cannot be reached or answers as none of the layouts.
  TTwitterServer Find(std::string_view AAddress, TTwitterHTTP& AHTTP,
                      const TTwitterProxyDetails& AProxy, TTwitterTokenManager* AStore);

 private:
  const TTwitterServerSettings* SettingsFor(const std::string& ABaseURL) const;

  TTwitterServerSettings FOwn;
  std::vector<TTwitterServerSettings> FOthers;
};

// Asks the server at ABaseURL which layout it speaks and how long its posts may be, with
// unsigned GETs through AHTTP. Throws ETwitterServerException naming the address and every
// address tried when it answers as none.
TTwitterServer ProbeServer(const std::string& ABaseURL, TTwitterHTTP& AHTTP,
                           const TTwitterProxyDetails& AProxy);

}  // namespace quillory
