// How the sign-in shows the service's authorization page to the user and learns how it ended.
// The transport declares what it needs here; a window (client/qt) or a console implements it,
// so the library itself links no user-interface toolkit.
#pragma once

#include <string>
#include <string_view>

#include "Twitter_Common.h"

namespace quillory {

struct TTwitterLoginPage {
  // The authorization page, with the request token.
  std::string URL;
  // Where the service sends the browser once the user has authorized the application.
  std::string CallbackURL;
  // Pre-filled into the page's sign-in form; may be empty.
  std::string Username;
  std::string Password;
  // PEM file of the certificate authorities the service's pages are checked against, the same
  // the transport trusts; empty: the system's.
  std::string CAFile;
  // The proxy the transport uses; the page goes through it too.
  TTwitterProxyDetails Proxy{};
  // The page is the deployment's own service's, whose sign-in form the window knows: it
  // pre-fills it, submits a first form that is not it, and closes on leaving a page. Another
  // server's pages are its own; the window waits for the callback (or a code) there.
  bool FormRules = true;
};

struct TTwitterLoginResult {
  // The user closed the page without being sent back to the application.
  bool Cancelled = true;
  // The "oauth_verifier" the service handed back; empty when it gave none. Where no address is
  // known: what the user typed, a PIN (OAuth 1) or an authorization code (OAuth 2).
  std::string Verifier;
  // The address the browser was sent back to, when known: the sign-in reads "oauth_problem"
  // (OAuth 1), or "code", "state" and "error" (OAuth 2) from it.
  std::string Address = {};
};

// The user declined at the server ("Cancel" on its page): the sign-in ends without a token.
class ETwitterSignInRefused : public ETwitterException {
 public:
  using ETwitterException::ETwitterException;
};

class TTwitterLoginPresenter {
 public:
  virtual ~TTwitterLoginPresenter() = default;
  // Shows APage and returns once the user is done with it, however it was left.
  virtual TTwitterLoginResult ShowLoginPage(const TTwitterLoginPage& APage) = 0;
  // From any thread: ends a page being shown and every later one (the program is closing).
  // A presenter whose page cannot be ended early keeps this default.
  virtual void Cancel() {}
};

// The percent-decoded "oauth_verifier" of AURL's query; empty when there is none.
std::string OAuthVerifierFromURL(std::string_view AURL);
// The percent-decoded value of AName in AURL's query; empty when there is none.
std::string QueryValueFromURL(std::string_view AURL, std::string_view AName);

}  // namespace quillory
