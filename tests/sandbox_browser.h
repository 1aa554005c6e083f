// Plays the user on the sandbox's sign-in pages, whichever kind of server it plays: the design's
// page, a StatusNet-style login form ("Allow" or "Cancel"), or Friendica's login page and its
// "Yes" page (with the session's cookie). For client tests: give it the address the client
// opens, get back where the browser is sent or the PIN or code the page shows.
#pragma once

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "sandbox_client.h"
#include "sandbox_requests.h"

namespace quillory::test {

struct SignInOutcome {
  std::string location;  // the redirect to the application (callback or redirect_uri)
  std::string code;      // out of band: the PIN or code the last page shows
};

namespace sandbox_browser_detail {

inline HttpReply send(const SandboxInfo& sandbox, const std::string& method, std::string url,
                      const std::map<std::string, std::string>& fields, const std::string& cookie) {
  HttpRequest r;
  r.method = method;
  r.url = url.rfind("https://", 0) == 0 ? url : sandbox.baseUrl + url;
  if (!cookie.empty()) r.headers.push_back("Cookie: " + cookie);
  if (method == "POST") {
    r.headers.push_back("Content-Type: application/x-www-form-urlencoded");
    r.body = formBody(sandbox::Pairs(fields.begin(), fields.end()));
  }
  HttpReply reply = httpRequest(r, sandbox.caFile);
  if (reply.status == 0)
    throw std::runtime_error("the sign-in page did not answer: " + reply.error);
  return reply;
}

inline SignInOutcome outcomeOf(const HttpReply& reply) {
  if (const auto location = reply.header("location"); location && reply.status == 302) {
    return {*location, {}};
  }
  std::smatch m;
  for (const char* pattern : {R"re(id="oauth_pin">(\w+)<)re", R"re(verifier: (\w+))re",
                              R"re(<code id="code">(\w+)</code>)re"}) {
    if (std::regex_search(reply.body, m, std::regex(pattern))) return {{}, m[1].str()};
  }
  return {};
}

}  // namespace sandbox_browser_detail

// Signs in as `user` (or presses "Cancel" where the page has one). Throws std::runtime_error
// when a page is not one of the sandbox's or the password is refused.
inline SignInOutcome SignInOnSandboxPages(const SandboxInfo& sandbox,
                                          const std::string& authorizeURL, const std::string& user,
                                          const std::string& password, bool cancel = false) {
  using namespace sandbox_browser_detail;
  HttpReply page = send(sandbox, "GET", authorizeURL, {}, {});
  std::string cookie;
  for (int step = 0; step < 3; ++step) {
    if (PageForm f = readPageForm(page.body, "oauth_form"); f.found) {  // the design's
      f.fields["session[username_or_email]"] = user;
      f.fields["session[password]"] = password;
      if (!cancel) f.fields.erase("cancel");
      page = send(sandbox, "POST", f.action, f.fields, cookie);
    } else if (f = readPageForm(page.body, "form_apioauthauthorize"); f.found) {  // StatusNet
      f.fields["nickname"] = user;
      f.fields["password"] = password;
      f.fields.erase(cancel ? "allow" : "cancel");
      page = send(sandbox, "POST", f.action, f.fields, cookie);
      if (readPageForm(page.body, "form_apioauthauthorize").found) break;  // refused
    } else if (f = readPageForm(page.body, "login-form"); f.found) {       // Friendica's login
      f.fields["username"] = user;
      f.fields["password"] = password;
      const HttpReply signedIn = send(sandbox, "POST", f.action, f.fields, cookie);
      const std::string setCookie = signedIn.header("set-cookie").value_or("");
      if (signedIn.status != 302 || setCookie.empty()) break;  // refused
      cookie = setCookie.substr(0, setCookie.find(';'));
      page = send(sandbox, "GET", signedIn.header("location").value_or(""), {}, cookie);
    } else if (f = readPageForm(page.body, "oauth-authorize"); f.found) {  // Friendica's "Yes"
      page = send(sandbox, "POST", f.action, f.fields, cookie);
    } else {
      const SignInOutcome outcome = outcomeOf(page);
      if (!outcome.location.empty() || !outcome.code.empty()) return outcome;
      break;
    }
    const SignInOutcome outcome = outcomeOf(page);
    if (!outcome.location.empty() || !outcome.code.empty()) return outcome;
  }
  throw std::runtime_error("the sign-in was not accepted: " + std::to_string(page.status) + " " +
                           page.body.substr(0, 200));
}

}  // namespace quillory::test
