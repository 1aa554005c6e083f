// The pieces of an OAuth 2 sign-in (authorization code, as Friendica speaks it): the
// application registered once per server, the state that ties the answer to the sign-in, the code
// read back, the token read from the exchange's answer.
#pragma once

#include <string>

#include "Twitter_LoginPresenter.h"
#include "Twitter_Server.h"

namespace quillory {

class TTwitterHTTP;
class TTwitterTokenManager;

namespace oauth2 {

// The client registered at AServer for ARedirectURI: the one set for the server, else the one
// kept in AStore, else a new registration (POST api/v1/apps), then kept in AStore (may be
// nullptr). Throws ETwitterException when the server's answer holds no client.
TTwitterAppCredentials RegisteredClient(TTwitterHTTP& AHTTP, const TTwitterServer& AServer,
                                        const std::string& AClientName,
                                        const std::string& ARedirectURI,
                                        const TTwitterProxyDetails& AProxy,
                                        TTwitterTokenManager* AStore);

// A fresh random state for one authorization.
std::string NewState();

// The authorization code of AResult. From the address the browser came back to: its "state"
// must be AState, an "error" means the user declined (ETwitterSignInRefused). Without an
// address: the code the user typed. Throws ETwitterException when there is none or the state
// differs.
std::string CodeOf(const TTwitterLoginResult& AResult, const std::string& AState,
                   const TTwitterServer& AServer);

struct TToken {
  std::string AccessToken;
  std::string Type;
};
// The token of the exchange's answer; throws ETwitterException when it holds none.
TToken ReadToken(const std::string& AAnswer, const TTwitterServer& AServer);

// "The sign-in at HOST was cancelled: ..." (OAuth 1's user_refused too).
std::string RefusedMessage(const TTwitterServer& AServer);

}  // namespace oauth2
}  // namespace quillory
