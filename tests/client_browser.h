// Plays the user at the sandbox's authorization page: fetches it, submits its sign-in form with
// the user's name and password, and reads where the service sends the browser back to.
#pragma once

#include <string>

#include "Twitter_Deployment.h"
#include "Twitter_LoginPresenter.h"
#include "sandbox_client.h"

namespace quillory::test {

// The deployment settings that reach the sandbox.
TTwitterDeployment DeploymentOf(const SandboxInfo& sandbox);

// The address the browser is sent back to (the callback with oauth_token and oauth_verifier).
// Throws std::runtime_error when the page or the form is not accepted.
std::string AuthorizeInBrowser(const SandboxInfo& sandbox, const std::string& authorizeURL,
                               const std::string& user, const std::string& password);

// A sign-in presenter that authorizes as the given user.
class TTestBrowser : public TTwitterLoginPresenter {
 public:
  TTestBrowser(SandboxInfo sandbox, std::string user, std::string password)
      : FSandbox(std::move(sandbox)), FUser(std::move(user)), FPassword(std::move(password)) {}

  TTwitterLoginResult ShowLoginPage(const TTwitterLoginPage& APage) override;

  int Shown = 0;

 private:
  SandboxInfo FSandbox;
  std::string FUser;
  std::string FPassword;
};

}  // namespace quillory::test
