#include "server_browser.h"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <vector>

namespace quillory::test {

std::string FormEncode(const std::string& AValue) {
  std::unique_ptr<char, decltype(&curl_free)> encoded(
      curl_easy_escape(nullptr, AValue.data(), static_cast<int>(AValue.size())), &curl_free);
  if (!encoded) throw std::runtime_error("cannot encode a form value");
  return encoded.get();
}

namespace {

std::string HtmlUnescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) text = std::regex_replace(text, std::regex(from), to);
  return text;
}

std::map<std::string, std::string> Attributes(const std::string& tag) {
  std::map<std::string, std::string> attributes;
  static const std::regex attribute(R"re(([a-zA-Z_][\w-]*)="([^"]*)")re");
  for (auto it = std::sregex_iterator(tag.begin(), tag.end(), attribute);
       it != std::sregex_iterator(); ++it) {
    attributes[(*it)[1].str()] = HtmlUnescape((*it)[2].str());
  }
  return attributes;
}

struct TForm {
  std::string Action;
  std::vector<std::pair<std::string, std::string>> Hidden;
};

// The form AId of APage, with its hidden fields.
TForm FormOf(const std::string& APage, const std::string& AId) {
  const std::size_t start = APage.find("<form");
  for (std::size_t at = start; at != std::string::npos; at = APage.find("<form", at + 1)) {
    const std::size_t close = APage.find('>', at);
    auto form = Attributes(APage.substr(at, close - at));
    if (form["id"] != AId) continue;
    TForm result{form["action"], {}};
    const std::size_t end = APage.find("</form>", close);
    const std::string body = APage.substr(close, end - close);
    static const std::regex input(R"re(<input[^>]*>)re");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), input);
         it != std::sregex_iterator(); ++it) {
      auto fields = Attributes(it->str());
      if (fields["type"] == "hidden") result.Hidden.emplace_back(fields["name"], fields["value"]);
    }
    return result;
  }
  throw std::runtime_error("the page has no form \"" + AId + "\": " + APage.substr(0, 400));
}

class TSession {
 public:
  explicit TSession(const SandboxInfo& ASandbox) : FSandbox(ASandbox) {}

  HttpReply Get(const std::string& AURL) {
    HttpRequest get;
    get.url = Absolute(AURL);
    return Send(get);
  }

  HttpReply Submit(const TForm& AForm,
                   const std::vector<std::pair<std::string, std::string>>& AFields) {
    std::string body;
    for (const auto& fields : {AForm.Hidden, AFields}) {
      for (const auto& [name, value] : fields) {
        body += (body.empty() ? "" : "&") + FormEncode(name) + "=" + FormEncode(value);
      }
    }
    HttpRequest post;
    post.method = "POST";
    post.url = Absolute(AForm.Action);
    post.headers.push_back("Content-Type: application/x-www-form-urlencoded");
    post.body = body;
    return Send(post);
  }

 private:
  std::string Absolute(const std::string& AURL) const {
    if (AURL.rfind("https://", 0) == 0 || AURL.rfind("http://", 0) == 0) return AURL;
    std::string base = FSandbox.baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + AURL;
  }

  HttpReply Send(HttpRequest& ARequest) {
    if (!FCookie.empty()) ARequest.headers.push_back("Cookie: " + FCookie);
    HttpReply reply = httpRequest(ARequest, FSandbox.caFile);
    if (reply.status == 0) throw std::runtime_error("no answer: " + reply.error);
    if (const auto cookie = reply.header("set-cookie"))
      FCookie = cookie->substr(0, cookie->find(';'));
    return reply;
  }

  const SandboxInfo& FSandbox;
  std::string FCookie;
};

TBrowsed Ended(const HttpReply& AReply) {
  if (AReply.status == 302 || AReply.status == 303)
    return {AReply.header("location").value_or(""), {}};
  if (AReply.status != 200) {
    throw std::runtime_error("the server refused the page: " + std::to_string(AReply.status) + " " +
                             AReply.body);
  }
  return {{}, AReply.body};
}

}  // namespace

TBrowsed AnswerAtServer(const SandboxInfo& ASandbox, const std::string& AURL,
                        const std::string& AUser, const std::string& APassword, TAnswer AAnswer) {
  TSession session(ASandbox);
  HttpReply page = session.Get(AURL);
  if (page.status != 200) {
    throw std::runtime_error("the sign-in page did not load: " + std::to_string(page.status) + " " +
                             page.body);
  }
  const std::string password = AAnswer == TAnswer::WrongPassword ? APassword + "-wrong" : APassword;
  if (page.body.find("id=\"oauth_form\"") != std::string::npos) {  // the design's service
    const TForm form = FormOf(page.body, "oauth_form");
    std::vector<std::pair<std::string, std::string>> fields = {
        {"session[username_or_email]", AUser}, {"session[password]", password}};
    if (AAnswer == TAnswer::Cancel) fields.emplace_back("cancel", "Cancel");
    return Ended(session.Submit(form, fields));
  }
  if (page.body.find("id=\"form_apioauthauthorize\"") != std::string::npos) {  // StatusNet-style
    const TForm form = FormOf(page.body, "form_apioauthauthorize");
    std::vector<std::pair<std::string, std::string>> fields = {{"nickname", AUser},
                                                               {"password", password}};
    fields.emplace_back(AAnswer == TAnswer::Cancel ? "cancel" : "allow",
                        AAnswer == TAnswer::Cancel ? "Cancel" : "Allow");
    return Ended(session.Submit(form, fields));
  }
  if (page.body.find("id=\"login-form\"") != std::string::npos) {  // Friendica: log in first
    const HttpReply login = session.Submit(FormOf(page.body, "login-form"),
                                           {{"username", AUser}, {"password", password}});
    const TBrowsed logged = Ended(login);
    if (logged.Back.empty()) return logged;  // the login page again
    page = session.Get(logged.Back);
    if (page.status != 200) return Ended(page);
    // The page with one "Yes"; a "Cancel" is leaving it.
    if (AAnswer == TAnswer::Cancel) return {{}, page.body};
    return Ended(session.Submit(FormOf(page.body, "oauth-authorize"), {{"submit", "Yes"}}));
  }
  throw std::runtime_error("the sign-in page is none this browser knows: " +
                           page.body.substr(0, 400));
}

TTwitterLoginResult TServerBrowser::ShowLoginPage(const TTwitterLoginPage& APage) {
  ++Shown;
  LastPage = APage;
  const TBrowsed browsed = AnswerAtServer(FSandbox, APage.URL, FUser, FPassword, FAnswer);
  TTwitterLoginResult result;
  if (browsed.Back.empty()) return result;  // the window closed on a page
  result.Cancelled = false;
  result.Verifier = OAuthVerifierFromURL(browsed.Back);
  result.Address = browsed.Back;
  return result;
}

}  // namespace quillory::test
