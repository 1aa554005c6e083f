// The sign-in page (authorize/authenticate): the form that asks for the account's name and
// password, its answer, the way back to the application or a PIN.
#include <ctime>

#include "pages.h"
#include "routes.h"
#include "text.h"

namespace sandbox {

namespace {

struct PageContent {
  std::string token;
  std::string csrf;
  std::string action;  // the address the form posts to
  std::string username;
  std::string message;
};

// The form's field names, the answer to a "Cancel" and the PIN page: the design's service and
// StatusNet-style servers each have their own.
struct SignInForm {
  // The name under which the posted form carries the check value.
  const char* csrf;
  // The names under which the posted form carries the account name and the password.
  const char* username;
  const char* password;
  const char* refusedQuery;  // added to the callback after a "Cancel"; the token is appended
  // Renders the form. Both renderers take the same PageContent.
  std::string (*page)(const PageContent&);
  // Renders the page shown after sign-in when there is no callback to redirect to.
  std::string (*pinPage)(const std::string& token, const std::string& verifier);
};

// Posts authenticity_token, oauth_token, session[username_or_email] and session[password]. Only
// Cancel has a name, so a post without a cancel field is a sign-in attempt.
std::string designPage(const PageContent& c) {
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

// The token argument is unused; only the verifier appears, as the PIN.
std::string designPin(const std::string&, const std::string& verifier) {
  return messagePage("Sign-in complete",
                     "Next, return to the application and enter this PIN to complete "
                     "the authorization:",
                     "<p><code id=\"oauth_pin\">" + verifier + "</code></p>");
}

// The login form of a StatusNet-style server: nickname and password, "Cancel" and "Allow".
std::string statusNetPage(const PageContent& c) {
  std::string html = pageHead("An application would like to connect to your account");
  html += "<h1>An application would like to connect to your account</h1>";
  html += "<div id=\"page_notice\" class=\"system_notice\">";
  if (!c.message.empty()) html += "<p class=\"error\">" + htmlEscape(c.message) + "</p>";
  html += "</div>";
  // The check value travels in the hidden field named "token", while oauth_token holds the request
  // token; mode and oauth_callback are sent empty. Both buttons are named, but submitPage reads
  // only cancel.
  html += "<form method=\"post\" id=\"form_apioauthauthorize\" class=\"form_settings\" action=\"" +
          htmlEscape(c.action) +
          "\"><fieldset><legend id=\"apioauthauthorize_allowdeny\">Allow or deny access</legend>"
          "<input name=\"token\" type=\"hidden\" id=\"token\" value=\"" +
          htmlEscape(c.csrf) +
          "\"/><input name=\"mode\" type=\"hidden\" id=\"mode\" value=\"\"/>"
          "<input name=\"oauth_token\" type=\"hidden\" id=\"oauth_token\" value=\"" +
          htmlEscape(c.token) +
          "\"/><input name=\"oauth_callback\" type=\"hidden\" id=\"oauth_callback\" "
          "value=\"\"/><p>The application <strong>Quillory</strong> would like the ability to "
          "<strong>access and update</strong> your account data.</p>"
          "<fieldset><legend>Account</legend>"
          "<label for=\"nickname\">Nickname</label>"
          "<input type=\"text\" id=\"nickname\" name=\"nickname\" placeholder=\"Nickname\" "
          "value=\"" +
          htmlEscape(c.username) +
          "\"/><label for=\"password\">Password</label>"
          "<input name=\"password\" type=\"password\" class=\"password\" id=\"password\"/>"
          "</fieldset>"
          "<input id=\"cancel_submit\" class=\"submit\" name=\"cancel\" type=\"submit\" "
          "value=\"Cancel\"/>"
          "<input id=\"allow_submit\" class=\"submit\" name=\"allow\" type=\"submit\" "
          "value=\"Allow\"/></fieldset></form></div></body></html>\n";
  return html;
}

// Names the request token and gives the verifier inside the message text rather than in a separate
// block.
std::string statusNetPin(const std::string& token, const std::string& verifier) {
  return messagePage("Authorization complete",
                     "The request token " + token +
                         " has been authorized. Please exchange it for an access token using "
                         "this verifier: " +
                         verifier,
                     "");
}

// Picks field names and renderers by layout kind; any kind other than StatusNet gets the design
// form. Both tables are built once and returned by reference.
const SignInForm& formOf(const Layout& layout) {
  static const SignInForm design{"authenticity_token", "session[username_or_email]",
                                 "session[password]",  "denied=",
                                 designPage,           designPin};
  static const SignInForm statusNet{"token",       "nickname",
                                    "password",    "oauth_problem=user_refused&oauth_token=",
                                    statusNetPage, statusNetPin};
  return layout.kind == LayoutKind::StatusNet ? statusNet : design;
}

// Where the form posts to: the page's own address (StatusNet-style servers write it in full).
std::string formAction(const Call& call) {
  const Layout& layout = call.svc.layout;
  // Other layouts post back to the request target, query string included, so oauth_token and a
  // legacy oauth_callback in it reach the submission.
  if (layout.kind != LayoutKind::StatusNet) return call.req.target;
  // StatusNet forms always post to the /authorize address, even when opened at /authenticate. That
  // address has no query string, so the request token must come from the hidden field.
  return call.svc.baseUrl + layout.oauthRoot + "/authorize";
}

// The request token a page is for, when it may still be authorized; otherwise answers 400 with
// `stale`.
RequestToken* pageToken(Call& call, const std::string& token, const char* stale) {
  Store& store = call.svc.store;
  // Expired tokens are dropped first, so an expired token gets the `stale` page like an unknown
  // one.
  store.purgeRequestTokens(std::time(nullptr));
  call.res.set_header("Cache-Control", "no-store");
  auto it = store.requestTokens.find(token);
  // Refused when missing, unknown, already authorized (userId set) or denied through Cancel, so a
  // token allows at most one sign-in.
  if (token.empty() || it == store.requestTokens.end() || it->second.userId != 0 ||
      it->second.denied) {
    call.res.status = 400;
    call.res.set_content(messagePage("Whoa there!", stale, ""), "text/html; charset=utf-8");
    return nullptr;
  }
  // The pointer refers into store.requestTokens and stays usable only while that entry is not
  // erased.
  return &it->second;
}

void showPage(Call& call) {
  const std::string token = call.req.get_param_value("oauth_token");
  RequestToken* rt = pageToken(call, token,
                               "There is no request token for this page. That's the special "
                               "key we need from applications asking to use your account.");
  // pageToken has already written the 400 page.
  if (rt == nullptr) return;
  PageContent page;
  page.token = token;
  page.action = formAction(call);
  // A new value on every view, so only the most recently shown form for this token passes the
  // check.
  page.csrf = randomToken(24);
  // The form proves it came from this page: one check value per request token.
  rt->csrf = page.csrf;
  call.res.set_content(formOf(call.svc.layout).page(page), "text/html; charset=utf-8");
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
  const SignInForm& form = formOf(call.svc.layout);
  // The older flow names its callback on the sign-in page's address instead.
  std::string callback = rt.callback;
  if (callback.empty() && call.svc.legacyOAuth) {
    callback = call.req.get_param_value("oauth_callback");
  }

  // Read under the layout's field name, "authenticity_token" or "token".
  const std::string csrf = findValue(fields, form.csrf).value_or("");
  // An empty stored value, as after a successful sign-in, never matches, not even an empty
  // submission.
  const bool csrfOk = !rt.csrf.empty() && sameSecret(rt.csrf, csrf);

  // Both layouts name the Cancel button "cancel"; its presence with any value means refusal.
  if (findValue(fields, "cancel")) {
    // Once denied, the token is refused by both pages and by the access_token exchange.
    rt.denied = true;
    if (!callback.empty() && callback != "oob") {
      // With callback "cb" and token T, the design layout redirects to "cb?denied=T" and StatusNet
      // to "cb?oauth_problem=user_refused&oauth_token=T".
      res.set_redirect(appendQuery(callback, form.refusedQuery + token), 302);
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
  page.action = formAction(call);
  page.username = findValue(fields, form.username).value_or("");
  const std::string password = findValue(fields, form.password).value_or("");
  // The account is found by screen name only, must have isAccount set, and its password is
  // compared with sameSecret.
  User* user = call.svc.store.userByScreenName(page.username);
  const bool credentialsOk =
      user != nullptr && user->isAccount && sameSecret(user->password, password);
  if (!csrfOk || !credentialsOk) {
    // A bad check value takes priority over bad credentials in the message.
    page.message = !csrfOk ? "Your session has expired. Please sign in again."
                           : "The username and password you entered did not match our records. "
                             "Please double-check and try again.";
    // Every failed try issues a new check value; the name is kept and the password field is
    // rendered empty.
    page.csrf = randomToken(24);
    rt.csrf = page.csrf;
    res.set_content(form.page(page), "text/html; charset=utf-8");
    return;
  }

  // Setting userId marks the token authorized: both pages now refuse it and access_token can
  // exchange it.
  rt.userId = user->id;
  // Clearing the check value makes any resubmission of this form fail.
  rt.csrf.clear();
  // Both bounds have seven digits, so the verifier is a seven-digit decimal number.
  rt.verifier = std::to_string(randomBetween(1000000, 9999999));
  // An empty or "oob" callback gets the layout's PIN page instead of a redirect.
  if (!callback.empty() && callback != "oob") {
    res.set_redirect(
        appendQuery(callback, "oauth_token=" + token + "&oauth_verifier=" + rt.verifier), 302);
    return;
  }
  res.set_content(form.pinPage(token, rt.verifier), "text/html; charset=utf-8");
}

}  // namespace

void registerOAuthPage(Routes& routes) {
  // An empty oauthRoot registers no sign-in pages at all. Otherwise /authorize and /authenticate
  // get the same GET and POST handlers.
  const std::string& root = routes.service().layout.oauthRoot;
  if (root.empty()) return;
  for (const std::string& path : {root + "/authorize", root + "/authenticate"}) {
    routes.page("GET", path, showPage);
    routes.page("POST", path, submitPage);
  }
}

}  // namespace sandbox
