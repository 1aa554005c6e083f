/*
 * Prints the authorization address to a text stream, reads one line back and turns it into a login
 * result.
 */
#include "Twitter_ConsoleLogin.h"

#include <iostream>
#include <string>

#include "Twitter_Text.h"

namespace quillory {
TTwitterConsoleLogin::TTwitterConsoleLogin(std::istream& AIn, std::ostream& AOut)
    : FIn(AIn), FOut(AOut) {}

TTwitterConsoleLogin::TTwitterConsoleLogin() : TTwitterConsoleLogin(std::cin, std::cerr) {}

TTwitterLoginResult TTwitterConsoleLogin::ShowLoginPage(const TTwitterLoginPage& APage) {
  FOut << "Authorize at: " << APage.URL << std::endl;
  std::string line;
  TTwitterLoginResult result;
  // End of input or a blank line returns the result as default-constructed, before Cancelled is
  // cleared.
  if (!std::getline(FIn, line)) return result;
  const std::string_view answer = TrimBlanks(line);
  if (answer.empty()) return result;
  result.Cancelled = false;
  // An address (the callback with its query) or the verifier, PIN or code on its own.
  if (answer.find('?') != std::string_view::npos || answer.find("://") != std::string_view::npos) {
    // A pasted address keeps its full text and also yields the verifier taken from it.
    result.Verifier = OAuthVerifierFromURL(answer);
    result.Address = std::string(answer);
  } else {
    result.Verifier = std::string(answer);
  }
  return result;
}

}  // namespace quillory
