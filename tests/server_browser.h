// A sign-in presenter for the client tests that plays the user on the sandbox's pages of any
// layout (SignInOnSandboxPages): the address the browser is sent back to becomes the result's
// Address (its verifier the Verifier); a PIN or code a page shows becomes the Verifier, as if
// typed.
#pragma once

#include <string>

#include "Twitter_LoginPresenter.h"
#include "sandbox_client.h"

namespace quillory::test {

enum class TAnswer { Allow, Cancel };

class TServerBrowser : public TTwitterLoginPresenter {
 public:
  TServerBrowser(SandboxInfo ASandbox, std::string AUser, std::string APassword,
                 TAnswer AAnswer = TAnswer::Allow)
      : FSandbox(std::move(ASandbox)),
        FUser(std::move(AUser)),
        FPassword(std::move(APassword)),
        FAnswer(AAnswer) {}

  // A "Cancel" on a server whose pages have none (Friendica's "Yes") is the window closed.
  TTwitterLoginResult ShowLoginPage(const TTwitterLoginPage& APage) override;

  int Shown = 0;
  TTwitterLoginPage LastPage;

 private:
  SandboxInfo FSandbox;
  std::string FUser;
  std::string FPassword;
  TAnswer FAnswer;
};

}  // namespace quillory::test
