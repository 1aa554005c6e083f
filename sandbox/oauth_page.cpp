// The sign-in page (authorize/authenticate): the form that asks for the account's name and
// password, its answer, the way back to the application or a PIN.
#include <ctime>

#include "routes.h"
#include "text.h"

namespace sandbox {

namespace {

struct PageContent {
  std::string token;
  std::string csrf;
  std::string action;  // the address the form posts to: the page's own address
  std::string username;
  std::string message;
};

std::string pageHead(const char* title) {
  return std::string(
             "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width\"><title>") +
         title +
         "</title><style>"
         "body{font-family:sans-serif;background:#c0deed;margin:0;padding:40px}"
         ".box{background:#fff;max-width:420px;margin:auto;padding:24px;border-radius:8px}"
         "label{display:block;margin-top:12px}input[type=text],input[type=password]"
         "{width:100%;padding:6px;box-sizing:border-box}"
         ".error{color:#b00;font-weight:bold}.buttons{margin-top:16px}"
         "</style></head><body><div class=\"box\">";
}

std::string signInPage(const PageContent& c) {
  std::string html = pageHead("Quillory sandbox / Authorize an application");
  html += "<h1>Authorize this application to use your account?</h1>";
  if (!c.message.empty()) {
    html += "<p class=\"error\" id=\"login_error\">" + htmlEscape(c.message) + "</p>";
  }
  html += "<form id=\"oauth_form\" action=\"" + htmlEscape(c.action) +
          "\" method=\"post\">"
          "<input type=\"hidden\" name=\"authenticity_token\" value=\"" +
          htmlEscape(c.csrf) +
          "\">"
          "<input type=\"hidden\" name=\"oauth_token\" value=\"" +
          htmlEscape(c.token) +
          "\">"
          "<label for=\"username_or_email\">Username or email</label>"
          "<input id=\"username_or_email\" name=\"session[username_or_email]\" type=\"text\" "
          "autocomplete=\"username\" value=\"" +
          htmlEscape(c.username) +
          "\">"
          "<label for=\"password\">Password</label>"
          "<input id=\"password\" name=\"session[password]\" type=\"password\" "
          "autocomplete=\"current-password\" value=\"\">"
          "<div class=\"buttons\">"
          "<input id=\"allow\" type=\"submit\" value=\"Sign in\"> "
          "<input id=\"cancel\" name=\"cancel\" type=\"submit\" value=\"Cancel\">"
          "</div></form>"
          "<p>This application will be able to read your timeline, see who you follow, "
          "post tweets and update your profile.</p></div></body></html>\n";
  return html;
}

std::string messagePage(const char* title, const std::string& text, const std::string& extra) {
  std::string html = pageHead(title);
  html += "<h1>" + htmlEscape(title) + "</h1><p id=\"message\">" + htmlEscape(text) + "</p>";
  html += extra;
  html += "</div></body></html>\n";
  return html;
}

std::string appendQuery(const std::string& url, const std::string& query) {
  const std::size_t hash = url.find('#');
  std::string base = hash == std::string::npos ? url : url.substr(0, hash);
  base += base.find('?') == std::string::npos ? '?' : '&';
  base += query;
  return base;
}

// The request token a page is for, when it may still be authorized; otherwise answers 400 with
// `stale`.
RequestToken* pageToken(Call& call, const std::string& token, const char* stale) {
  Store& store = call.svc.store;
  store.purgeRequestTokens(std::time(nullptr));
  call.res.set_header("Cache-Control", "no-store");
  auto it = store.requestTokens.find(token);
  if (token.empty() || it == store.requestTokens.end() || it->second.userId != 0 ||
      it->second.denied) {
    call.res.status = 400;
    call.res.set_content(messagePage("Whoa there!", stale, ""), "text/html; charset=utf-8");
    return nullptr;
  }
  return &it->second;
}

void showPage(Call& call) {
  const std::string token = call.req.get_param_value("oauth_token");
  RequestToken* rt = pageToken(call, token,
                               "There is no request token for this page. That's the special "
                               "key we need from applications asking to use your account.");
  if (rt == nullptr) return;
  PageContent page;
  page.token = token;
  page.action = call.req.target;
  page.csrf = randomToken(24);
  // The form proves it came from this page: one check value per request token.
  rt->csrf = page.csrf;
  call.res.set_content(signInPage(page), "text/html; charset=utf-8");
}

void submitPage(Call& call) {
  const auto& fields = call.body.fields;
  const std::string token =
      findValue(fields, "oauth_token").value_or(call.req.get_param_value("oauth_token"));
  RequestToken* found = pageToken(call, token,
                                  "This page is no longer valid. Please return to the application "
                                  "and sign in again.");
  if (found == nullptr) return;
  RequestToken& rt = *found;
  httplib::Response& res = call.res;
  // The older flow names its callback on the sign-in page's address instead.
  std::string callback = rt.callback;
  if (callback.empty() && call.svc.legacyOAuth) {
    callback = call.req.get_param_value("oauth_callback");
  }

  const std::string csrf = findValue(fields, "authenticity_token").value_or("");
  const bool csrfOk = !rt.csrf.empty() && sameSecret(rt.csrf, csrf);

  if (findValue(fields, "cancel")) {
    rt.denied = true;
    if (!callback.empty() && callback != "oob") {
      res.set_redirect(appendQuery(callback, "denied=" + token), 302);
      return;
    }
    res.set_content(messagePage("You didn't authorize the application",
                                "You can close this window; the application was not given "
                                "access to your account.",
                                ""),
                    "text/html; charset=utf-8");
    return;
  }

  PageContent page;
  page.token = token;
  page.action = call.req.target;
  page.username = findValue(fields, "session[username_or_email]").value_or("");
  const std::string password = findValue(fields, "session[password]").value_or("");
  User* user = call.svc.store.userByScreenName(page.username);
  const bool credentialsOk =
      user != nullptr && user->isAccount && sameSecret(user->password, password);
  if (!csrfOk || !credentialsOk) {
    page.message = !csrfOk ? "Your session has expired. Please sign in again."
                           : "The username and password you entered did not match our records. "
                             "Please double-check and try again.";
    page.csrf = randomToken(24);
    rt.csrf = page.csrf;
    res.set_content(signInPage(page), "text/html; charset=utf-8");
    return;
  }

  rt.userId = user->id;
  rt.csrf.clear();
  rt.verifier = std::to_string(randomBetween(1000000, 9999999));
  if (!callback.empty() && callback != "oob") {
    res.set_redirect(
        appendQuery(callback, "oauth_token=" + token + "&oauth_verifier=" + rt.verifier), 302);
    return;
  }
  res.set_content(messagePage("Sign-in complete",
                              "Next, return to the application and enter this PIN to complete "
                              "the authorization:",
                              "<p><code id=\"oauth_pin\">" + rt.verifier + "</code></p>"),
                  "text/html; charset=utf-8");
}

}  // namespace

void registerOAuthPage(Routes& routes) {
  for (const char* path : {"/oauth/authorize", "/oauth/authenticate"}) {
    routes.page("GET", path, showPage);
    routes.page("POST", path, submitPage);
  }
}

}  // namespace sandbox
