// OAuth 2 as Friendica speaks it: an application registers (POST /api/v1/apps), the user signs
// in on the site's login page and says "Yes", the application trades the code for a bearer
// token (POST /oauth/token). A new token replaces the account's earlier one for that app.
#include <algorithm>
#include <ctime>

#include "json_writer.h"
#include "pages.h"
#include "routes.h"
#include "signing_rules.h"
#include "text.h"

namespace sandbox {

namespace {

// The redirect address that asks for the code to be shown on a page instead of being sent by
// redirect.
constexpr const char* kOutOfBand = "urn:ietf:wg:oauth:2.0:oob";
// Carries the session id that submitLogin sets and sessionOf looks up.
constexpr const char* kCookie = "sandbox_session";
// token() refuses a code more than 600 seconds after it was made.
constexpr std::time_t kCodeLifetime = 10 * 60;

// Every OAuth 2 failure here is answered as JSON {"error": message} with the given status.
void sendOAuthError(Call& call, int status, std::string_view message) {
  JsonWriter w;
  w.beginObject().member("error", message).endObject();
  sendJson(call.res, status, w.take());
}

// A missing field reads as the empty string, so absent and empty values are treated alike.
std::string param(const Call& call, const char* name) { return call.field(name).value_or(""); }

// Whether `uri` is one of the app's redirect addresses (separated by blanks or new lines).
bool registeredRedirect(const App& app, const std::string& uri) {
  // Walks the list one address at a time: with "a b" and uri "b", the first pass compares "a" and
  // the second matches. Doubled separators give empty addresses, which never match because an
  // empty uri is refused.
  std::size_t at = 0;
  while (at < app.redirectUri.size()) {
    const std::size_t end = app.redirectUri.find_first_of(" \n", at);
    const std::size_t stop = end == std::string::npos ? app.redirectUri.size() : end;
    if (app.redirectUri.compare(at, stop - at, uri) == 0 && !uri.empty()) return true;
    at = stop + 1;
  }
  return false;
}

// Takes the first pair in the Cookie header that starts with the session name and "="; an id
// absent from store.sessions gives nullptr, as if no cookie had been sent.
Store::Session* sessionOf(Call& call) {
  const std::string cookies = call.req.get_header_value("Cookie");
  const std::string name = std::string(kCookie) + "=";
  for (std::size_t at = 0; at < cookies.size();) {
    while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) ++at;
    const std::size_t end = std::min(cookies.find(';', at), cookies.size());
    // The compared prefix includes "=", so a cookie whose name merely begins with the session name
    // does not match.
    if (cookies.compare(at, name.size(), name) == 0) {
      auto it =
          call.svc.store.sessions.find(cookies.substr(at + name.size(), end - at - name.size()));
      return it == call.svc.store.sessions.end() ? nullptr : &it->second;
    }
    // at now rests on the ';', which the loop's skip step passes over.
    at = end;
  }
  return nullptr;
}

// Needs client_name and redirect_uris; scopes default to "read". The client id becomes the key in
// store.apps and the secret is kept in the App; the numeric id is the app count before insertion
// plus one, e.g. "3" for the third app.
void registerApp(Call& call) {
  App app;
  app.name = param(call, "client_name");
  app.redirectUri = param(call, "redirect_uris");
  app.scopes = call.field("scopes").value_or("read");
  if (app.name.empty() || app.redirectUri.empty()) {
    return sendOAuthError(call, 422, "Missing parameters: client_name and redirect_uris");
  }
  const std::string clientId = randomToken(43);
  app.secret = randomToken(43);
  JsonWriter w;
  w.beginObject()
      .member("id", std::to_string(call.svc.store.apps.size() + 1))
      .member("name", app.name)
      .member("website", param(call, "website"))
      .member("redirect_uri", app.redirectUri)
      .member("client_id", clientId)
      .member("client_secret", app.secret)
      .member("vapid_key", "")
      .endObject();
  // The answer is written before app is moved into the store, since its fields are read while
  // writing.
  call.svc.store.apps[clientId] = std::move(app);
  // Called after each change to apps or bearer tokens; sessions and codes change without it.
  call.svc.saveOAuth2();
  sendJson(call.res, 200, w.take());
}

// Posts to /login with return_path hidden, so a successful sign-in leads back to the authorization
// request; every inserted value is HTML-escaped.
std::string loginPage(const std::string& returnPath, const std::string& message) {
  std::string html = pageHead("Login - Quillory sandbox");
  html += "<h1>Login</h1>";
  if (!message.empty())
    html += "<p class=\"error\" id=\"login_error\">" + htmlEscape(message) + "</p>";
  html +=
      "<form id=\"login-form\" action=\"/login\" method=\"post\">"
      "<input type=\"hidden\" name=\"return_path\" value=\"" +
      htmlEscape(returnPath) +
      "\">"
      "<label for=\"id_username\">Nickname or Email</label>"
      "<input id=\"id_username\" name=\"username\" type=\"text\" autocomplete=\"username\">"
      "<label for=\"id_password\">Password</label>"
      "<input id=\"id_password\" name=\"password\" type=\"password\" "
      "autocomplete=\"current-password\">"
      "<div class=\"buttons\"><input id=\"login-submit\" name=\"submit\" type=\"submit\" "
      "value=\"Sign in\"></div></form></div></body></html>\n";
  return html;
}

// Repeats only the OAuth fields the request carried as hidden inputs, so the POST to
// /oauth/authorize passes the same checks in authorizationApp; form_security_token carries the
// session's current csrf value.
std::string consentPage(const Call& call, const App& app, const std::string& csrf) {
  std::string html = pageHead("Authorize application - Quillory sandbox");
  html += "<h1>Authorize application connection</h1><p>Do you want to authorize \"" +
          htmlEscape(app.name) + "\" to access your account?</p>";
  html += "<form id=\"oauth-authorize\" action=\"/oauth/authorize\" method=\"post\">";
  for (const char* name : {"response_type", "client_id", "redirect_uri", "scope", "state"}) {
    if (!call.field(name)) continue;
    html += "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" +
            htmlEscape(param(call, name)) + "\">";
  }
  html += "<input type=\"hidden\" name=\"form_security_token\" value=\"" + htmlEscape(csrf) +
          "\"><div class=\"buttons\"><input id=\"oauth-yes\" type=\"submit\" name=\"submit\" "
          "value=\"Yes\"></div></form></div></body></html>\n";
  return html;
}

// The application and address of an authorization request; answers 403 when they do not fit.
const App* authorizationApp(Call& call) {
  // Checks response_type, then client_id, then redirect_uri, so a request wrong in several ways
  // gets the first failing message.
  const auto it = call.svc.store.apps.find(param(call, "client_id"));
  if (param(call, "response_type") != "code") {
    sendOAuthError(call, 403, "Unsupported or missing response type");
    return nullptr;
  }
  if (it == call.svc.store.apps.end()) {
    sendOAuthError(call, 403, "Invalid or missing client id");
    return nullptr;
  }
  if (!registeredRedirect(it->second, param(call, "redirect_uri"))) {
    sendOAuthError(call, 403, "Wrong redirect URI");
    return nullptr;
  }
  return &it->second;
}

void showAuthorize(Call& call) {
  call.res.set_header("Cache-Control", "no-store");
  const App* app = authorizationApp(call);
  if (app == nullptr) return;
  Store::Session* session = sessionOf(call);
  // The login page's return path is the full request target, query included, so submitLogin can
  // send the user back to this same request.
  if (session == nullptr) return sendHtml(call.res, 200, loginPage(call.req.target, ""));
  // A fresh value for each consent page shown; only the latest is accepted by submitAuthorize.
  session->csrf = randomToken(24);
  sendHtml(call.res, 200, consentPage(call, *app, session->csrf));
}

void submitLogin(Call& call) {
  call.res.set_header("Cache-Control", "no-store");
  std::string back = param(call, "return_path");
  // Only back into this site's authorization page.
  if (back.rfind("/oauth/authorize?", 0) != 0) back = "/";
  const User* user = call.svc.store.userByScreenName(param(call, "username"));
  // Unknown names, non-accounts and wrong passwords all get the same message, and the page keeps
  // the checked return path.
  if (user == nullptr || !user->isAccount || !sameSecret(user->password, param(call, "password"))) {
    return sendHtml(call.res, 200, loginPage(back, "Login failed. Please check your credentials."));
  }
  const std::string id = randomToken(32);
  // Each sign-in adds a new session and leaves earlier ones alone; its csrf starts empty, so
  // authorizing needs the consent page first.
  call.svc.store.sessions[id] = Store::Session{user->id, {}};
  call.res.set_header("Set-Cookie",
                      std::string(kCookie) + "=" + id + "; Path=/; Secure; HttpOnly; SameSite=Lax");
  call.res.set_redirect(back, 302);
}

void submitAuthorize(Call& call) {
  call.res.set_header("Cache-Control", "no-store");
  const App* app = authorizationApp(call);
  if (app == nullptr) return;
  Store::Session* session = sessionOf(call);
  if (session == nullptr) return sendOAuthError(call, 403, "Not signed in");
  const std::string csrf = param(call, "form_security_token");
  // An empty csrf means no consent page has been shown since the last use, so a form posted again
  // is refused.
  if (session->csrf.empty() || !sameSecret(session->csrf, csrf)) {
    return sendOAuthError(call, 403, "The form security token was not correct.");
  }
  // Cleared so one consent form yields at most one code.
  session->csrf.clear();
  AuthCode code;
  code.clientId = param(call, "client_id");
  code.userId = session->userId;
  code.redirectUri = param(call, "redirect_uri");
  // Without a scope the token may only read, whatever the app registered.
  code.scope = call.field("scope").value_or("read");
  code.created = std::time(nullptr);
  const std::string value = randomToken(40);
  call.svc.store.authCodes[value] = code;
  // The out-of-band address shows the code on a page to copy; any other address gets a 302 with
  // code, and state when one was sent, appended to its query.
  if (code.redirectUri == kOutOfBand) {
    return sendHtml(call.res, 200,
                    messagePage("Authorization code", "Copy this code into the application:",
                                "<p><code id=\"code\">" + value + "</code></p>"));
  }
  std::string query = "code=" + value;
  if (call.field("state")) query += "&state=" + oauthEncode(param(call, "state"));
  call.res.set_redirect(appendQuery(code.redirectUri, query), 302);
}

// Checks the client secret, then the grant type, then that the code exists, was issued to this
// client, names the same redirect_uri and is at most 600 seconds old: made at t=1000, it is
// accepted at 1600 and refused at 1601.
void token(Call& call) {
  Store& store = call.svc.store;
  call.res.set_header("Cache-Control", "no-store");
  const auto app = store.apps.find(param(call, "client_id"));
  if (app == store.apps.end() || !sameSecret(app->second.secret, param(call, "client_secret"))) {
    return sendOAuthError(call, 403, "Invalid client credentials");
  }
  if (param(call, "grant_type") != "authorization_code") {
    return sendOAuthError(call, 403, "Unsupported or missing grant type");
  }
  const auto it = store.authCodes.find(param(call, "code"));
  if (it == store.authCodes.end() || it->second.clientId != app->first ||
      it->second.redirectUri != param(call, "redirect_uri") ||
      std::time(nullptr) - it->second.created > kCodeLifetime) {
    return sendOAuthError(call, 403, "Invalid data or unknown code");
  }
  // Copied before erasing, since erasing invalidates it.
  const AuthCode code = it->second;
  store.authCodes.erase(it);  // a code is good for one exchange
  // Drops every bearer token this user holds for this client, so after the exchange the pair holds
  // only the new one; erase returns the next position, so none is skipped.
  for (auto t = store.bearerTokens.begin(); t != store.bearerTokens.end();) {
    const bool replaced = t->second.userId == code.userId && t->second.clientId == code.clientId;
    t = replaced ? store.bearerTokens.erase(t) : std::next(t);
  }
  const std::string value = randomToken(43);
  BearerToken bearer{code.userId, code.clientId, code.scope, std::time(nullptr)};
  store.bearerTokens[value] = bearer;
  call.svc.saveOAuth2();
  const User* user = store.userById(code.userId);
  JsonWriter w;
  w.beginObject()
      .member("access_token", value)
      .member("token_type", "Bearer")
      .member("scope", bearer.scope)
      .member("created_at", static_cast<std::int64_t>(bearer.created))
      .member("me", call.svc.profileRoot() + (user ? user->screenName : ""))
      .endObject();
  sendJson(call.res, 200, w.take());
}

}  // namespace

void registerOAuth2(Routes& routes) {
  // These routes exist only where the layout sets oauth2, which among the three layouts is
  // Friendica alone.
  if (!routes.service().layout.oauth2) return;
  routes.page("POST", "/api/v1/apps", registerApp);
  routes.page("GET", "/oauth/authorize", showAuthorize);
  routes.page("POST", "/oauth/authorize", submitAuthorize);
  routes.page("POST", "/login", submitLogin);
  routes.page("POST", "/oauth/token", token);
}

}  // namespace sandbox
