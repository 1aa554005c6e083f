/*
 * Signs a user in at the sandbox by working its authorization page over HTTP, as a browser would.
 * It fetches the page, pulls the form's action and hidden fields out with regular expressions, and
 * posts them with the name and password. The Location of the 302 reply is the address it returns.
 * DeploymentOf points a client at the sandbox. TTestBrowser is the sign-in presenter that runs
 * this flow and turns the returned address into a verifier. The scraping depends on the exact
 * attribute order in the page's markup.
 */
#include "client_browser.h"

#include <curl/curl.h>

#include <memory>
#include <regex>
#include <stdexcept>

namespace quillory::test {

namespace {

// curl_easy_escape percent-encodes every byte outside the unreserved set. The unique_ptr hands the
// result back to curl_free, and a null result throws.
std::string FormEncode(const std::string& value) {
  std::unique_ptr<char, decltype(&curl_free)> encoded(
      curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), &curl_free);
  if (!encoded) throw std::runtime_error("cannot encode a form value");
  return encoded.get();
}

// Only "&amp;" is decoded, because an action URL or hidden value with several parameters arrives
// in the markup with its "&" written that way.
std::string HtmlUnescape(std::string text) {
  return std::regex_replace(text, std::regex("&amp;"), "&");
}

}  // namespace

// Only the key, secret, host and CA file come from the sandbox. The callback address is never
// fetched; it only appears as the Location the service answers with.
TTwitterDeployment DeploymentOf(const SandboxInfo& sandbox) {
  TTwitterDeployment d;
  d.ApiKey = sandbox.consumerKey;
  d.ApiSecret = sandbox.consumerSecret;
  d.ApplicationName = "Quillory";
  d.CallbackURL = "https://quillory.example/signed-in";
  d.ApiHost = sandbox.apiHost;
  d.CAFile = sandbox.caFile;
  return d;
}

std::string AuthorizeInBrowser(const SandboxInfo& sandbox, const std::string& authorizeURL,
                               const std::string& user, const std::string& password) {
  HttpRequest get;
  get.url = authorizeURL;
  const HttpReply page = httpRequest(get, sandbox.caFile);
  // Anything but 200 stops here, giving the status and curl's error text.
  if (page.status != 200) {
    throw std::runtime_error("the sign-in page did not load: " + std::to_string(page.status) + " " +
                             page.error);
  }
  std::smatch form;
  if (!std::regex_search(page.body, form,
                         std::regex(R"re(<form id="oauth_form" action="([^"]*)")re"))) {
    throw std::runtime_error("the sign-in page has no form \"oauth_form\"");
  }
  std::string action = HtmlUnescape(form[1].str());
  if (action.rfind("https://", 0) != 0) action = sandbox.baseUrl + action;

  std::string body;
  const std::regex hidden(R"re(<input type="hidden" name="([^"]*)" value="([^"]*)")re");
  for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), hidden);
       it != std::sregex_iterator(); ++it) {
    // Each field ends with "&", so the credentials added next follow without a separator of their
    // own.
    body += FormEncode((*it)[1].str()) + "=" + FormEncode(HtmlUnescape((*it)[2].str())) + "&";
  }
  // The brackets of session[...] are already percent-encoded, and only the values go through
  // FormEncode.
  body += "session%5Busername_or_email%5D=" + FormEncode(user) +
          "&session%5Bpassword%5D=" + FormEncode(password);

  HttpRequest post;
  post.method = "POST";
  post.url = action;
  post.headers.push_back("Content-Type: application/x-www-form-urlencoded");
  post.body = body;
  const HttpReply answer = httpRequest(post, sandbox.caFile);
  const auto location = answer.header("location");
  // An accepted sign-in is a 302 that carries a Location. Anything else, including a 302 without
  // one, throws.
  if (answer.status != 302 || !location) {
    throw std::runtime_error("the sign-in was not accepted: " + std::to_string(answer.status));
  }
  return *location;
}

// Shown counts the pages handled, so tests can tell whether a browser sign-in happened or a stored
// token was enough.
TTwitterLoginResult TTestBrowser::ShowLoginPage(const TTwitterLoginPage& APage) {
  ++Shown;
  const std::string back = AuthorizeInBrowser(FSandbox, APage.URL, FUser, FPassword);
  return {false, OAuthVerifierFromURL(back)};
}

}  // namespace quillory::test
