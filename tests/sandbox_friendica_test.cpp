// The sandbox as Friendica: the API under /api/ and /api/1.1/, OAuth 2 (an app registered,
// the login page, the "Yes" page, the code traded for a bearer token), its paths and shapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "own_sandbox.h"
#include "sandbox_browser.h"
#include "sandbox_layout_test.h"

namespace quillory::test {
namespace {

// Redirect URI registered for the app; after consent the browser is sent here with code and state
// in the query.
const std::string kRedirect = "https://app.example/oauth-back";
// The OAuth 2 out-of-band redirect URI, for which the server shows the code on a page instead of
// redirecting.
const std::string kOutOfBand = "urn:ietf:wg:oauth:2.0:oob";

// Client credentials returned by app registration, needed for every code exchange.
struct App {
  std::string id;
  std::string secret;
};

// Runs each test against the sandbox when it serves the friendica layout.
class FriendicaSandboxTest : public SandboxLayoutTest {
 protected:
  FriendicaSandboxTest() : SandboxLayoutTest("friendica") {}

  // Registers a client, asking for the read and write scopes, and returns its id and secret. The
  // status check is not fatal, so a failed registration returns empty strings and the later steps
  // fail instead.
  App registerApp(const std::string& redirect) {
    const HttpReply reply = post(
        "/api/v1/apps",
        {{"client_name", "Quillory test"}, {"redirect_uris", redirect}, {"scopes", "read write"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return {text(json(reply), "client_id"), text(json(reply), "client_secret")};
  }

  // Builds the authorize request: redirect and scope are URL-encoded, while id and state are
  // appended as given. An empty scope leaves out the scope parameter entirely, which the read-only
  // test relies on.
  std::string authorizePath(const App& app, const std::string& redirect, const std::string& scope,
                            const std::string& state) {
    std::string path = "/oauth/authorize?response_type=code&client_id=" + app.id +
                       "&redirect_uri=" + sandbox::oauthEncode(redirect) + "&state=" + state;
    if (!scope.empty()) path += "&scope=" + sandbox::oauthEncode(scope);
    return path;
  }

  // The login page, then the "Yes" page, as a browser with its cookie goes through them; the
  // last answer (a redirect, or the page with the code).
  HttpReply authorize(const App& app, const std::string& redirect, const std::string& scope,
                      const std::string& state = "s1") {
    // The first page must be the login form, whose action and hidden fields are reused for both
    // POSTs below.
    const HttpReply login = get(authorizePath(app, redirect, scope, state));
    EXPECT_EQ(login.status, 200);
    PageForm form = readPageForm(login.body, "login-form");
    EXPECT_TRUE(form.found) << login.body.substr(0, 300);

    // A wrong password shows the login page again.
    form.fields["username"] = info_.user;
    // A wrong password must answer 200 with the login form again, not a redirect.
    form.fields["password"] = "wrong";
    const HttpReply refused = post(form.action, {form.fields.begin(), form.fields.end()});
    EXPECT_EQ(refused.status, 200);
    EXPECT_TRUE(readPageForm(refused.body, "login-form").found);

    form.fields["password"] = info_.password;
    const HttpReply signedIn = post(form.action, {form.fields.begin(), form.fields.end()});
    EXPECT_EQ(signedIn.status, 302) << signedIn.body;
    // Only the name=value part before the first ';' of Set-Cookie is sent back; attributes such as
    // path or expiry do not belong in a Cookie header.
    const std::string cookie = signedIn.header("set-cookie").value_or("");
    const std::string session = "Cookie: " + cookie.substr(0, cookie.find(';'));
    // The consent page is fetched with the session cookie, since without it the server would not
    // know who signed in.
    const HttpReply consent = get(signedIn.header("location").value_or(""), {session});
    EXPECT_EQ(consent.status, 200);
    const PageForm yes = readPageForm(consent.body, "oauth-authorize");
    EXPECT_TRUE(yes.found) << consent.body.substr(0, 300);
    EXPECT_EQ(yes.fields.count("submit"), 1u);
    // The value is read only when the field exists, because at() on a missing key would throw
    // instead of failing the check.
    EXPECT_EQ(yes.fields.count("submit") ? yes.fields.at("submit") : "", "Yes");
    // Submits "Yes" with the same cookie. The reply is a 302 to the redirect URI, or a page with
    // the code for out-of-band.
    return post(yes.action, {yes.fields.begin(), yes.fields.end()}, {session});
  }

  // Trades a code for a token. Client id and secret travel in the form body, so passing a wrong
  // secret tests client authentication.
  HttpReply exchange(const App& app, const std::string& code, const std::string& redirect) {
    return post("/oauth/token", {{"grant_type", "authorization_code"},
                                 {"code", code},
                                 {"redirect_uri", redirect},
                                 {"client_id", app.id},
                                 {"client_secret", app.secret}});
  }

  // The whole sign-in, the pages played by the browser helper the client tests use.
  std::string signIn(const std::string& scope = "read write") {
    const App app = registerApp(kRedirect);
    const SignInOutcome back = SignInOnSandboxPages(
        info_, url(authorizePath(app, kRedirect, scope, "s1")), info_.user, info_.password);
    const HttpReply token = exchange(app, queryValue(back.location, "code"), kRedirect);
    EXPECT_EQ(token.status, 200) << token.body;
    return text(json(token), "access_token");
  }

  static std::string bearer(const std::string& token) { return "Authorization: Bearer " + token; }
};

TEST_F(FriendicaSandboxTest, StartLineAndServerInfoNameTheLayout) {
  EXPECT_EQ(info_.layout, "friendica");
  // The start line must report the API root as the base URL plus "/api/".
  EXPECT_EQ(info_.apiUrl, info_.baseUrl + "/api/");
  EXPECT_EQ(get("statusnet/version.json").status, 200);
  const HttpReply config = get("statusnet/config.json");
  std::int64_t limit = 0;
  // The text limit in the server config must equal the one announced by the sandbox.
  ASSERT_EQ(json(config)["site"]["textlimit"].get_int64().get(limit), simdjson::SUCCESS);
  EXPECT_EQ(limit, info_.textLimit);
  EXPECT_EQ(get("/api/v1/instance").status, 200);
}

TEST_F(FriendicaSandboxTest, SignInWithOAuth2StepByStep) {
  const App app = registerApp(kRedirect);
  ASSERT_FALSE(app.id.empty());
  ASSERT_FALSE(app.secret.empty());

  const HttpReply back = authorize(app, kRedirect, "read write", "xyz");
  ASSERT_EQ(back.status, 302) << back.body;
  const std::string location = back.header("location").value_or("");
  // The redirect must start with the registered URI followed by a query, and must echo state "xyz"
  // unchanged.
  EXPECT_EQ(location.rfind(kRedirect + "?", 0), 0u) << location;
  EXPECT_EQ(queryValue(location, "state"), "xyz");
  const std::string code = queryValue(location, "code");
  ASSERT_FALSE(code.empty());

  // The correct code with a wrong secret must be refused with 403 and a JSON error. That refusal
  // does not use up the code, because the next exchange succeeds.
  const HttpReply wrongSecret = exchange({app.id, "wrong"}, code, kRedirect);
  EXPECT_EQ(wrongSecret.status, 403);
  EXPECT_TRUE(has(json(wrongSecret), "error"));

  const HttpReply token = exchange(app, code, kRedirect);
  ASSERT_EQ(token.status, 200) << token.body;
  const auto answer = json(token);
  EXPECT_EQ(text(answer, "token_type"), "Bearer");
  EXPECT_EQ(text(answer, "scope"), "read write");
  EXPECT_GT(number(answer, "created_at"), 0);
  // The "me" field names the user's profile URL on this server.
  EXPECT_EQ(text(answer, "me"), info_.baseUrl + "/profile/" + info_.user);
  const std::string access = text(answer, "access_token");
  // A code is good for one exchange.
  EXPECT_EQ(exchange(app, code, kRedirect).status, 403);

  const HttpReply me = get("account/verify_credentials.json", {bearer(access)});
  ASSERT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(text(json(me), "screen_name"), info_.user);
  EXPECT_EQ(get("account/verify_credentials.json", {bearer("not-a-token")}).status, 401);
}

// With the out-of-band URI the "Yes" POST answers 200 with the code inside a code element, which
// is exchanged using the same URI.
TEST_F(FriendicaSandboxTest, OutOfBandShowsTheCodeOnAPage) {
  const App app = registerApp(kOutOfBand);
  const HttpReply page = authorize(app, kOutOfBand, "read write");
  ASSERT_EQ(page.status, 200);
  std::smatch code;
  ASSERT_TRUE(std::regex_search(page.body, code, std::regex(R"re(<code id="code">(\w+)</code>)re")))
      << page.body;
  EXPECT_EQ(exchange(app, code[1].str(), kOutOfBand).status, 200);
}

// Signing in with no scope parameter gives a token that may read the home timeline but gets 403
// and a JSON error on posting.
TEST_F(FriendicaSandboxTest, WithoutAScopeTheTokenOnlyReads) {
  const std::string token = signIn("");
  EXPECT_EQ(get("statuses/home_timeline.json", {bearer(token)}).status, 200);
  const HttpReply write = post("statuses/update.json", {{"status", "May I?"}}, {bearer(token)});
  EXPECT_EQ(write.status, 403);
  EXPECT_TRUE(has(json(write), "error"));
}

// Two full authorizations of the same app and user: the first token must stop working (401) once
// the second is issued.
TEST_F(FriendicaSandboxTest, ASecondSignInReplacesTheFirstToken) {
  const App app = registerApp(kRedirect);
  auto tokenOf = [&] {
    const HttpReply back = authorize(app, kRedirect, "read write");
    return text(
        json(exchange(app, queryValue(back.header("location").value_or(""), "code"), kRedirect)),
        "access_token");
  };
  const std::string first = tokenOf();
  const std::string second = tokenOf();
  EXPECT_EQ(get("account/verify_credentials.json", {bearer(first)}).status, 401);
  EXPECT_EQ(get("account/verify_credentials.json", {bearer(second)}).status, 200);
}

TEST_F(FriendicaSandboxTest, NoOAuth1AndUnknownPostsAnswerAnEmptyPage) {
  // Covers OAuth 1 token paths, a path with a numeric suffix and an unknown path. Each must answer
  // 200 with an HTML page that contains no JSON object.
  for (const char* path : {"/api/oauth/request_token", "/oauth/request_token",
                           "favorites/create/1.json", "no/such/thing.json"}) {
    const HttpReply reply = post(path, {});
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.header("content-type").value_or("").rfind("text/html", 0), 0u) << path;
    EXPECT_EQ(reply.body.find('{'), std::string::npos) << path;
  }
  // An unknown timeline fetched with GET gets 404, unlike the unknown POSTs above.
  EXPECT_EQ(get("statuses/following_timeline.json?user_id=1").status, 404);
}

TEST_F(FriendicaSandboxTest, PollPostReplyFavouriteRepeatAndUnfollow) {
  const std::string token = signIn();
  const auto auth = bearer(token);
  // Adds one status from the followed account so the home timeline has a known newest id to reply
  // to, favourite and repeat.
  ASSERT_EQ(admin_->makeTweetBy(info_.user, "ada_lovelace", "Something to answer"), 1);
  const HttpReply newest = get("statuses/home_timeline.json?count=1", {auth});
  const std::int64_t original = number(json(newest).at(0), "id");
  const std::string id = std::to_string(original);

  const std::string poll = "statuses/home_timeline.json?count=20&since_id=" + id;
  // Polling with since_id set to the newest id starts out empty. After the post and the reply
  // below, the same poll under /api/1.1/ must return exactly those two statuses.
  EXPECT_EQ(json(get(poll, {auth})).get_array().size(), 0u);
  const HttpReply posted =
      post("statuses/update.json", {{"status", "Hello " + sandbox::randomHex(4)}}, {auth});
  ASSERT_EQ(posted.status, 200) << posted.body;
  const HttpReply reply =
      post("statuses/update.json", {{"status", "@ada_lovelace yes"}, {"in_reply_to_status_id", id}},
           {auth});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(number(json(reply), "in_reply_to_status_id"), original);
  // The same API under /api/1.1/.
  EXPECT_EQ(json(get("/api/1.1/" + poll, {auth})).get_array().size(), 2u);
  const std::string mine = std::to_string(number(json(posted), "id"));
  // Deletes the user's own post; showing it afterwards answers 404.
  EXPECT_EQ(post("statuses/destroy.json", {{"id", mine}}, {auth}).status, 200);
  EXPECT_EQ(get("statuses/show.json?id=" + mine, {auth}).status, 404);

  // The id as a parameter, and again: the same answer.
  for (int i = 0; i < 2; ++i) {
    // Favouriting twice must answer 200 with favorited true both times, not an error for the
    // repeat.
    const HttpReply favourite = post("favorites/create.json", {{"id", id}}, {auth});
    ASSERT_EQ(favourite.status, 200) << favourite.body;
    EXPECT_TRUE(json(favourite)["favorited"].get_bool().value_unsafe());
  }

  // A repeat answers with the original.
  const HttpReply repeated = post("statuses/retweet/" + id + ".json", {}, {auth});
  ASSERT_EQ(repeated.status, 200) << repeated.body;
  // A repeat answers with the original status's id and no retweeted_status wrapper.
  EXPECT_EQ(number(json(repeated), "id"), original);
  EXPECT_FALSE(has(json(repeated), "retweeted_status"));

  const HttpReply unfollowed =
      post("friendships/destroy.json", {{"screen_name", "ada_lovelace"}}, {auth});
  ASSERT_EQ(unfollowed.status, 200) << unfollowed.body;
  EXPECT_FALSE(json(unfollowed)["following"].get_bool().value_unsafe());
  // After unfollowing, the same admin call returns 0 instead of the 1 it returned earlier;
  // following again restores the starting state.
  EXPECT_EQ(admin_->makeTweetBy(info_.user, "ada_lovelace", "Not seen any more"), 0);
  EXPECT_EQ(post("friendships/create.json", {{"screen_name", "ada_lovelace"}}, {auth}).status, 200);
}

TEST_F(FriendicaSandboxTest, StatusesHaveTheServersShape) {
  const std::string token = signIn();
  ASSERT_EQ(admin_->makeTweetBy(info_.user, "ada_lovelace", "Shape #test https://example.org/"), 1);
  const HttpReply plain = get("statuses/home_timeline.json?count=1", {bearer(token)});
  simdjson::dom::element s;
  ASSERT_EQ(json(plain).at(0).get(s), simdjson::SUCCESS);
  // By default entities is null and the retweet and favourite counters are absent, while the
  // server's own fields are present. Passing include_entities=true turns entities into an object.
  EXPECT_TRUE(isNull(s, "entities"));
  for (const char* absent : {"retweet_count", "favorite_count", "retweeted"}) {
    EXPECT_FALSE(has(s, absent)) << absent;
  }
  for (const char* present :
       {"statusnet_html", "external_url", "friendica_activities", "friendica_comments", "id_str"}) {
    EXPECT_TRUE(has(s, present)) << present;
  }
  const HttpReply asked =
      get("statuses/home_timeline.json?count=1&include_entities=true", {bearer(token)});
  simdjson::dom::object entities;
  EXPECT_EQ(json(asked).at(0)["entities"].get_object().get(entities), simdjson::SUCCESS);
}

// As an access token does, the app and its token outlive a restart of the server.
TEST_F(FriendicaSandboxTest, TheAppAndItsTokenOutliveARestart) {
  // Runs a private sandbox process on a fresh state directory with a random suffix, so this test
  // does not touch the shared sandbox's state.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quillory-sandbox-" + sandbox::randomHex(6));
  const std::vector<std::string> args = {
      "--state",          dir.string(),          "--layout", "friendica", "--password",
      "pass-of-the-test", "--tweets-per-minute", "0"};
  std::string token;
  {
    OwnSandbox process(args);
    // The test's connection info is replaced with the private process's start line, waiting up to
    // ten seconds for it.
    info_ = parseSandboxInfo(process.startLine(std::chrono::seconds(10)));
    token = signIn();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(process.stop(), 0);
  }
  // After the first run the stored grants file must be readable and writable by the owner only.
  EXPECT_EQ(
      std::filesystem::status(dir / "oauth2-grants").permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    OwnSandbox process(args);
    info_ = parseSandboxInfo(process.startLine(std::chrono::seconds(10)));
    // A new process on the same state directory still accepts the token issued before the restart.
    EXPECT_EQ(get("account/verify_credentials.json", {bearer(token)}).status, 200);
    EXPECT_EQ(process.stop(), 0);
  }
  // Removes the state directory, since it lives outside the test's temporary directories.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillory::test
