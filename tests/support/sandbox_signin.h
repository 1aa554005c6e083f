// Plays the sandbox's sign-in page the way a user would in the sign-in window: reads the page,
// fills in the account's name and password, submits the form and takes the verifier from the
// address the service sends the browser back to.
#pragma once

#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "Twitter_LoginPresenter.h"
#include "sandbox_client.h"

namespace quillory::test {

// Answers the sign-in prompt with plain HTTP requests to the sandbox instead of showing a window.
class SandboxSignIn : public quillory::TTwitterLoginPresenter {
 public:
  SandboxSignIn(quillory::test::SandboxInfo info, std::string user, std::string password)
      : info_(std::move(info)), user_(std::move(user)), password_(std::move(password)) {}

  int Shown() const { return shown_; }

  // Makes a GET for the page, takes the hidden fields and the form's action, POSTs the
  // credentials, and reads the verifier from the Location header of that answer. No redirect is
  // followed. Without a form or a Location header, a default-built result comes back.
  quillory::TTwitterLoginResult ShowLoginPage(const quillory::TTwitterLoginPage& page) override {
    ++shown_;
    quillory::test::HttpRequest get;
    get.url = page.URL;
    const auto form = quillory::test::httpRequest(get, info_.caFile);
    const std::string csrf = Field(form.body, "authenticity_token");
    const std::string token = Field(form.body, "oauth_token");
    std::smatch action;
    static const std::regex actionPattern("<form id=\"oauth_form\" action=\"([^\"]*)\"");
    if (!std::regex_search(form.body, action, actionPattern)) return {};
    quillory::test::HttpRequest post;
    post.method = "POST";
    post.url = Unescape(action[1].str());
    if (post.url.rfind("/", 0) == 0) {  // relative to the page's origin
      const auto path = page.URL.find('/', page.URL.find("://") + 3);
      post.url = page.URL.substr(0, path) + post.url;
    }
    post.headers = {"Content-Type: application/x-www-form-urlencoded"};
    post.body = "authenticity_token=" + Encode(csrf) + "&oauth_token=" + Encode(token) + "&" +
                Encode("session[username_or_email]") + "=" + Encode(user_) + "&" +
                Encode("session[password]") + "=" + Encode(password_);
    const auto answer = quillory::test::httpRequest(post, info_.caFile);
    const auto location = answer.header("location");
    quillory::TTwitterLoginResult result;
    if (!location) return result;
    result.Cancelled = false;
    result.Verifier = quillory::OAuthVerifierFromURL(*location);
    return result;
  }

 private:
  // Expects name before value inside the tag. A missing field gives "", which is then posted as an
  // empty value.
  static std::string Field(const std::string& html, const std::string& name) {
    const std::regex pattern("name=\"" + name + "\" value=\"([^\"]*)\"");
    std::smatch m;
    return std::regex_search(html, m, pattern) ? Unescape(m[1].str()) : std::string();
  }
  // &amp; comes last, so "&amp;lt;" becomes "&lt;", not "<". Each search resumes past the text
  // just put in, so a produced "&" is not read again.
  static std::string Unescape(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
      for (std::size_t at = text.find(from); at != std::string::npos;
           at = text.find(from, at + std::char_traits<char>::length(to))) {
        text.replace(at, std::char_traits<char>::length(from), to);
      }
    }
    return text;
  }
  // Keeps letters, digits and - . _ ~, and writes every other byte as %XX in upper case.
  // "session[password]" becomes "session%5Bpassword%5D", and a space becomes %20.
  static std::string Encode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  }

  quillory::test::SandboxInfo info_;
  std::string user_;
  std::string password_;
  std::atomic<int> shown_{0};
};

}  // namespace quillory::test
