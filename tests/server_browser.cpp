/*
 * Answers a sign-in page by counting and keeping it, then signing in on the sandbox's pages as the
 * given user, returning the address reached and its verifier.
 */
#include "server_browser.h"

#include "sandbox_browser.h"

namespace quillory::test {

TTwitterLoginResult TServerBrowser::ShowLoginPage(const TTwitterLoginPage& APage) {
  ++Shown;
  LastPage = APage;
  TTwitterLoginResult result;
  const bool cancel = FAnswer == TAnswer::Cancel;
  // A Cancel on an OAuth 2 code page returns the default-constructed result at once, and no
  // sandbox page is visited.
  if (cancel && APage.URL.find("response_type=code") != std::string::npos) return result;
  const SignInOutcome outcome = SignInOnSandboxPages(FSandbox, APage.URL, FUser, FPassword, cancel);
  result.Cancelled = false;
  result.Address = outcome.location;
  result.Verifier =
      outcome.location.empty() ? outcome.code : OAuthVerifierFromURL(outcome.location);
  return result;
}

}  // namespace quillory::test
