// The sandbox as a StatusNet-style server (GNU social): the API under /api/, OAuth 1.0a with
// its login form and the anonymous consumer, HTTP Basic, its answers' shapes and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sandbox_browser.h"
#include "sandbox_layout_test.h"

namespace quillory::test {
namespace {

// The callback already has a query, so the server must add its parameters with '&'; the test at
// 317 checks this.
const std::string kCallback = "https://app.example/back?from=sandbox";

// Fixture for the "statusnet" layout. Signed requests use the anonymous consumer unless a Signer
// is passed in.
class StatusNetSandboxTest : public SandboxLayoutTest {
 protected:
  StatusNetSandboxTest() : SandboxLayoutTest("statusnet") {}

  // A consumer with "anonymous" as both key and secret; the tests below sign in with it without
  // any registered consumer data.
  Signer anonymous() const {
    Signer s;
    s.consumerKey = "anonymous";
    s.consumerSecret = "anonymous";
    return s;
  }
  HttpReply signedGet(const std::string& path, const Credentials& token,
                      const Signer& signer) const {
    // The full URL, including any query in path, goes into the signature, so the query parameters
    // are signed as well.
    return get(path, {signer.header("GET", url(path), {}, token)});
  }
  HttpReply signedGet(const std::string& path, const Credentials& token) const {
    return signedGet(path, token, anonymous());
  }
  HttpReply signedPost(const std::string& path, const sandbox::Pairs& form,
                       const Credentials& token) const {
    // The same form is given to the signer and to post, so the signed parameters match the body
    // sent.
    return post(path, form, {anonymous().header("POST", url(path), form, token)});
  }

  // Leg 1: a request token for `callback` ("oob" or an address).
  Credentials requestToken(const Signer& signer, const std::string& callback) {
    // The path starts at the host root because the OAuth endpoints are addressed from there, not
    // from the API root.
    const std::string path = "/api/oauth/request_token";
    const HttpReply rt =
        get(path, {signer.header("GET", url(path), {}, {}, {{"oauth_callback", callback}})});
    EXPECT_EQ(rt.status, 200) << rt.body;
    const auto answer = sandbox::parseForm(rt.body);
    EXPECT_EQ(sandbox::findValue(answer, "oauth_callback_confirmed").value_or(""), "true");
    // Missing fields become empty strings, so a failed leg shows up as later failed expectations
    // rather than a crash.
    return {sandbox::findValue(answer, "oauth_token").value_or(""),
            sandbox::findValue(answer, "oauth_token_secret").value_or("")};
  }
  // Leg 2: the login form, filled in and sent with the given button.
  HttpReply submitLogin(const std::string& page, const std::string& password,
                        const std::string& button = "allow") {
    PageForm form = readPageForm(page, "form_apioauthauthorize");
    EXPECT_TRUE(form.found) << page.substr(0, 300);
    // The other button's field is removed so that only the chosen submit button is sent, as a
    // browser would send it.
    form.fields.erase(button == "allow" ? "cancel" : "allow");
    form.fields["nickname"] = info_.user;
    form.fields["password"] = password;
    // fields is a std::map, so the copy sends the fields sorted by name.
    sandbox::Pairs fields(form.fields.begin(), form.fields.end());
    // The form's action is a full address (the test at 317 checks this), so url() keeps it
    // unchanged.
    return post(form.action, fields);
  }
  // Leg 3: the access token for a verifier.
  HttpReply accessToken(const Signer& signer, const Credentials& request,
                        const std::string& verifier) {
    const std::string path = "/api/oauth/access_token";
    // Signed with the request token and its secret, with the verifier as a protocol extra.
    return get(path,
               {signer.header("GET", url(path), {}, request, {{"oauth_verifier", verifier}})});
  }

  // The whole sign-in, the pages played by the browser helper the client tests use.
  Credentials signIn(const Signer& signer) {
    const Credentials request = requestToken(signer, kCallback);
    // The helper goes through the sign-in pages. Only the verifier in the address it ends at is
    // used; leg 2 is not checked here.
    const SignInOutcome back =
        SignInOnSandboxPages(info_, url("/api/oauth/authorize?oauth_token=" + request.token),
                             info_.user, info_.password);
    const HttpReply at = accessToken(signer, request, queryValue(back.location, "oauth_verifier"));
    EXPECT_EQ(at.status, 200) << at.body;
    const auto answer = sandbox::parseForm(at.body);
    return {sandbox::findValue(answer, "oauth_token").value_or(""),
            sandbox::findValue(answer, "oauth_token_secret").value_or("")};
  }
  Credentials signIn() { return signIn(anonymous()); }

  // A status of someone the first account follows, by the admin resource; its id.
  std::int64_t newStatusByAuthor(const Credentials& token, const std::string& author,
                                 const std::string& text) {
    // makeTweetBy returns 1 when the status was made. The test at 492 shows it returns 0 once the
    // author is no longer followed.
    EXPECT_EQ(admin_->makeTweetBy(info_.user, author, text), 1);
    // The status is read back as the newest home-timeline entry (count=1, first element), so
    // nothing else may be posted to that timeline in between.
    const HttpReply home = signedGet("statuses/home_timeline.json?count=1", token);
    return number(json(home).at(0), "id");
  }
};

TEST_F(StatusNetSandboxTest, StartLineAndServerInfoNameTheLayout) {
  EXPECT_EQ(info_.layout, "statusnet");
  EXPECT_EQ(info_.apiUrl, info_.baseUrl + "/api/");
  const HttpReply version = get("statusnet/version.json");
  ASSERT_EQ(version.status, 200);
  EXPECT_EQ(version.body, "\"2.0.1-beta0\"");
  const HttpReply config = get("statusnet/config.json");
  ASSERT_EQ(config.status, 200);
  std::string_view limit;
  // The server sends textlimit as a JSON string, not a number, so it is compared with the decimal
  // text of info_.textLimit.
  ASSERT_EQ(json(config)["site"]["textlimit"].get_string().get(limit), simdjson::SUCCESS);
  EXPECT_EQ(std::string(limit), std::to_string(info_.textLimit));
}

// Goes through the three legs by hand and checks the hidden fields, both buttons and the form's
// target.
TEST_F(StatusNetSandboxTest, SignInThroughTheLoginFormWithTheAnonymousConsumer) {
  const Credentials request = requestToken(anonymous(), kCallback);
  ASSERT_FALSE(request.token.empty());

  const HttpReply page = get("/api/oauth/authorize?oauth_token=" + request.token);
  ASSERT_EQ(page.status, 200);
  const PageForm form = readPageForm(page.body, "form_apioauthauthorize");
  ASSERT_TRUE(form.found);
  EXPECT_EQ(form.action, info_.baseUrl + "/api/oauth/authorize");
  for (const char* name : {"token", "oauth_token", "nickname", "password", "cancel", "allow"}) {
    EXPECT_TRUE(form.fields.count(name)) << name;
  }

  // A wrong password shows the same form again, and nothing goes back to the application.
  const HttpReply wrong = submitLogin(page.body, "not the password");
  EXPECT_EQ(wrong.status, 200);
  EXPECT_FALSE(wrong.header("location"));
  ASSERT_TRUE(readPageForm(wrong.body, "form_apioauthauthorize").found);

  // The second try uses the form from the page shown again, not the first page, so the hidden
  // fields come from that page.
  const HttpReply back = submitLogin(wrong.body, info_.password);
  ASSERT_EQ(back.status, 302) << back.body;
  const std::string location = back.header("location").value_or("");
  // The address must start with the callback followed by '&', which shows the verifier was added
  // to the callback's own query.
  EXPECT_EQ(location.rfind(kCallback + "&", 0), 0u) << location;
  EXPECT_EQ(queryValue(location, "oauth_token"), request.token);

  // The answer names no user: who signed in comes from verify_credentials.
  const HttpReply at = accessToken(anonymous(), request, queryValue(location, "oauth_verifier"));
  ASSERT_EQ(at.status, 200) << at.body;
  const auto answer = sandbox::parseForm(at.body);
  // Exactly two pairs, in this order. No user name or id is included.
  ASSERT_EQ(answer.size(), 2u) << at.body;
  EXPECT_EQ(answer[0].first, "oauth_token");
  EXPECT_EQ(answer[1].first, "oauth_token_secret");
  const Credentials access{answer[0].second, answer[1].second};
  const HttpReply me = signedGet("account/verify_credentials.json", access);
  ASSERT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(text(json(me), "screen_name"), info_.user);
  EXPECT_EQ(number(json(me), "id"), info_.userId);
}

// A registered consumer asking for "oob" gets no redirect. The allowed page shows the verifier as
// digits, which are read with a regex and used in leg 3.
TEST_F(StatusNetSandboxTest, ARegisteredConsumerSignsInOutOfBandWithAPin) {
  Signer registered;
  registered.consumerKey = info_.consumerKey;
  registered.consumerSecret = info_.consumerSecret;
  const Credentials request = requestToken(registered, "oob");
  const HttpReply page = get("/api/oauth/authorize?oauth_token=" + request.token);
  const HttpReply shown = submitLogin(page.body, info_.password);
  ASSERT_EQ(shown.status, 200);
  std::smatch pin;
  ASSERT_TRUE(std::regex_search(shown.body, pin, std::regex(R"(verifier: (\d+))"))) << shown.body;
  const HttpReply at = accessToken(registered, request, pin[1].str());
  ASSERT_EQ(at.status, 200) << at.body;
  const auto answer = sandbox::parseForm(at.body);
  const Credentials access{sandbox::findValue(answer, "oauth_token").value_or(""),
                           sandbox::findValue(answer, "oauth_token_secret").value_or("")};
  EXPECT_EQ(signedGet("account/verify_credentials.json", access, registered).status, 200);
  // A token is the consumer's own: the anonymous consumer cannot use it.
  EXPECT_EQ(signedGet("account/verify_credentials.json", access).status, 401);
}

TEST_F(StatusNetSandboxTest, CancelComesBackAsUserRefused) {
  const Credentials request = requestToken(anonymous(), kCallback);
  const HttpReply page = get("/api/oauth/authorize?oauth_token=" + request.token);
  // The password is left empty because cancelling does not use it.
  const HttpReply back = submitLogin(page.body, "", "cancel");
  ASSERT_EQ(back.status, 302);
  EXPECT_EQ(queryValue(back.header("location").value_or(""), "oauth_problem"), "user_refused");
  // An access-token request for the refused request token, with a made-up verifier, gets a
  // plain-text 401.
  const HttpReply at = accessToken(anonymous(), request, "1234567");
  EXPECT_EQ(at.status, 401);
  EXPECT_EQ(at.header("content-type").value_or("").rfind("text/plain", 0), 0u);
}

// Refusals at request_token, then refusals at the API with a signed-in token.
TEST_F(StatusNetSandboxTest, SignInErrorsAreWordsInPlainText) {
  const std::string path = "/api/oauth/request_token";
  Signer unknown = anonymous();
  unknown.consumerKey = "nobody";
  struct Case {
    const char* what;
    std::string header;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"unknown consumer", unknown.header("GET", url(path), {}, {}, {{"oauth_callback", "oob"}}),
       "Invalid consumer"},
      {"no callback", anonymous().header("GET", url(path), {}, {}), ""},
  };
  for (const auto& c : cases) {
    const HttpReply reply = get(path, {c.header});
    EXPECT_EQ(reply.status, 401) << c.what;
    EXPECT_EQ(reply.header("content-type").value_or("").rfind("text/plain", 0), 0u) << c.what;
    if (!c.words.empty()) {
      EXPECT_EQ(reply.body, c.words) << c.what;
    }
  }

  // The API's refusals: JSON words, sent as plain text.
  const Credentials token = signIn();
  Signer stale = anonymous();
  // The timestamp is an hour in the past.
  stale.timestamp = std::time(nullptr) - 3600;
  Signer wrongSecret = anonymous();
  wrongSecret.consumerSecret = "wrong";
  const std::string me = "account/verify_credentials.json";
  const std::vector<Case> apiCases = {
      {"bad signature", wrongSecret.header("GET", url(me), {}, token), "Invalid signature"},
      {"stale timestamp", stale.header("GET", url(me), {}, token), "Expired timestamp, yours "},
      {"no credentials", "X-None: 1", "Could not authenticate you."},
  };
  for (const auto& c : apiCases) {
    const HttpReply reply = get(me, {c.header});
    EXPECT_EQ(reply.status, 401) << c.what;
    EXPECT_EQ(reply.header("content-type").value_or("").rfind("text/plain", 0), 0u) << c.what;
    // The JSON "error" text is compared by prefix, because the stale-timestamp message goes on
    // with more text after "yours ". The content type is still text/plain.
    EXPECT_EQ(text(json(reply), "error").rfind(c.words, 0), 0u) << c.what << ": " << reply.body;
  }
}

// HTTP Basic with the right password reads the home timeline, while the friends timeline and
// mentions refuse requests with no credentials.
TEST_F(StatusNetSandboxTest, HttpBasicIsAcceptedAndNoTimelineIsUnsigned) {
  const HttpReply home = get("statuses/home_timeline.json", {basic(info_.user, info_.password)});
  EXPECT_EQ(home.status, 200) << home.body;
  EXPECT_EQ(get("statuses/home_timeline.json", {basic(info_.user, "wrong")}).status, 401);
  EXPECT_EQ(get("statuses/friends_timeline.json").status, 401);
  EXPECT_EQ(get("statuses/mentions.json").status, 401);
  // No unsigned timeline of the people one follows, and nothing under the design's root.
  const std::vector<std::string> missingPaths = {
      "statuses/following_timeline.json?user_id=" + std::to_string(info_.userId),
      "/1/statuses/home_timeline.json", "no/such/thing.json"};
  for (const std::string& path : missingPaths) {
    const HttpReply missing = get(path, {basic(info_.user, info_.password)});
    EXPECT_EQ(missing.status, 404) << path;
    // Unknown paths, even with valid credentials, answer with a 404 HTML page containing "Not
    // Found".
    EXPECT_EQ(missing.header("content-type").value_or("").rfind("text/html", 0), 0u) << path;
    EXPECT_NE(missing.body.find("Not Found"), std::string::npos) << path;
  }
}

TEST_F(StatusNetSandboxTest, StatusesHaveTheServersShape) {
  const Credentials token = signIn();
  // Following someone again leaves a notice in the home timeline.
  ASSERT_EQ(signedPost("friendships/destroy.json", {{"screen_name", "zoe_mueller"}}, token).status,
            200);
  ASSERT_EQ(signedPost("friendships/create.json", {{"screen_name", "zoe_mueller"}}, token).status,
            200);
  const std::int64_t id =
      newStatusByAuthor(token, "ada_lovelace", "A <b> & link https://example.org/x @demo");
  const HttpReply home = signedGet("statuses/home_timeline.json?count=50", token);
  ASSERT_EQ(home.status, 200);
  simdjson::dom::array statuses;
  ASSERT_EQ(json(home).get_array().get(statuses), simdjson::SUCCESS);
  bool sawNotice = false;
  for (simdjson::dom::element s : statuses) {
    EXPECT_GT(number(s, "id"), 0);
    // Fields this server leaves out of a status, followed by fields it always adds.
    for (const char* absent :
         {"id_str", "entities", "retweet_count", "favorite_count", "retweeted"}) {
      EXPECT_FALSE(has(s, absent)) << absent;
    }
    for (const char* present : {"statusnet_html", "repeated", "uri", "statusnet_conversation_id"}) {
      EXPECT_TRUE(has(s, present)) << present;
    }
    std::string_view utcOffset;
    // The server sends the author's utc_offset as a string.
    EXPECT_EQ(s["user"]["utc_offset"].get_string().get(utcOffset), simdjson::SUCCESS);
    const std::string words = text(s, "text");
    if (words.find(" started following ") != std::string::npos) {
      sawNotice = true;
      // Follow notices carry "activity" as their source.
      EXPECT_EQ(text(s, "source"), "activity");
    }
    if (number(s, "id") == id) {
      EXPECT_EQ(words, "A <b> & link https://example.org/x @demo");  // not escaped
      EXPECT_TRUE(isNull(s, "source"));
      const std::string html = text(s, "statusnet_html");
      // In the HTML rendering, the special characters are escaped and the link becomes an anchor.
      EXPECT_NE(html.find("A &lt;b&gt; &amp; link <a href=\"https://example.org/x\""),
                std::string::npos)
          << html;
      EXPECT_NE(html.find("mention"), std::string::npos) << html;
      EXPECT_TRUE(has(s, "attachments"));
    }
  }
  EXPECT_TRUE(sawNotice) << "a follow notice in the home timeline";
}

TEST_F(StatusNetSandboxTest, PollPostReplyFavouriteRepeatAndUnfollow) {
  const Credentials token = signIn();
  const std::int64_t original = newStatusByAuthor(token, "ada_lovelace", "Something to answer");

  // Poll: only what is newer than since_id, with an explicit count.
  const std::string poll =
      "statuses/home_timeline.json?count=20&since_id=" + std::to_string(original);
  // Right after the newest status, a poll with since_id set to that status finds nothing.
  EXPECT_EQ(json(signedGet(poll, token)).get_array().size(), 0u);

  const HttpReply posted = signedPost(
      "statuses/update.json", {{"status", "Hello from the test " + sandbox::randomHex(4)}}, token);
  ASSERT_EQ(posted.status, 200) << posted.body;
  const std::int64_t mine = number(json(posted), "id");
  const HttpReply reply =
      signedPost("statuses/update.json",
                 {{"status", "@ada_lovelace an answer " + sandbox::randomHex(4)},
                  {"in_reply_to_status_id", std::to_string(original)}},
                 token);
  ASSERT_EQ(reply.status, 200) << reply.body;
  // in_reply_to_status_id comes back as a string, while the conversation id is a number equal to
  // the original's id.
  EXPECT_EQ(text(json(reply), "in_reply_to_status_id"), std::to_string(original));  // a string
  EXPECT_EQ(number(json(reply), "statusnet_conversation_id"), original);
  const HttpReply polled = signedGet(poll, token);
  // Both new statuses appear newest first, so the status posted earlier is at index 1.
  ASSERT_EQ(json(polled).get_array().size(), 2u) << polled.body;
  EXPECT_EQ(number(json(polled).at(1), "id"), mine);

  // Deleting: one's own status, not another's.
  const std::string mineText = std::to_string(mine);
  EXPECT_EQ(signedPost("statuses/destroy/" + mineText + ".json", {}, token).status, 200);
  // After being deleted, one's own status is no longer found.
  EXPECT_EQ(signedGet("statuses/show/" + mineText + ".json", token).status, 404);
  const HttpReply others =
      signedPost("statuses/destroy/" + std::to_string(original) + ".json", {}, token);
  EXPECT_EQ(others.status, 403);
  EXPECT_EQ(text(json(others), "error"), "You may not delete another user's status.");

  const std::string fav = "favorites/create/" + std::to_string(original) + ".json";
  const HttpReply favourite = signedPost(fav, {}, token);
  ASSERT_EQ(favourite.status, 200) << favourite.body;
  EXPECT_TRUE(json(favourite)["favorited"].get_bool().value_unsafe());
  // Favouriting the same status twice is refused with 403.
  const HttpReply again = signedPost(fav, {}, token);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(text(json(again), "error"), "You have already favorited this!");

  const std::string repeat = "statuses/retweet/" + std::to_string(original) + ".json";
  const HttpReply repeated = signedPost(repeat, {}, token);
  ASSERT_EQ(repeated.status, 200) << repeated.body;
  EXPECT_EQ(number(json(repeated)["retweeted_status"].value_unsafe(), "id"), original);
  // The original now shows as repeated, and repeating it a second time is refused with 403.
  EXPECT_TRUE(
      json(signedGet("statuses/show/" + std::to_string(original) + ".json", token))["repeated"]
          .get_bool()
          .value_unsafe());
  EXPECT_EQ(signedPost(repeat, {}, token).status, 403);

  const HttpReply unfollowed =
      signedPost("friendships/destroy.json", {{"screen_name", "ada_lovelace"}}, token);
  ASSERT_EQ(unfollowed.status, 200) << unfollowed.body;
  EXPECT_FALSE(json(unfollowed)["following"].get_bool().value_unsafe());
  // Once the author is unfollowed, the admin resource makes no status by them for this account and
  // returns 0.
  EXPECT_EQ(admin_->makeTweetBy(info_.user, "ada_lovelace", "Not seen any more"), 0);
  const HttpReply followed =
      signedPost("friendships/create.json", {{"screen_name", "ada_lovelace"}}, token);
  ASSERT_EQ(followed.status, 200) << followed.body;
  // Following again puts a follow notice at the top of the home timeline.
  const HttpReply notice = signedGet("statuses/home_timeline.json?count=1", token);
  EXPECT_NE(text(json(notice).at(0), "text").find(" started following "), std::string::npos)
      << notice.body;
}

TEST_F(StatusNetSandboxTest, RefusalsHaveTheServersStatusAndWords) {
  const Credentials token = signIn();
  // The random suffix keeps this text unique, so only the repeat below counts as a duplicate.
  const std::string unique = "Said once " + sandbox::randomHex(4);
  ASSERT_EQ(signedPost("statuses/update.json", {{"status", unique}}, token).status, 200);
  struct Case {
    const char* what;
    std::string path;
    sandbox::Pairs form;
    long status;
    std::string words;
  };
  // Each case gives its status and the start of its error text. For example, a text limit of 140
  // gives a status of 141 'x' characters, which is refused with 413.
  const std::vector<Case> cases = {
      {"the same text within a minute",
       "statuses/update.json",
       {{"status", unique}},
       400,
       "Too many duplicate messages"},
      {"over the text limit",
       "statuses/update.json",
       {{"status", std::string(static_cast<std::size_t>(info_.textLimit) + 1, 'x')}},
       413,
       "That's too long."},
      {"an unknown user",
       "friendships/destroy.json",
       {{"screen_name", "nosuchuser"}},
       404,
       "User not found."},
  };
  for (const auto& c : cases) {
    const HttpReply reply = signedPost(c.path, c.form, token);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_EQ(text(json(reply), "error").rfind(c.words, 0), 0u) << c.what << ": " << reply.body;
  }
}

TEST_F(StatusNetSandboxTest, AnUnchangedTimelineIsNotModified) {
  const Credentials token = signIn();
  const std::string path = "statuses/home_timeline.json?count=5";
  const HttpReply first = signedGet(path, token);
  ASSERT_EQ(first.status, 200);
  // The first reply must carry an ETag, which is sent back in If-None-Match.
  const std::string tag = first.header("etag").value_or("");
  ASSERT_FALSE(tag.empty());
  const HttpReply same =
      get(path, {anonymous().header("GET", url(path), {}, token), "If-None-Match: " + tag});
  EXPECT_EQ(same.status, 304);
  EXPECT_TRUE(same.body.empty());
  // A new status in the timeline changes the answer, so the old tag no longer gives 304.
  newStatusByAuthor(token, "ada_lovelace", "News");
  const HttpReply changed =
      get(path, {anonymous().header("GET", url(path), {}, token), "If-None-Match: " + tag});
  EXPECT_EQ(changed.status, 200);
  EXPECT_FALSE(changed.body.empty());
}

TEST_F(StatusNetSandboxTest, TheAdminResourceAddsStatusesInBulkAndAccounts) {
  // Asks the admin resource for 300 statuses for the first account and expects all 300 to be made.
  EXPECT_EQ(admin_->makeTweets(300, info_.user), 300);
  const std::string carol = "carol_" + sandbox::randomHex(3);
  // addAccount returns the new account's password, which is used below with HTTP Basic.
  const std::string password = admin_->addAccount(carol);
  const HttpReply home = get("statuses/home_timeline.json?count=200", {basic(carol, password)});
  ASSERT_EQ(home.status, 200) << home.body;
  // The new account's home timeline, read with count=200, holds 200 statuses.
  EXPECT_EQ(json(home).get_array().size(), 200u);
  const HttpReply me = get("account/verify_credentials.json", {basic(carol, password)});
  EXPECT_EQ(text(json(me), "screen_name"), carol);
}

}  // namespace
}  // namespace quillory::test
