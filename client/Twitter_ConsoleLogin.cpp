#include "Twitter_ConsoleLogin.h"

#include <iostream>
#include <string>

namespace quillory {
namespace {

std::string_view Trim(std::string_view AText) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = AText.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return AText.substr(first, AText.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

TTwitterConsoleLogin::TTwitterConsoleLogin(std::istream& AIn, std::ostream& AOut)
    : FIn(AIn), FOut(AOut) {}

TTwitterConsoleLogin::TTwitterConsoleLogin() : TTwitterConsoleLogin(std::cin, std::cerr) {}

TTwitterLoginResult TTwitterConsoleLogin::ShowLoginPage(const TTwitterLoginPage& APage) {
  FOut << "Authorize at: " << APage.URL << std::endl;
  std::string line;
  TTwitterLoginResult result;
  if (!std::getline(FIn, line)) return result;
  const std::string_view answer = Trim(line);
  if (answer.empty()) return result;
  result.Cancelled = false;
  // An address (the callback with its query) or the verifier on its own.
  if (answer.find('?') != std::string_view::npos || answer.find("://") != std::string_view::npos) {
    result.Verifier = OAuthVerifierFromURL(answer);
  } else {
    result.Verifier = std::string(answer);
  }
  return result;
}

}  // namespace quillory
