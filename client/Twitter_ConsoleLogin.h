// The sign-in for programs without a window: prints the authorization address and reads back the
// address the browser was sent to, or the bare verifier, PIN or authorization code the server
// showed.
#pragma once

#include <iosfwd>

#include "Twitter_LoginPresenter.h"

namespace quillory {

class TTwitterConsoleLogin : public TTwitterLoginPresenter {
 public:
  // Writes "Authorize at: URL" to AOut and reads one line from AIn.
  TTwitterConsoleLogin(std::istream& AIn, std::ostream& AOut);
  // Standard input and standard error.
  TTwitterConsoleLogin();

  // An empty line or the end of input counts as cancelled. The user name and password are not
  // used: the user types them into the browser.
  TTwitterLoginResult ShowLoginPage(const TTwitterLoginPage& APage) override;

 private:
  std::istream& FIn;
  std::ostream& FOut;
};

}  // namespace quillory
