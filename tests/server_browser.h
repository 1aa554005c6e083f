// Plays the user at a server's own sign-in pages, whatever kind of server the sandbox plays: the
// design's form, a StatusNet-style login form ("Cancel", "Allow"), Friendica's login page and its
// page with one "Yes". Reads where the server sends the browser back to.
#pragma once

#include <string>

#include "Twitter_LoginPresenter.h"
#include "sandbox_client.h"

namespace quillory::test {

// A form field's value as a browser sends it.
std::string FormEncode(const std::string& AValue);

enum class TAnswer { Allow, Cancel, WrongPassword };

struct TBrowsed {
  // The address the browser was sent back to; empty when the server showed a page instead.
  std::string Back;
  // The last page's body (a PIN or code page, the form shown again).
  std::string Page;
};

// Opens AURL and answers as AUser. Throws std::runtime_error when a page is not what a browser
// could go on from.
TBrowsed AnswerAtServer(const SandboxInfo& ASandbox, const std::string& AURL,
                        const std::string& AUser, const std::string& APassword,
                        TAnswer AAnswer = TAnswer::Allow);

// A sign-in presenter that answers at the server's pages as the given user; the address it was
// sent back to becomes the result's Address (and its verifier the Verifier).
class TServerBrowser : public TTwitterLoginPresenter {
 public:
  TServerBrowser(SandboxInfo ASandbox, std::string AUser, std::string APassword,
                 TAnswer AAnswer = TAnswer::Allow)
      : FSandbox(std::move(ASandbox)),
        FUser(std::move(AUser)),
        FPassword(std::move(APassword)),
        FAnswer(AAnswer) {}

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
