#include "Twitter_LoginPresenter.h"

#include "Twitter_OAuth.h"

namespace quillory {
std::string OAuthVerifierFromURL(std::string_view AURL) {
  const std::size_t query = AURL.find('?');
  if (query == std::string_view::npos) return {};
  std::string_view text = AURL.substr(query + 1);
  text = text.substr(0, text.find('#'));
  for (const TOAuthParameter& parameter : TOAuthRequest::ParseFormParameters(text)) {
    if (parameter.Name == "oauth_verifier") return parameter.Value;
  }
  return {};
}

}  // namespace quillory
