// The OAuth endpoints: request_token, the sign-in page (authorize/authenticate), access_token.
#include <openssl/crypto.h>

#include <ctime>

#include "server.h"
#include "signing_rules.h"
#include "text.h"

namespace sandbox {

namespace {

// Request tokens older than this many seconds (fifteen minutes) are dropped by purgeExpired before
// each OAuth request is handled.
constexpr std::time_t kRequestTokenLifetime = 15 * 60;

// Compares two secrets without stopping at the first differing byte. A length mismatch returns
// false before any bytes are read, so timing can reveal only whether the lengths differ.
bool sameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Erases every request token whose age is strictly above kRequestTokenLifetime. For example, a
// token created at 1000 is kept at now 1900 (age 900) and erased at 1901. Callers hold the store
// lock, since this walks and edits store.requestTokens.
void purgeExpired(Store& store, std::time_t now) {
  for (auto it = store.requestTokens.begin(); it != store.requestTokens.end();) {
    // erase returns the following iterator, so std::next is used only when nothing was removed;
    // advancing after an erase would skip an entry.
    it = now - it->second.created > kRequestTokenLifetime ? store.requestTokens.erase(it)
                                                          : std::next(it);
  }
}

void sendTokenAnswer(httplib::Response& res, const std::string& text) {
  res.status = 200;
  // Token answers carry fresh secrets, so they are marked not to be stored by caches.
  res.set_header("Cache-Control", "no-store");
  res.set_content(text, "application/x-www-form-urlencoded");
}

void refuse(httplib::Response& res, const httplib::Request& req, std::string_view reason) {
  refuseSignature(res, req, reason);
}

// The values one rendering of the sign-in form needs; signInPage HTML-escapes each of them where
// it is written.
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

// Builds the form with hidden authenticity_token and oauth_token fields, the username kept from a
// failed try, and a password field that is always empty. Only the Cancel button has a name, so its
// presence in a post marks a refusal.
std::string signInPage(const PageContent& c) {
  std::string html = pageHead("Quillory sandbox / Authorize an application");
  html += "<h1>Authorize this application to use your account?</h1>";
  if (!c.message.empty()) {
    // Present only after a failed submission, under the login_error id.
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

// `extra` is appended without escaping, so callers pass ready-made markup such as the PIN block;
// title and text are escaped.
std::string messagePage(const char* title, const std::string& text, const std::string& extra) {
  std::string html = pageHead(title);
  html += "<h1>" + htmlEscape(title) + "</h1><p id=\"message\">" + htmlEscape(text) + "</p>";
  html += extra;
  html += "</div></body></html>\n";
  return html;
}

// Adds query to a callback address, choosing '?' or '&' by whether the address already has a
// query; any fragment is dropped and not put back. Example: "cb?x=1#top" with "denied=T" gives
// "cb?x=1&denied=T".
std::string appendQuery(const std::string& url, const std::string& query) {
  const std::size_t hash = url.find('#');
  std::string base = hash == std::string::npos ? url : url.substr(0, hash);
  base += base.find('?') == std::string::npos ? '?' : '&';
  base += query;
  return base;
}

}  // namespace

// The handlers capture only the svc pointer, so service must stay alive as long as server can
// dispatch to them. Each handler holds the store lock for its whole run.
void registerOAuthEndpoints(Service& service, httplib::Server& server) {
  Service* svc = &service;

  // --- request_token: signed with the consumer alone (a token may be given) ---
  auto requestToken = [svc](const httplib::Request& req, httplib::Response& res,
                            const PostBody& body) {
    const std::time_t now = std::time(nullptr);
    // Holding the lock through verification means the token lookup and the later insertion of the
    // new token see one consistent store.
    auto lock = svc->store.lock();
    // Purging first makes an expired request token unknown to the lookup, so it fails as an
    // unknown or expired token.
    purgeExpired(svc->store, now);
    // No token is required here (false). When one is sent, its secret is looked for among request
    // tokens first, then among access tokens.
    const OAuthCheck check = svc->verifier.verify(
        signedRequestOf(*svc, req, body.raw),
        [svc](const std::string& token) -> std::optional<std::string> {
          if (auto it = svc->store.requestTokens.find(token); it != svc->store.requestTokens.end())
            return it->second.secret;
          if (auto it = svc->store.accessTokens.find(token); it != svc->store.accessTokens.end())
            return it->second.secret;
          return std::nullopt;
        },
        false, now);
    if (!check.ok) return refuse(res, req, check.reason);
    const std::string callback = check.param("oauth_callback").value_or("");
    // A missing callback is refused unless legacyOAuth is set; "oob" is what a client with no
    // address sends instead.
    if (callback.empty() && !svc->legacyOAuth) {
      return refuse(res, req, "oauth_callback is required (use \"oob\" without a callback)");
    }
    const std::string token = randomToken(32);
    RequestToken rt;
    rt.secret = randomSecret(40);
    rt.callback = callback;
    rt.created = now;
    // The answer is built before rt is moved into the store, because the moved-from rt.secret is
    // left unspecified. oauth_callback_confirmed is false only in the legacy case of an empty
    // callback.
    const std::string answer = "oauth_token=" + token +
                               "&oauth_token_secret=" + oauthEncode(rt.secret) +
                               "&oauth_callback_confirmed=" + (callback.empty() ? "false" : "true");
    svc->store.requestTokens[token] = std::move(rt);
    sendTokenAnswer(res, answer);
  };
  server.Get("/oauth/request_token",
             [requestToken](const httplib::Request& req, httplib::Response& res) {
               // A GET has no body, so an empty PostBody is passed and only the query string and
               // the header take part in the signature.
               requestToken(req, res, PostBody{});
             });
  postRoute(server, "/oauth/request_token", requestToken);

  // --- the sign-in page ---
  auto showPage = [svc](const httplib::Request& req, httplib::Response& res) {
    // On this GET page the token can come only from the query string.
    const std::string token = req.get_param_value("oauth_token");
    auto lock = svc->store.lock();
    purgeExpired(svc->store, std::time(nullptr));
    auto it = svc->store.requestTokens.find(token);
    res.set_header("Cache-Control", "no-store");
    // The page is refused when the token is missing, expired (already purged), already authorized
    // (userId set) or refused through Cancel. This gives each request token at most one successful
    // sign-in.
    if (token.empty() || it == svc->store.requestTokens.end() || it->second.userId != 0 ||
        it->second.denied) {
      res.status = 400;
      res.set_content(messagePage("Whoa there!",
                                  "There is no request token for this page. That's the special "
                                  "key we need from applications asking to use your account.",
                                  ""),
                      "text/html; charset=utf-8");
      return;
    }
    PageContent page;
    page.token = token;
    // The form posts back to the page's own target, query string included, so oauth_token and a
    // legacy oauth_callback from the query are still readable when it is submitted.
    page.action = req.target;
    // Each view overwrites the stored value, so only the most recently shown form for this token
    // can pass the check.
    page.csrf = randomToken(24);
    // The form proves it came from this page: one check value per request token.
    it->second.csrf = page.csrf;
    res.set_content(signInPage(page), "text/html; charset=utf-8");
  };
  server.Get("/oauth/authorize", showPage);
  server.Get("/oauth/authenticate", showPage);

  auto submitPage = [svc](const httplib::Request& req, httplib::Response& res,
                          const PostBody& body) {
    // The hidden form field is preferred, with the query parameter of the form's action address as
    // the fallback.
    const std::string token =
        findValue(body.fields, "oauth_token").value_or(req.get_param_value("oauth_token"));
    auto lock = svc->store.lock();
    purgeExpired(svc->store, std::time(nullptr));
    res.set_header("Cache-Control", "no-store");
    auto it = svc->store.requestTokens.find(token);
    // Checked again because the token may have expired, been used or been refused since the form
    // was shown.
    if (token.empty() || it == svc->store.requestTokens.end() || it->second.userId != 0 ||
        it->second.denied) {
      res.status = 400;
      res.set_content(messagePage("Whoa there!",
                                  "This page is no longer valid. Please return to the application "
                                  "and sign in again.",
                                  ""),
                      "text/html; charset=utf-8");
      return;
    }
    RequestToken& rt = it->second;
    // The older flow names its callback on the sign-in page's address instead.
    std::string callback = rt.callback;
    if (callback.empty() && svc->legacyOAuth) callback = req.get_param_value("oauth_callback");

    const std::string csrf = findValue(body.fields, "authenticity_token").value_or("");
    // An empty stored value, as left after a successful sign-in, never matches, not even an empty
    // submitted field.
    const bool csrfOk = !rt.csrf.empty() && sameSecret(rt.csrf, csrf);

    // Only the Cancel button has a name, so the field's presence, with any value, means the user
    // refused.
    if (findValue(body.fields, "cancel")) {
      // Once denied, the token is refused by both pages and by access_token.
      rt.denied = true;
      // An empty or "oob" callback means the client has no address to return to, so a page is
      // shown instead of a redirect.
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
    page.action = req.target;
    page.username = findValue(body.fields, "session[username_or_email]").value_or("");
    const std::string password = findValue(body.fields, "session[password]").value_or("");
    // The account is found by screen name only, must have isAccount set, and its password is
    // compared with sameSecret.
    User* user = svc->store.userByScreenName(page.username);
    const bool credentialsOk =
        user != nullptr && user->isAccount && sameSecret(user->password, password);
    if (!csrfOk || !credentialsOk) {
      // A bad check value takes priority over bad credentials in the message.
      page.message = !csrfOk ? "Your session has expired. Please sign in again."
                             : "The username and password you entered did not match our records. "
                               "Please double-check and try again.";
      // Every failed try issues a new check value, so the form just rendered is the only one that
      // can be submitted next; the username is kept and the password field is left empty.
      page.csrf = randomToken(24);
      rt.csrf = page.csrf;
      res.set_content(signInPage(page), "text/html; charset=utf-8");
      return;
    }

    // Setting userId marks the token authorized, which closes both pages for it and lets
    // access_token exchange it.
    rt.userId = user->id;
    // Clearing the check value makes a resubmitted form fail its check.
    rt.csrf.clear();
    // Both bounds have seven digits, so the verifier is a seven-digit decimal PIN.
    rt.verifier = std::to_string(randomBetween(1000000, 9999999));
    // The redirect carries the token and verifier; for example, "cb" becomes
    // "cb?oauth_token=T&oauth_verifier=1234567".
    if (!callback.empty() && callback != "oob") {
      res.set_redirect(
          appendQuery(callback, "oauth_token=" + token + "&oauth_verifier=" + rt.verifier), 302);
      return;
    }
    res.set_content(
        messagePage("Sign-in complete",
                    "Next, return to the application and enter this PIN to complete the "
                    "authorization:",
                    "<p><code id=\"oauth_pin\">" + rt.verifier + "</code></p>"),
        "text/html; charset=utf-8");
  };
  postRoute(server, "/oauth/authorize", submitPage);
  postRoute(server, "/oauth/authenticate", submitPage);

  // --- access_token: signed with the request token ---
  auto accessToken = [svc](const httplib::Request& req, httplib::Response& res,
                           const PostBody& body) {
    const std::time_t now = std::time(nullptr);
    auto lock = svc->store.lock();
    purgeExpired(svc->store, now);
    // Here a token is required (true) and only request tokens are looked up, so an access token
    // cannot be exchanged.
    const OAuthCheck check = svc->verifier.verify(
        signedRequestOf(*svc, req, body.raw),
        [svc](const std::string& token) -> std::optional<std::string> {
          auto it = svc->store.requestTokens.find(token);
          if (it == svc->store.requestTokens.end()) return std::nullopt;
          return it->second.secret;
        },
        true, now);
    if (!check.ok) return refuse(res, req, check.reason);
    // The lookup found check.token under this same lock, so the entry is still present and it is
    // not end().
    auto it = svc->store.requestTokens.find(check.token);
    RequestToken& rt = it->second;
    // The token must have been signed in on the page and not cancelled.
    if (rt.denied || rt.userId == 0) {
      return refuse(res, req, "the request token was not authorized");
    }
    const auto verifier = check.param("oauth_verifier");
    // A given verifier must match the one issued at sign-in. With none, the request passes only
    // when legacyOAuth is set: no oauth_verifier and legacyOAuth false gives "oauth_verifier is
    // required".
    if (verifier ? !sameSecret(*verifier, rt.verifier) : !svc->legacyOAuth) {
      return refuse(res, req, verifier ? "wrong oauth_verifier" : "oauth_verifier is required");
    }
    // Copied before the erase, because rt refers into the erased entry.
    const std::int64_t userId = rt.userId;
    svc->store.requestTokens.erase(it);  // a request token is good for one exchange

    // The same application and account always get the same access token, as with the service.
    std::string token;
    // Existing access tokens are matched by user id alone; with several for one user, the last in
    // iteration order wins.
    for (const auto& [key, at] : svc->store.accessTokens) {
      if (at.userId == userId) token = key;
    }
    if (token.empty()) {
      // A new access token starts with the user id and a dash, gets its own secret, and the set is
      // saved through saveAccessTokens.
      token = std::to_string(userId) + "-" + randomToken(40);
      svc->store.accessTokens[token] = AccessToken{randomSecret(42), userId};
      svc->saveAccessTokens();
    }
    const User* user = svc->store.userById(userId);
    // screen_name is empty when no user has that id.
    sendTokenAnswer(res, "oauth_token=" + token + "&oauth_token_secret=" +
                             oauthEncode(svc->store.accessTokens[token].secret) +
                             "&user_id=" + std::to_string(userId) +
                             "&screen_name=" + oauthEncode(user ? user->screenName : ""));
  };
  // The exchange also answers GET, signed over the query string alone.
  server.Get("/oauth/access_token",
             [accessToken](const httplib::Request& req, httplib::Response& res) {
               accessToken(req, res, PostBody{});
             });
  postRoute(server, "/oauth/access_token", accessToken);
}

}  // namespace sandbox
