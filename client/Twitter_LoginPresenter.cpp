/*
 * Reads values out of an address's query, such as the verifier the service appends to the callback
 * address.
 */
#include "Twitter_LoginPresenter.h"

#include "Twitter_OAuth.h"

namespace quillory {
std::string QueryValueFromURL(std::string_view AURL, std::string_view AName) {
  const std::size_t query = AURL.find('?');
  if (query == std::string_view::npos) return {};
  std::string_view text = AURL.substr(query + 1);
  text = text.substr(0, text.find('#'));
  for (const TOAuthParameter& parameter : TOAuthRequest::ParseFormParameters(text)) {
    // The first match wins, so the query "b=x%2By&b=z" gives "x+y" for b.
    if (parameter.Name == AName) return parameter.Value;
  }
  return {};
}

std::string OAuthVerifierFromURL(std::string_view AURL) {
  return QueryValueFromURL(AURL, "oauth_verifier");
}

}  // namespace quillory
