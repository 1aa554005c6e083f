// The sandbox service over real TLS: sign-in by plain HTTP requests, signed reads and writes,
// refused signatures, replays, fault injection and the activity generator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Twitter_Common.h"
#include "Twitter_OAuth.h"
#include "json_writer.h"
#include "own_sandbox.h"
#include "sandbox_browser.h"
#include "sandbox_client.h"
#include "sandbox_requests.h"
#include "signing_rules.h"
#include "text.h"

using quillory::test::Credentials;
using quillory::test::formBody;
using quillory::test::HttpReply;
using quillory::test::HttpRequest;
using quillory::test::OwnSandbox;
using quillory::test::queryValue;
using quillory::test::SandboxAdmin;
using quillory::test::SandboxInfo;
using quillory::test::ScopedFaults;
using quillory::test::Signer;

namespace {

class SandboxTest : public ::testing::Test {
 protected:
  // loadSandbox runs once, before the first test of the suite. info() dereferences the optional,
  // so no helper may be used before this has run.
  static void SetUpTestSuite() { info_ = quillory::test::loadSandbox(); }
  static void TearDownTestSuite() { info_.reset(); }

  // The admin handle is rebuilt for every test, and reset runs both here and in TearDown. Tests
  // below change settings such as the legacy flow, the hourly limit or the tweet rate without
  // undoing them, and they rely on this reset.
  void SetUp() override {
    admin_ = std::make_unique<SandboxAdmin>(*info_);
    admin_->reset();
  }
  void TearDown() override { admin_->reset(); }

  const SandboxInfo& info() const { return *info_; }
  // Each call returns a new signer carrying only the consumer key and secret. Tests that need a
  // fixed nonce or timestamp change a copy, so no setting carries over to the next request.
  Signer signer() const {
    Signer s;
    s.consumerKey = info().consumerKey;
    s.consumerSecret = info().consumerSecret;
    return s;
  }
  // The path is appended as it is, so it must begin with a slash. The form actions read from the
  // sign-in page are paths of this kind.
  std::string url(const std::string& path) const { return info().baseUrl + path; }

  HttpReply get(const std::string& path, std::vector<std::string> headers = {}) const {
    HttpRequest r;
    r.url = url(path);
    r.headers = std::move(headers);
    return quillory::test::httpRequest(r, info().caFile);
  }
  // The form content type is added after the caller's headers. Every POST through here is
  // therefore sent as a url-encoded form, even when the body is empty.
  HttpReply post(const std::string& path, const std::string& body,
                 std::vector<std::string> headers = {}) const {
    HttpRequest r;
    r.method = "POST";
    r.url = url(path);
    r.body = body;
    r.headers = std::move(headers);
    r.headers.push_back("Content-Type: application/x-www-form-urlencoded");
    return quillory::test::httpRequest(r, info().caFile);
  }
  // The signature covers the full address, query included, and no form fields. The query must
  // therefore reach the service exactly as it was signed.
  HttpReply signedGet(const std::string& path, const Credentials& token) const {
    return get(path, {signer().header("GET", url(path), {}, token)});
  }
  // The body and the signature are built from the same pairs, which is what makes them agree. A
  // test that wants a mismatch must build the header and the body separately, as the signature
  // cases do.
  HttpReply signedPost(const std::string& path, const sandbox::Pairs& form,
                       const Credentials& token) const {
    return post(path, formBody(form), {signer().header("POST", url(path), form, token)});
  }

  // The whole three-legged sign-in, as a browser and an application would do it.
  Credentials signIn(const std::string& user, const std::string& password);

  // It is optional so that TearDownTestSuite can drop the start information. It is inline so the
  // static member needs no definition outside the class.
  static inline std::optional<SandboxInfo> info_;
  std::unique_ptr<SandboxAdmin> admin_;
};

// The returned element stays valid only while its parser lives and parses nothing else, which is
// why the tests take a fresh parser for each body they keep. On failure the expectation prints the
// first 300 characters of the body and returns the default element, so later checks fail instead
// of the test stopping here.
simdjson::dom::element parse(simdjson::dom::parser& parser, const std::string& body) {
  simdjson::dom::element e;
  EXPECT_EQ(parser.parse(body).get(e), simdjson::SUCCESS) << body.substr(0, 300);
  return e;
}

// Holds what the tests need from a sign-in page: where the form posts, the hidden fields to send
// back in page order, the names of all named inputs, and whether a submit button exists.
struct SignInPage {
  std::string action;
  sandbox::Pairs hidden;
  std::vector<std::string> inputNames;
  bool hasSubmit = false;
};

// Reads the page with regular expressions, so it depends on the exact markup the service writes.
// The form tag must carry id, action and method in that order, and only double-quoted attributes
// are seen. For example, an input tag with type "hidden", name "t" and value "1" adds the pair
// ("t", "1") to hidden and "t" to inputNames.
SignInPage readSignInPage(const std::string& html) {
  SignInPage page;
  std::smatch m;
  const std::regex form(R"re(<form id="oauth_form" action="([^"]*)" method="post">)re");
  if (std::regex_search(html, m, form)) {
    // The action is written into HTML, so an ampersand in its query appears as "&amp;". It is
    // turned back into "&" before the action is used as a path.
    page.action = std::regex_replace(m[1].str(), std::regex("&amp;"), "&");
  }
  const std::regex input(R"re(<input ([^>]*)>)re");
  const std::regex attr(R"re((\w+)="([^"]*)")re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), input);
       it != std::sregex_iterator(); ++it) {
    std::string attrs = (*it)[1].str();
    // Looking up a missing attribute with the subscript operator inserts an empty string. An input
    // without a type or a name therefore matches none of the checks below.
    std::map<std::string, std::string> a;
    for (auto at = std::sregex_iterator(attrs.begin(), attrs.end(), attr);
         at != std::sregex_iterator(); ++at) {
      a[(*at)[1].str()] = (*at)[2].str();
    }
    if (a["type"] == "hidden") page.hidden.emplace_back(a["name"], a["value"]);
    if (a["type"] == "submit") page.hasSubmit = true;
    if (!a["name"].empty()) page.inputNames.push_back(a["name"]);
  }
  return page;
}

// The callback already has a query of its own, so the service must append its parameters after
// "&". The three-legged test checks exactly that prefix.
const std::string kCallback = "https://app.example/callback?from=sandbox";

// Runs the request token, the sign-in page, the form post and the access token in that order, each
// step using what the one before returned. It uses expectations rather than assertions because
// gtest assertions can only stop a void function. When a step fails, the missing values become
// empty strings, and the calling test fails at its first signed request.
Credentials SandboxTest::signIn(const std::string& user, const std::string& password) {
  const HttpReply rt =
      get("/oauth/request_token", {signer().header("GET", url("/oauth/request_token"), {}, {},
                                                   {{"oauth_callback", kCallback}})});
  EXPECT_EQ(rt.status, 200) << rt.body;
  // Token and secret are looked up by name here, so their order in the answer does not matter.
  // value_or turns a missing field into an empty string.
  const auto answer = sandbox::parseForm(rt.body);
  const Credentials request{sandbox::findValue(answer, "oauth_token").value_or(""),
                            sandbox::findValue(answer, "oauth_token_secret").value_or("")};
  const HttpReply page = get("/oauth/authorize?oauth_token=" + request.token);
  const SignInPage form = readSignInPage(page.body);
  sandbox::Pairs fields = form.hidden;
  fields.emplace_back("session[username_or_email]", user);
  fields.emplace_back("session[password]", password);
  const HttpReply redirect = post(form.action, formBody(fields));
  EXPECT_EQ(redirect.status, 302) << redirect.body;
  const std::string location = redirect.header("location").value_or("");
  // The verifier arrives on the callback address that the redirect points to, and the access-token
  // request must carry it in its signature.
  const std::string verifier = queryValue(location, "oauth_verifier");
  const HttpReply at =
      get("/oauth/access_token", {signer().header("GET", url("/oauth/access_token"), {}, request,
                                                  {{"oauth_verifier", verifier}})});
  EXPECT_EQ(at.status, 200) << at.body;
  const auto access = sandbox::parseForm(at.body);
  return {sandbox::findValue(access, "oauth_token").value_or(""),
          sandbox::findValue(access, "oauth_token_secret").value_or("")};
}

// Each case is written as the text member of one object, next to fixed members covering every
// value kind the writer offers, and is then read back with simdjson. The text must read back as
// expected, and no raw control byte or raw line separator may appear in the JSON.
TEST(SandboxJson, WriterEscapesWhatAParserMustReadBack) {
  struct Case {
    std::string text;
    std::string expected;  // what a parser reads back
  };
  // Most cases must read back unchanged. In the broken UTF-8 case, each invalid byte must come
  // back as U+FFFD, whose UTF-8 form is EF BF BD. The NUL case is built with an explicit length of
  // 15, because building it from a C string would stop at the NUL.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
      {"new\nline\ttab\rreturn\bback\fform", "new\nline\ttab\rreturn\bback\fform"},
      {std::string("nul \0 and \x01 \x1f \x7f", 15), std::string("nul \0 and \x01 \x1f \x7f", 15)},
      {"é € 😀 東京", "é € 😀 東京"},
      {"line\xE2\x80\xA8separator", "line\xE2\x80\xA8separator"},
      {"bad \xC3 byte \xFF end", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD end"},
      {"</script>", "</script>"},
  };
  for (const auto& c : cases) {
    sandbox::JsonWriter w;
    // Besides the text, the object carries 2^53 + 1, which a reader going through a double would
    // change. It also carries the largest 64-bit integer, a negative number, a boolean, a null,
    // and an array holding a number and a string.
    w.beginObject()
        .member("text", c.text)
        .member("id", std::int64_t{9007199254740993})
        .member("max", INT64_MAX)
        .member("neg", std::int64_t{-5})
        .member("flag", true)
        .nullMember("none")
        .key("list")
        .beginArray()
        .value(1.5)
        .value("x")
        .endArray()
        .endObject();
    const std::string json = w.take();
    // Every character below 0x20 must leave the writer as an escape. The cast to unsigned char
    // keeps the bytes of multi-byte UTF-8 sequences, which are negative where char is signed, from
    // being counted as control characters.
    for (char ch : json) {
      EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << "raw control character in " << json;
    }
    // The raw UTF-8 form of U+2028 must not appear either, so the writer has to escape this
    // separator even though JSON allows it raw.
    EXPECT_EQ(json.find("\xE2\x80\xA8"), std::string::npos);
    simdjson::dom::parser parser;
    auto root = parse(parser, json);
    EXPECT_EQ(std::string(root["text"].get_string().value()), c.expected);
    EXPECT_EQ(root["id"].get_int64().value(), 9007199254740993);
    EXPECT_EQ(root["max"].get_int64().value(), INT64_MAX);
    EXPECT_EQ(root["neg"].get_int64().value(), -5);
    EXPECT_TRUE(root["none"].is_null());
    EXPECT_DOUBLE_EQ(root["list"].at(0).get_double().value(), 1.5);
  }
}

// Starts a private sandbox process twice on the same state directory with the same arguments. The
// first run signs in with a PIN and stops. The second run must accept the access token from the
// first, which holds only if the service kept its tokens in the state directory. Each run must end
// with status 0 from stop().
TEST(SandboxProcess, StartsQuicklyKeepsTokensAcrossARestartAndStopsCleanly) {
  // The random suffix keeps separate runs of this test from sharing a state directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quillory-sandbox-" + sandbox::randomHex(6));
  // The second run gets the same list and so reads the state the first run wrote. The tweet rate
  // of 0 is the value the activity test uses to stop generated tweets.
  const std::vector<std::string> args = {"--state",
                                         dir.string(),
                                         "--consumer-key",
                                         "key-of-the-test",
                                         "--consumer-secret",
                                         "secret-of-the-test",
                                         "--password",
                                         "pass-of-the-test",
                                         "--tweets-per-minute",
                                         "0"};
  Credentials token;
  {
    // The clock starts before the process is spawned, so start_ms covers both spawning and waiting
    // for the start line, which may take at most ten seconds.
    const auto started = std::chrono::steady_clock::now();
    OwnSandbox process(args);
    const std::string line = process.startLine(std::chrono::seconds(10));
    ASSERT_FALSE(line.empty());
    // RecordProperty adds the measured start time to gtest's report as a property of this test.
    RecordProperty("start_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count()));
    const SandboxInfo info = quillory::test::parseSandboxInfo(line);
    EXPECT_EQ(info.consumerKey, "key-of-the-test");
    EXPECT_EQ(info.password, "pass-of-the-test");
    // Masking with perms::all drops the file-type bits. The remaining permissions of the server
    // key must be exactly owner read plus owner write.
    EXPECT_EQ(
        std::filesystem::status(dir / "server-key.pem").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Sign in with the older flow's request token answer, quickest by plain requests.
    Signer s;
    s.consumerKey = info.consumerKey;
    s.consumerSecret = info.consumerSecret;
    const std::string base = info.baseUrl;
    HttpRequest r;
    r.url = base + "/oauth/request_token";
    r.headers = {s.header("GET", r.url, {}, {}, {{"oauth_callback", "oob"}})};
    const auto answer = sandbox::parseForm(quillory::test::httpRequest(r, info.caFile).body);
    // Token and secret are taken by position. The three-legged test below checks that the answer
    // lists them first and second.
    const Credentials request{answer.at(0).second, answer.at(1).second};
    r.url = base + "/oauth/authorize?oauth_token=" + request.token;
    // The authorize page is fetched unsigned, so the OAuth header of the previous request is
    // dropped.
    r.headers.clear();
    const SignInPage form = readSignInPage(quillory::test::httpRequest(r, info.caFile).body);
    sandbox::Pairs fields = form.hidden;
    fields.emplace_back("session[username_or_email]", info.user);
    fields.emplace_back("session[password]", info.password);
    r.method = "POST";
    r.url = base + form.action;
    r.body = formBody(fields);
    std::smatch m;
    const std::string pin = quillory::test::httpRequest(r, info.caFile).body;
    // With the callback "oob", the sign-in answers with a page that shows the verifier as digits
    // inside the element with id oauth_pin.
    ASSERT_TRUE(std::regex_search(pin, m, std::regex(R"re(id="oauth_pin">(\d+)<)re")));
    // The request object is reused, so method and body are set back before the GET for the access
    // token.
    r.method = "GET";
    r.body.clear();
    r.url = base + "/oauth/access_token";
    r.headers = {s.header("GET", r.url, {}, request, {{"oauth_verifier", m[1].str()}})};
    const auto access = sandbox::parseForm(quillory::test::httpRequest(r, info.caFile).body);
    // The token is declared outside the block so it outlives the first process and can sign a read
    // against the second.
    token = {access.at(0).second, access.at(1).second};
    ASSERT_FALSE(token.token.empty());
    EXPECT_EQ(process.stop(), 0);
  }
  {
    // A home-timeline read signed with the token from before the restart must succeed.
    OwnSandbox process(args);
    const std::string line = process.startLine(std::chrono::seconds(10));
    ASSERT_FALSE(line.empty());
    const SandboxInfo info = quillory::test::parseSandboxInfo(line);
    Signer s;
    s.consumerKey = info.consumerKey;
    s.consumerSecret = info.consumerSecret;
    HttpRequest r;
    r.url = info.baseUrl + "/1/statuses/home_timeline.json";
    r.headers = {s.header("GET", r.url, {}, token)};
    EXPECT_EQ(quillory::test::httpRequest(r, info.caFile).status, 200);
    EXPECT_EQ(process.stop(), 0);
  }
  std::filesystem::remove_all(dir);
}

// ------------------------------------------------------------------ start and TLS

TEST_F(SandboxTest, StartLineNamesAReachableLoopbackService) {
  EXPECT_GT(info().port, 0);
  EXPECT_EQ(info().apiHost, "127.0.0.1:" + std::to_string(info().port));
  EXPECT_FALSE(info().consumerKey.empty());
  EXPECT_FALSE(info().consumerSecret.empty());
  EXPECT_FALSE(info().password.empty());
  EXPECT_NE(info().user, info().user2);
  EXPECT_EQ(access(info().caFile.c_str(), R_OK), 0);

  // Requesting by both the address and the name checks that the certificate verifies against the
  // sandbox CA under either host name.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    HttpRequest r;
    r.url =
        "https://" + host + ":" + std::to_string(info().port) + "/1/statuses/public_timeline.json";
    const HttpReply reply = quillory::test::httpRequest(r, info().caFile);
    EXPECT_EQ(reply.status, 200) << host << ": " << reply.error;
  }
}

// With only the system CA bundle, the handshake must fail. Status 0 means no HTTP answer arrived,
// and the non-zero curl code gives the reason.
TEST_F(SandboxTest, CertificateIsRefusedWithoutTheSandboxCA) {
  HttpRequest r;
  r.url = url("/1/statuses/public_timeline.json");
  const HttpReply reply = quillory::test::httpRequest(r, "/etc/ssl/certs/ca-certificates.crt");
  EXPECT_EQ(reply.status, 0);
  EXPECT_NE(reply.curlCode, 0);
}

// ------------------------------------------------------------------ sign-in

TEST_F(SandboxTest, ThreeLeggedSignInByPlainRequests) {
  // Leg 1: temporary credentials, with the callback signed in.
  const HttpReply rt =
      get("/oauth/request_token", {signer().header("GET", url("/oauth/request_token"), {}, {},
                                                   {{"oauth_callback", kCallback}})});
  ASSERT_EQ(rt.status, 200) << rt.body;
  const auto answer = sandbox::parseForm(rt.body);
  // The answer must hold exactly token, secret and callback confirmation, in that order. Other
  // tests rely on this when they take the first two pairs by position.
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0].first, "oauth_token");
  EXPECT_EQ(answer[1].first, "oauth_token_secret");
  EXPECT_EQ(sandbox::findValue(answer, "oauth_callback_confirmed"), "true");
  const Credentials request{answer[0].second, answer[1].second};
  // Secrets hold characters a form-encoded answer must escape.
  EXPECT_TRUE(request.secret.ends_with("+/="));
  // The parsed secret ends with "+", "/" and "=", while the raw answer carries them
  // percent-encoded. This tests both the service's encoding and parseForm's decoding.
  EXPECT_NE(rt.body.find("%2B%2F%3D"), std::string::npos);

  // Leg 2: the sign-in page, as the sign-in window sees it.
  const std::string pagePath = "/oauth/authorize?oauth_token=" + request.token;
  const HttpReply page = get(pagePath);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.header("content-type").value_or("").find("text/html"), std::string::npos);
  SignInPage form = readSignInPage(page.body);
  // The post goes back to the address of the page itself, token query included, once "&amp;" is
  // undone.
  EXPECT_EQ(form.action, pagePath);  // the post stays on the page's own address
  EXPECT_TRUE(form.hasSubmit);
  for (const char* name : {"session[username_or_email]", "session[password]", "cancel"}) {
    EXPECT_NE(std::find(form.inputNames.begin(), form.inputNames.end(), name),
              form.inputNames.end())
        << name;
  }
  // The first form of the page is the sign-in form.
  EXPECT_LT(page.body.find("<form id=\"oauth_form\""), page.body.find("<form", 0) + 1);

  // A wrong password shows the page again, with a message and a fresh form.
  sandbox::Pairs fields = form.hidden;
  fields.emplace_back("session[username_or_email]", info().user);
  fields.emplace_back("session[password]", info().password + "x");
  const HttpReply wrong = post(form.action, formBody(fields));
  EXPECT_EQ(wrong.status, 200);
  EXPECT_NE(wrong.body.find("id=\"login_error\""), std::string::npos);
  EXPECT_NE(wrong.body.find("id=\"oauth_form\""), std::string::npos);
  // The page shown after a wrong password must not echo the password back.
  EXPECT_EQ(wrong.body.find(info().password), std::string::npos);

  // The right one (user name in other letter case) goes back to the callback.
  form = readSignInPage(wrong.body);
  fields = form.hidden;
  std::string upper = info().user;
  // The name is upper-cased byte by byte. The cast to unsigned char keeps toupper defined for
  // bytes above 0x7F.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  fields.emplace_back("session[username_or_email]", upper);
  fields.emplace_back("session[password]", info().password);
  const HttpReply ok = post(form.action, formBody(fields));
  ASSERT_EQ(ok.status, 302) << ok.body;
  const std::string location = ok.header("location").value_or("");
  // rfind from position 0 tests for a prefix. The callback's own query must stay in front, and the
  // service's parameters must follow after "&".
  EXPECT_EQ(location.rfind("https://app.example/callback?from=sandbox&", 0), 0u) << location;
  EXPECT_EQ(queryValue(location, "oauth_token"), request.token);
  const std::string verifier = queryValue(location, "oauth_verifier");
  EXPECT_FALSE(verifier.empty());

  // Leg 3: the token credentials, with the verifier.
  const HttpReply wrongVerifier =
      get("/oauth/access_token", {signer().header("GET", url("/oauth/access_token"), {}, request,
                                                  {{"oauth_verifier", verifier + "0"}})});
  // Appending a digit gives a verifier that differs from the issued one, so the exchange must be
  // refused.
  EXPECT_EQ(wrongVerifier.status, 401);
  const HttpReply at =
      get("/oauth/access_token", {signer().header("GET", url("/oauth/access_token"), {}, request,
                                                  {{"oauth_verifier", verifier}})});
  ASSERT_EQ(at.status, 200) << at.body;
  const auto access = sandbox::parseForm(at.body);
  // The four fields are token, secret, and the signed-in account's id and screen name.
  ASSERT_EQ(access.size(), 4u);
  EXPECT_EQ(access[0].first, "oauth_token");
  EXPECT_EQ(access[1].first, "oauth_token_secret");
  EXPECT_EQ(sandbox::findValue(access, "user_id"), std::to_string(info().userId));
  EXPECT_EQ(sandbox::findValue(access, "screen_name"), info().user);

  // The request token was good for one exchange only.
  const HttpReply again =
      get("/oauth/access_token", {signer().header("GET", url("/oauth/access_token"), {}, request,
                                                  {{"oauth_verifier", verifier}})});
  // The request token was already exchanged, so the same signed request is refused the second
  // time.
  EXPECT_EQ(again.status, 401);

  // The access token signs reads.
  const Credentials token{access[0].second, access[1].second};
  EXPECT_EQ(signedGet("/1/statuses/home_timeline.json", token).status, 200);
}

// Cancelling posts the hidden fields and "cancel" without any credentials. The redirect names the
// refused request token in "denied", and that token is then refused at the access-token step.
TEST_F(SandboxTest, CancelledSignInIsRefusedAtTheAccessToken) {
  const HttpReply rt =
      get("/oauth/request_token", {signer().header("GET", url("/oauth/request_token"), {}, {},
                                                   {{"oauth_callback", kCallback}})});
  const auto answer = sandbox::parseForm(rt.body);
  const Credentials request{answer.at(0).second, answer.at(1).second};
  const HttpReply page = get("/oauth/authorize?oauth_token=" + request.token);
  const SignInPage form = readSignInPage(page.body);
  sandbox::Pairs fields = form.hidden;
  fields.emplace_back("cancel", "Cancel");
  const HttpReply denied = post(form.action, formBody(fields));
  ASSERT_EQ(denied.status, 302);
  EXPECT_EQ(queryValue(denied.header("location").value_or(""), "denied"), request.token);
  const HttpReply at =
      get("/oauth/access_token", {signer().header("GET", url("/oauth/access_token"), {}, request)});
  EXPECT_EQ(at.status, 401);
}

// Under the default flow, a request-token request without a callback is refused, and the error
// text names the missing parameter. The legacy setting on the admin handle lets both the callback
// and the verifier be left out.
TEST_F(SandboxTest, SignInWithoutCallbackOrVerifierOnlyInTheOlderFlow) {
  // By default (OAuth 1.0a) both are required.
  const HttpReply strict =
      get("/oauth/request_token", {signer().header("GET", url("/oauth/request_token"), {}, {})});
  EXPECT_EQ(strict.status, 401);
  EXPECT_NE(strict.body.find("oauth_callback"), std::string::npos);

  admin_->setLegacyOAuth(true);
  const HttpReply rt =
      get("/oauth/request_token", {signer().header("GET", url("/oauth/request_token"), {}, {})});
  ASSERT_EQ(rt.status, 200) << rt.body;
  const auto answer = sandbox::parseForm(rt.body);
  EXPECT_EQ(sandbox::findValue(answer, "oauth_callback_confirmed"), "false");
  const Credentials request{answer.at(0).second, answer.at(1).second};
  // The older flow names the callback on the page's address, unencoded.
  const std::string pagePath =
      "/oauth/authorize?oauth_token=" + request.token + "&oauth_callback=https://app.example/done";
  const SignInPage form = readSignInPage(get(pagePath).body);
  sandbox::Pairs fields = form.hidden;
  fields.emplace_back("session[username_or_email]", info().user2);
  fields.emplace_back("session[password]", info().password2);
  const HttpReply ok = post(form.action, formBody(fields));
  ASSERT_EQ(ok.status, 302) << ok.body;
  EXPECT_EQ(ok.header("location").value_or("").rfind("https://app.example/done?oauth_token=", 0),
            0u);
  // This access-token request carries no verifier at all, which only the legacy flow accepts. The
  // returned screen name proves that the second account signed in.
  const HttpReply at =
      get("/oauth/access_token", {signer().header("GET", url("/oauth/access_token"), {}, request)});
  ASSERT_EQ(at.status, 200) << at.body;
  EXPECT_EQ(sandbox::findValue(sandbox::parseForm(at.body), "screen_name"), info().user2);
}

// With the callback "oob", a successful post answers 200 with the PIN on the page, and that PIN
// serves as the verifier.
TEST_F(SandboxTest, OutOfBandSignInShowsAPin) {
  const HttpReply rt = get(
      "/oauth/request_token",
      {signer().header("GET", url("/oauth/request_token"), {}, {}, {{"oauth_callback", "oob"}})});
  const auto answer = sandbox::parseForm(rt.body);
  const Credentials request{answer.at(0).second, answer.at(1).second};
  const SignInPage form = readSignInPage(get("/oauth/authorize?oauth_token=" + request.token).body);
  sandbox::Pairs fields = form.hidden;
  fields.emplace_back("session[username_or_email]", info().user);
  fields.emplace_back("session[password]", info().password);
  const HttpReply page = post(form.action, formBody(fields));
  ASSERT_EQ(page.status, 200);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page.body, m, std::regex(R"re(id="oauth_pin">(\d+)<)re")));
  const HttpReply at =
      get("/oauth/access_token", {signer().header("GET", url("/oauth/access_token"), {}, request,
                                                  {{"oauth_verifier", m[1].str()}})});
  EXPECT_EQ(at.status, 200) << at.body;
}

// The browser helper of the client tests plays this page too: a callback, a PIN, a "Cancel".
TEST_F(SandboxTest, TheBrowserHelperPlaysTheSignInPage) {
  // Each case names the callback, whether to press Cancel, and a fragment the final address must
  // contain. An empty fragment means a PIN must have been read from the page instead.
  struct Case {
    std::string callback;
    bool cancel;
    const char* expected;  // in the address the browser is sent to; empty: a PIN on the page
  };
  const std::vector<Case> cases = {
      {kCallback, false, "oauth_verifier="}, {"oob", false, ""}, {kCallback, true, "denied="}};
  for (const auto& c : cases) {
    const HttpReply rt =
        get("/oauth/request_token", {signer().header("GET", url("/oauth/request_token"), {}, {},
                                                     {{"oauth_callback", c.callback}})});
    const std::string token = sandbox::parseForm(rt.body).at(0).second;
    const quillory::test::SignInOutcome outcome =
        quillory::test::SignInOnSandboxPages(info(), url("/oauth/authorize?oauth_token=" + token),
                                             info().user, info().password, c.cancel);
    // Dereferencing looks at the first character, so an empty C string selects the PIN branch.
    if (*c.expected == '\0') {
      EXPECT_FALSE(outcome.code.empty()) << c.callback;
    } else {
      EXPECT_NE(outcome.location.find(c.expected), std::string::npos) << outcome.location;
    }
  }
  // An unknown request token must make the helper throw.
  EXPECT_THROW(quillory::test::SignInOnSandboxPages(info(), url("/oauth/authorize?oauth_token=x"),
                                                    info().user, info().password),
               std::runtime_error);
}

// ------------------------------------------------------------------ signatures

TEST_F(SandboxTest, BadSignaturesAreRefusedWith401AndAJsonError) {
  // Each case posts once to the update resource with one thing wrong in the signature or the body.
  // Each must fail with 401 and a JSON "error" string, and the reply must not echo the consumer
  // secret. Afterwards the account's timeline must show neither text.
  const Credentials token = signIn(info().user, info().password);
  const std::string path = "/1/statuses/update.json";
  const sandbox::Pairs form = {{"status", "must not be posted"}};

  struct Case {
    const char* name;
    std::string header;
    std::string body;
  };
  // Each wrong signer is a copy of the good one with one field changed: an extra character on a
  // secret or key, or a timestamp an hour away in either direction.
  Signer wrongSecret = signer();
  wrongSecret.consumerSecret += "x";
  Signer wrongKey = signer();
  wrongKey.consumerKey += "x";
  Signer stale = signer();
  stale.timestamp = std::time(nullptr) - 3600;
  Signer future = signer();
  future.timestamp = std::time(nullptr) + 3600;
  const std::vector<Case> cases = {
      {"no header", "", formBody(form)},
      {"wrong consumer secret", wrongSecret.header("POST", url(path), form, token), formBody(form)},
      {"unknown consumer key", wrongKey.header("POST", url(path), form, token), formBody(form)},
      {"wrong token secret",
       signer().header("POST", url(path), form, {token.token, token.secret + "x"}), formBody(form)},
      {"unknown token", signer().header("POST", url(path), form, {"123-abc", token.secret}),
       formBody(form)},
      {"no token", signer().header("POST", url(path), form, {}), formBody(form)},
      {"body changed after signing", signer().header("POST", url(path), form, token),
       formBody({{"status", "changed"}})},
      {"timestamp an hour old", stale.header("POST", url(path), form, token), formBody(form)},
      {"timestamp an hour ahead", future.header("POST", url(path), form, token), formBody(form)},
      {"not OAuth", "Authorization: Basic ZGVtbzpkZW1v", formBody(form)},
      {"signed for another address",
       signer().header("POST", url("/1/statuses/update.xml"), form, token), formBody(form)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> headers;
    // The "no header" case has an empty string, which is skipped so that no empty header line is
    // sent.
    if (!c.header.empty()) headers.push_back(c.header);
    const HttpReply reply = post(path, c.body, headers);
    EXPECT_EQ(reply.status, 401) << c.name;
    simdjson::dom::parser parser;
    std::string_view error;
    EXPECT_EQ(parse(parser, reply.body)["error"].get_string().get(error), simdjson::SUCCESS)
        << c.name;
    EXPECT_EQ(reply.body.find(info().consumerSecret), std::string::npos);
  }
  // Nothing of it was posted.
  const HttpReply mine = get("/1/statuses/user_timeline.json?screen_name=" + info().user);
  EXPECT_EQ(mine.body.find("must not be posted"), std::string::npos);
  EXPECT_EQ(mine.body.find("changed"), std::string::npos);
}

// Signs requests with the client library's own OAuth classes instead of the test signer, so the
// service and the library must agree on the base string and the encoding. The calls follow the
// transport's order: set the URL, fill from consumer and token, then sign or build the header.
TEST_F(SandboxTest, RequestsSignedByTheClientLibraryAreAccepted) {
  const Credentials access = signIn(info().user, info().password);
  const quillory::TOAuthConsumer consumer(info().consumerKey, info().consumerSecret,
                                          "https://app.example/callback");
  const quillory::TOAuthToken token(access.token, access.secret);
  const quillory::TOAuthSignatureMethod_HMAC_SHA1 hmac;

  // A signed GET with a query, in the transport's order of calls.
  const std::string path = "/1/statuses/home_timeline.json?count=5&include_entities=true";
  quillory::TOAuthRequest getRequest(url(path));
  getRequest.SetHTTPURL(url(path));
  getRequest.FromConsumerAndToken(consumer, &token, url(path));
  getRequest.Sign_Request(hmac, consumer, &token);
  // The library returns only the header value, so the header name is added here.
  const HttpReply read = get(path, {"Authorization: " + getRequest.genGetAuthHeader()});
  EXPECT_EQ(read.status, 200) << read.body;

  // A signed POST whose body needs every kind of encoding.
  const std::string text = "Signed by the library: ~*+ & = é 😀 " + sandbox::randomHex(4);
  // Parameters are raw "name=value" strings. The same list feeds both the signature and, through
  // encodeParams, the body, so the two match.
  const quillory::TOAuthStringList params = {"status=" + text, "include_entities=true"};
  const std::string postUrl = url("/1/statuses/update.json");
  quillory::TOAuthRequest postRequest(postUrl);
  postRequest.FromConsumerAndToken(consumer, &token, postUrl);
  postRequest.SetHTTPURL(postUrl);
  const std::string header = postRequest.genAuthHeader(consumer, token, &params, postUrl);
  const HttpReply posted = post("/1/statuses/update.json",
                                quillory::TOAuthRequest::encodeParams(params, "&", false, true),
                                {"Authorization: " + header});
  ASSERT_EQ(posted.status, 200) << posted.body;
  simdjson::dom::parser parser;
  // The stored text must equal the original, which shows that the service decoded what the library
  // encoded.
  EXPECT_EQ(std::string(parse(parser, posted.body)["text"].get_string().value()), text);

  // The request-token request of the older flow: an empty token, no callback.
  admin_->setLegacyOAuth(true);
  // In the legacy flow the request-token request is signed with an empty token and no callback.
  const quillory::TOAuthToken empty({}, {});
  quillory::TOAuthRequest tokenRequest(url("/oauth/request_token"));
  tokenRequest.SetHTTPURL(url("/oauth/request_token"));
  tokenRequest.FromConsumerAndToken(consumer, &empty, url("/oauth/request_token"));
  tokenRequest.Sign_Request(hmac, consumer, &empty);
  const HttpReply requestToken =
      get("/oauth/request_token", {"Authorization: " + tokenRequest.genGetAuthHeader()});
  EXPECT_EQ(requestToken.status, 200) << requestToken.body;
}

// A header sent a second time, unchanged, is refused with an error that mentions the nonce. In the
// fixed-nonce part, the same nonce passes once at now minus five seconds and once a second later.
// A repeat of the second pair is refused, so the nonce is recorded together with at least its
// timestamp.
TEST_F(SandboxTest, ANonceIsGoodForOneRequest) {
  const Credentials token = signIn(info().user, info().password);
  const std::string path = "/1/statuses/home_timeline.json?count=1";
  const std::string header = signer().header("GET", url(path), {}, token);
  EXPECT_EQ(get(path, {header}).status, 200);
  const HttpReply replay = get(path, {header});
  EXPECT_EQ(replay.status, 401);
  EXPECT_NE(replay.body.find("nonce"), std::string::npos);

  // The same nonce with another timestamp is a different request.
  Signer s = signer();
  s.nonce = "fixednonce";
  s.timestamp = std::time(nullptr) - 5;
  EXPECT_EQ(get(path, {s.header("GET", url(path), {}, token)}).status, 200);
  s.timestamp += 1;
  EXPECT_EQ(get(path, {s.header("GET", url(path), {}, token)}).status, 200);
  EXPECT_EQ(get(path, {s.header("GET", url(path), {}, token)}).status, 401);
}

// Each case pairs a read with the status it must give without a signature: public reads answer
// 200, and the account's own views answer 401. When signed, every read must answer 200 with a JSON
// body that is not null.
TEST_F(SandboxTest, UnsignedReadsStayOpenAndSignedOnesNeedASignature) {
  struct Case {
    std::string path;
    long unsignedStatus;
  };
  const std::string user = info().user;
  const std::vector<Case> cases = {
      {"/1/statuses/public_timeline.json", 200},
      {"/1/statuses/user_timeline.json?screen_name=" + user, 200},
      {"/1/statuses/following_timeline.json?user_id=" + std::to_string(info().userId), 200},
      {"/1/users/show.json?screen_name=" + user, 200},
      {"/1/statuses/home_timeline.json", 401},
      {"/1/statuses/friends_timeline.json", 401},
      {"/1/statuses/mentions.json", 401},
      {"/1/statuses/retweeted_by_me.json", 401},
      {"/1/statuses/retweeted_to_me.json", 401},
      {"/1/statuses/retweets_of_me.json", 401},
  };
  const Credentials token = signIn(info().user, info().password);
  for (const auto& c : cases) {
    EXPECT_EQ(get(c.path).status, c.unsignedStatus) << c.path;
    const HttpReply signedReply = signedGet(c.path, token);
    EXPECT_EQ(signedReply.status, 200) << c.path << " " << signedReply.body;
    simdjson::dom::parser parser;
    EXPECT_FALSE(parse(parser, signedReply.body).is_null()) << c.path;
  }
}

// ------------------------------------------------------------------ reads and writes

TEST_F(SandboxTest, PostedTweetShowsInLaterAnswers) {
  // Posts one status with text, coordinates, a place and entities, and checks the answer. The
  // second account then replies to it, and the test checks that both the post and the reply show
  // up in later reads.
  const Credentials token = signIn(info().user, info().password);
  // Every kind of character a client must encode: non-ASCII, "~", "*", "+", blanks, "&", "=".
  const std::string text = "Grüße ~ *stars* 1+1=2 & more 😀 " + sandbox::randomHex(4);
  const HttpReply posted = signedPost("/1/statuses/update.json",
                                      {{"status", text},
                                       {"lat", "48.2"},
                                       {"long", "16.37"},
                                       {"place_id", "9f659d51e5c5deae"},
                                       {"include_entities", "true"}},
                                      token);
  ASSERT_EQ(posted.status, 200) << posted.body;
  simdjson::dom::parser parser;
  auto tweet = parse(parser, posted.body);
  std::int64_t id = 0;
  ASSERT_EQ(tweet["id"].get_int64().get(id), simdjson::SUCCESS);
  // The id must exceed 2^53, past the range in which a double holds every integer. Clients must
  // therefore read id_str or a 64-bit integer.
  EXPECT_GT(id, (std::int64_t{1} << 53));
  EXPECT_EQ(std::string(tweet["id_str"].get_string().value()), std::to_string(id));
  EXPECT_EQ(std::string(tweet["text"].get_string().value()), text);
  EXPECT_EQ(std::string(tweet["user"]["screen_name"].get_string().value()), info().user);
  // geo lists latitude first and coordinates lists longitude first, so the first entry is 48.2 in
  // one and 16.37 in the other.
  EXPECT_DOUBLE_EQ(tweet["geo"]["coordinates"].at(0).get_double().value(), 48.2);
  EXPECT_DOUBLE_EQ(tweet["coordinates"]["coordinates"].at(0).get_double().value(), 16.37);
  EXPECT_EQ(std::string(tweet["place"]["name"].get_string().value()), "Vienna");
  EXPECT_EQ(tweet["entities"]["urls"].get_array().size(), 0u);

  // A reply to it, by the second account.
  const Credentials second = signIn(info().user2, info().password2);
  const HttpReply reply = signedPost(
      "/1/statuses/update.json",
      {{"status", "@" + info().user + " nice"}, {"in_reply_to_status_id", std::to_string(id)}},
      second);
  ASSERT_EQ(reply.status, 200) << reply.body;
  simdjson::dom::parser p2;
  auto r = parse(p2, reply.body);
  EXPECT_EQ(r["in_reply_to_status_id"].get_int64().value(), id);
  EXPECT_EQ(r["in_reply_to_user_id"].get_int64().value(), info().userId);

  // Both show up: own timeline, the follower's home timeline, the mentions.
  simdjson::dom::parser p3;
  // count=1 on the user timeline returns the newest status of the first account, which must be the
  // post.
  auto mine = parse(
      p3,
      get("/1/statuses/user_timeline.json?count=1&user_id=" + std::to_string(info().userId)).body);
  EXPECT_EQ(mine.at(0)["id"].get_int64().value(), id);
  simdjson::dom::parser p4;
  // The first account's newest mention is the reply, pointing back at the post.
  auto mentions = parse(p4, signedGet("/1/statuses/mentions.json?count=1", token).body);
  EXPECT_EQ(mentions.at(0)["in_reply_to_status_id"].get_int64().value(), id);
  simdjson::dom::parser p5;
  auto following = parse(p5, get("/1/statuses/following_timeline.json?count=5&user_id=" +
                                 std::to_string(info().user2Id))
                                 .body);
  EXPECT_EQ(following.at(0)["id"].get_int64().value(), id);

  // The same text again is a duplicate.
  EXPECT_EQ(signedPost("/1/statuses/update.json", {{"status", text}}, token).status, 403);
}

// Length is counted in UTF-16 code units. Each emoji here takes four UTF-8 bytes but only two
// units, so 70 of them make 140 units and pass, while 71 make 142 and get 403. Plain letters count
// one each, and empty or blank statuses are refused as well.
TEST_F(SandboxTest, StatusLengthCountsUtf16CodeUnits) {
  const Credentials token = signIn(info().user, info().password);
  std::string emoji70, emoji71;
  for (int i = 0; i < 70; ++i) emoji70 += "😀";  // two UTF-16 units each
  emoji71 = emoji70 + "😀";
  ASSERT_EQ(quillory::Utf16Length(emoji70), 140u);
  struct Case {
    std::string text;
    long status;
  };
  const std::vector<Case> cases = {
      {emoji70, 200}, {emoji71, 403}, {std::string(140, 'a'), 200}, {std::string(141, 'b'), 403},
      {"", 403},      {"   ", 403},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signedPost("/1/statuses/update.json", {{"status", c.text}}, token).status, c.status)
        << c.text.size() << " bytes";
  }
}

// Picks a status that neither test account wrote and that is not itself a retweet. It then
// favorites and retweets that status and unfollows and refollows its author, checking each change
// in later reads and checking that each step is refused when repeated.
TEST_F(SandboxTest, RetweetFavoriteAndFollowChangeLaterAnswers) {
  const Credentials token = signIn(info().user, info().password);
  simdjson::dom::parser parser;
  auto pub = parse(parser, get("/1/statuses/public_timeline.json?count=50").body);
  std::int64_t target = 0, authorId = 0;
  // The first match among the newest fifty is taken. A status counts as a retweet when it has a
  // retweeted_status member.
  for (auto t : pub.get_array()) {
    const std::int64_t author = t["user"]["id"].get_int64().value();
    if (author != info().userId && author != info().user2Id &&
        t["retweeted_status"].error() == simdjson::NO_SUCH_FIELD) {
      target = t["id"].get_int64().value();
      authorId = author;
      break;
    }
  }
  ASSERT_NE(target, 0);
  const std::string id = std::to_string(target);

  // Favorite: once, then refused; the tweet then reads favorited for this account only.
  const HttpReply fav = signedPost("/1/favorites/create/" + id + ".json", {}, token);
  ASSERT_EQ(fav.status, 200) << fav.body;
  EXPECT_NE(fav.body.find("\"favorited\":true"), std::string::npos);
  EXPECT_EQ(signedPost("/1/favorites/create/" + id + ".json", {}, token).status, 403);
  // The signed read shows favorited as true for this account, while the unsigned read of the same
  // status shows false. The flag therefore depends on who asks.
  EXPECT_NE(signedGet("/1/statuses/show/" + id + ".json", token).body.find("\"favorited\":true"),
            std::string::npos);
  EXPECT_NE(get("/1/statuses/show/" + id + ".json").body.find("\"favorited\":false"),
            std::string::npos);

  // Retweet: a new status wrapping the original; counted; once only.
  const HttpReply rt = signedPost("/1/statuses/retweet/" + id + ".json", {}, token);
  ASSERT_EQ(rt.status, 200) << rt.body;
  simdjson::dom::parser p2;
  auto retweet = parse(p2, rt.body);
  EXPECT_EQ(retweet["retweeted_status"]["id"].get_int64().value(), target);
  EXPECT_EQ(retweet["retweeted_status"]["retweet_count"].get_int64().value(), 1);
  EXPECT_EQ(signedPost("/1/statuses/retweet/" + id + ".json", {}, token).status, 403);
  simdjson::dom::parser p3;
  auto byMe = parse(p3, signedGet("/1/statuses/retweeted_by_me.json", token).body);
  EXPECT_EQ(byMe.at(0)["retweeted_status"]["id"].get_int64().value(), target);
  // An id that names no status gives 404, unlike a repeated retweet, which gives 403.
  EXPECT_EQ(signedPost("/1/statuses/retweet/999.json", {}, token).status, 404);

  // Unfollow the author: gone from the following timeline and the friend ids; follow again.
  const std::string following =
      "/1/statuses/following_timeline.json?count=200&user_id=" + std::to_string(info().userId);
  const std::string author = std::to_string(authorId);
  // Before unfollowing, the author's id must appear in the following timeline. Afterwards, no user
  // object there may start with that id.
  EXPECT_NE(get(following).body.find("\"id\":" + author + ","), std::string::npos);
  const HttpReply unfollow =
      signedPost("/1/friendships/destroy.json", {{"user_id", author}}, token);
  ASSERT_EQ(unfollow.status, 200) << unfollow.body;
  EXPECT_NE(unfollow.body.find("\"following\":false"), std::string::npos);
  EXPECT_EQ(get(following).body.find("\"user\":{\"id\":" + author + ","), std::string::npos);
  EXPECT_EQ(signedGet("/1/friends/ids.json", token).body.find(author), std::string::npos);
  EXPECT_EQ(signedPost("/1/friendships/destroy.json", {{"user_id", author}}, token).status, 403);
  const HttpReply follow = signedPost("/1/friendships/create.json", {{"user_id", author}}, token);
  ASSERT_EQ(follow.status, 200) << follow.body;
  EXPECT_NE(follow.body.find("\"following\":true"), std::string::npos);
  EXPECT_NE(signedGet("/1/friends/ids.json", token).body.find(author), std::string::npos);
  EXPECT_EQ(signedPost("/1/friendships/create.json", {{"user_id", author}}, token).status, 403);
  EXPECT_EQ(
      signedPost("/1/friendships/create.json", {{"screen_name", "nobody_here"}}, token).status,
      404);
}

// Updates the second account's profile and reads it back through users/show. It then replaces the
// picture and fetches it from the address the service returns. A 21-character name and a body that
// is not an image are both refused.
TEST_F(SandboxTest, ProfileUpdatesShowInUsersShow) {
  const Credentials token = signIn(info().user2, info().password2);
  // The random suffix makes the location differ from any earlier value, so reading it back proves
  // this update.
  const std::string location = "Zürich " + sandbox::randomHex(2);
  const HttpReply updated = signedPost(
      "/1/account/update_profile.json",
      {{"location", location}, {"description", "Line\nwith \"quotes\" & <tags>"}}, token);
  ASSERT_EQ(updated.status, 200) << updated.body;
  simdjson::dom::parser parser;
  auto user = parse(parser, get("/1/users/show.json?user_id=" + std::to_string(info().user2Id) +
                                "&include_entities=true")
                                .body);
  EXPECT_EQ(std::string(user["location"].get_string().value()), location);
  // The description, with its newline, quotes, ampersand and angle brackets, must survive form
  // decoding and JSON encoding unchanged.
  EXPECT_EQ(std::string(user["description"].get_string().value()),
            "Line\nwith \"quotes\" & <tags>");
  EXPECT_EQ(
      signedPost("/1/account/update_profile.json", {{"name", std::string(21, 'n')}}, token).status,
      403);

  // A new picture (Base64 in the form, as the client sends it) is served at the new address.
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/"
      "pLvAAAAAElFTkSuQmCC";
  const HttpReply pic = signedPost("/1/account/update_profile_image.json", {{"image", png}}, token);
  ASSERT_EQ(pic.status, 200) << pic.body;
  simdjson::dom::parser p2;
  // The picture address is a full URL on the service. Only its path is requested, after checking
  // that it starts with the base address.
  const std::string address(parse(p2, pic.body)["profile_image_url"].get_string().value());
  ASSERT_EQ(address.rfind(info().baseUrl, 0), 0u);
  const HttpReply image = get(address.substr(info().baseUrl.size()));
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.header("content-type"), "image/png");
  EXPECT_EQ(signedPost("/1/account/update_profile_image.json", {{"image", "not a picture"}}, token)
                .status,
            400);
}

// Makes 30 statuses for the first account, then reads its following timeline in several ways. Each
// window is checked against the ids of the full listing, which is newest first.
TEST_F(SandboxTest, TimelineParametersAreHonoured) {
  admin_->makeTweets(30, info().user);
  const std::string base =
      "/1/statuses/following_timeline.json?user_id=" + std::to_string(info().userId);
  simdjson::dom::parser parser;
  auto all = parse(parser, get(base + "&count=30").body).get_array().value();
  ASSERT_EQ(all.size(), 30u);
  std::vector<std::int64_t> ids;
  for (auto t : all) ids.push_back(t["id"].get_int64().value());
  // Checking the reversed range for ascending order means the forward listing never increases.
  EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));  // newest first

  auto idsOf = [&](const std::string& query) {
    simdjson::dom::parser p;
    std::vector<std::int64_t> out;
    for (auto t : parse(p, get(base + query).body).get_array()) {
      out.push_back(t["id"].get_int64().value());
    }
    return out;
  };
  EXPECT_EQ(idsOf("&count=5"), std::vector<std::int64_t>(ids.begin(), ids.begin() + 5));
  EXPECT_EQ(idsOf("&count=5&page=2"), std::vector<std::int64_t>(ids.begin() + 5, ids.begin() + 10));
  // since_id is exclusive, so ids[3] returns only the three newer ids, ids[0] to ids[2]. max_id is
  // inclusive, so ids[10] with count=3 returns ids[10] to ids[12].
  EXPECT_EQ(idsOf("&count=5&since_id=" + std::to_string(ids[3])),
            std::vector<std::int64_t>(ids.begin(), ids.begin() + 3));
  EXPECT_EQ(idsOf("&count=3&max_id=" + std::to_string(ids[10])),
            std::vector<std::int64_t>(ids.begin() + 10, ids.begin() + 13));
  EXPECT_EQ(idsOf("&since_id=" + std::to_string(ids[0])), std::vector<std::int64_t>{});

  simdjson::dom::parser p2;
  // trim_user removes the screen name from the user object. Without include_entities the answer
  // has no entities member, and include_entities adds it back.
  auto trimmed = parse(p2, get(base + "&count=1&trim_user=1").body).at(0);
  EXPECT_EQ(trimmed["user"]["screen_name"].error(), simdjson::NO_SUCH_FIELD);
  EXPECT_EQ(trimmed["entities"].error(), simdjson::NO_SUCH_FIELD);
  simdjson::dom::parser p3;
  auto full = parse(p3, get(base + "&count=1&include_entities=true").body).at(0);
  EXPECT_TRUE(full["user"]["screen_name"].is_string());
  EXPECT_TRUE(full["entities"]["hashtags"].is_array());
  EXPECT_EQ(get("/1/statuses/user_timeline.json?screen_name=nobody_here").status, 404);
}

// Looks up one corpus user by name and by id, then checks the rate-limit report per account. It
// also reads friend ids both as a bare array and in the cursored form.
TEST_F(SandboxTest, UsersRateLimitAndFriendIds) {
  simdjson::dom::parser parser;
  auto byName = parse(parser, get("/1/users/show.json?screen_name=ada_lovelace").body);
  const std::int64_t id = byName["id"].get_int64().value();
  simdjson::dom::parser p2;
  auto byId = parse(p2, get("/1/users/show.json?user_id=" + std::to_string(id)).body);
  EXPECT_EQ(std::string(byId["screen_name"].get_string().value()), "ada_lovelace");
  EXPECT_TRUE(byId["status"]["text"].is_string());
  EXPECT_EQ(std::string(byId["profile_background_color"].get_string().value()).size(), 6u);
  EXPECT_EQ(get("/1/users/show.json?screen_name=nobody_here").status, 404);

  // Counted per account: the first account's reads do not touch the second's allowance.
  const Credentials first = signIn(info().user, info().password);
  const Credentials second = signIn(info().user2, info().password2);
  // Reads the report for one token, checks its fixed fields and returns remaining_hits. Three
  // reads by the first account must lower that count by exactly three, so the report calls
  // themselves are not counted: 150 before gives 147 after. The second account's count must not
  // change.
  auto remaining = [&](const Credentials& token) {
    simdjson::dom::parser p;
    auto status = parse(p, signedGet("/1/account/rate_limit_status.json", token).body);
    EXPECT_TRUE(status["reset_time"].is_string());
    EXPECT_GT(status["reset_time_in_seconds"].get_int64().value(), std::time(nullptr));
    EXPECT_EQ(status["hourly_limit"].get_int64().value(), 150);
    return status["remaining_hits"].get_int64().value();
  };
  const std::int64_t before1 = remaining(first);
  const std::int64_t before2 = remaining(second);
  for (int i = 0; i < 3; ++i) signedGet("/1/statuses/home_timeline.json?count=1", first);
  EXPECT_EQ(remaining(first), before1 - 3);
  EXPECT_EQ(remaining(second), before2);

  simdjson::dom::parser p3;
  auto bare = parse(p3, get("/1/friends/ids.json?screen_name=" + info().user).body);
  ASSERT_TRUE(bare.is_array());
  EXPECT_GT(bare.get_array().size(), 0u);
  for (auto v : bare.get_array()) EXPECT_LT(v.get_int64().value(), std::int64_t{1} << 31);
  simdjson::dom::parser p4;
  // With cursor=-1 the answer becomes an object with an ids array, and next_cursor_str "0" means
  // there is no further page.
  auto cursored =
      parse(p4, get("/1/friends/ids.json?cursor=-1&user_id=" + std::to_string(info().userId)).body);
  EXPECT_TRUE(cursored["ids"].is_array());
  EXPECT_EQ(std::string(cursored["next_cursor_str"].get_string().value()), "0");
}

// With the hourly limit lowered to 3, the remaining count in the header goes 2, 1, 0, and the
// fourth read is refused with 400. The report still answers afterwards, showing 0 of 3.
TEST_F(SandboxTest, ASpentAllowanceIsRefusedUntilTheHourIsOver) {
  admin_->setHourlyLimit(3);
  const Credentials token = signIn(info().user, info().password);
  for (int i = 0; i < 3; ++i) {
    const HttpReply ok = signedGet("/1/statuses/home_timeline.json?count=1", token);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("x-ratelimit-remaining"), std::to_string(2 - i));
  }
  const HttpReply refused = signedGet("/1/statuses/home_timeline.json?count=1", token);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("Rate limit exceeded"), std::string::npos);
  simdjson::dom::parser parser;
  auto status = parse(parser, signedGet("/1/account/rate_limit_status.json", token).body);
  EXPECT_EQ(status["remaining_hits"].get_int64().value(), 0);
  EXPECT_EQ(status["hourly_limit"].get_int64().value(), 3);
  // Writes are not counted.
  EXPECT_EQ(
      signedPost("/1/statuses/update.json", {{"status", "still " + sandbox::randomHex(3)}}, token)
          .status,
      200);
}

// ------------------------------------------------------------------ pictures

TEST_F(SandboxTest, AuthorPicturesArePngAndJpegSomeThroughARedirect) {
  // Fetches the pictures of four corpus users, following at most one redirect each. Across them
  // the test must have seen a PNG, a JPEG and at least one redirect.
  simdjson::dom::parser parser;
  bool sawPng = false, sawJpeg = false, sawRedirect = false;
  // The parser is reused in each round. The address is copied into a string before the next parse
  // replaces the data it pointed into.
  for (const char* name : {"ada_lovelace", "jose_garcia", "yuki_tanaka", "zoe_mueller"}) {
    auto user = parse(parser, get(std::string("/1/users/show.json?screen_name=") + name).body);
    std::string address(user["profile_image_url"].get_string().value());
    std::string path = address.substr(info().baseUrl.size());
    HttpReply reply = get(path);
    if (reply.status == 302) {
      sawRedirect = true;
      const std::string location = reply.header("location").value_or("");
      ASSERT_EQ(location.rfind(info().baseUrl, 0), 0u);
      reply = get(location.substr(info().baseUrl.size()));
    }
    ASSERT_EQ(reply.status, 200) << name;
    // Each check compares the first bytes of the body with the start of a PNG or a JPEG file.
    if (reply.body.rfind("\x89PNG", 0) == 0) sawPng = true;
    if (reply.body.rfind("\xFF\xD8\xFF", 0) == 0) sawJpeg = true;
  }
  EXPECT_TRUE(sawPng);
  EXPECT_TRUE(sawJpeg);
  EXPECT_TRUE(sawRedirect);
}

// ------------------------------------------------------------------ faults

TEST_F(SandboxTest, InjectedStatusHitsTheNextRequestsOnly) {
  // For each status, a fault with count=2 is injected. Exactly the next two requests get that
  // status, and the third answers 200 again. A 304 must come with an empty body, and every other
  // status with a JSON error.
  ScopedFaults faults(*admin_);
  const std::string path = "/1/statuses/public_timeline.json";
  for (int status : {304, 400, 401, 403, 404, 420, 500, 502, 503}) {
    faults.inject("kind=status&count=2&status=" + std::to_string(status));
    for (int i = 0; i < 2; ++i) {
      const HttpReply reply = get(path);
      EXPECT_EQ(reply.status, status);
      if (status == 304) {
        EXPECT_TRUE(reply.body.empty());
      } else {
        simdjson::dom::parser parser;
        EXPECT_TRUE(parse(parser, reply.body)["error"].is_string()) << status;
      }
    }
    EXPECT_EQ(get(path).status, 200) << "after " << status;
  }
}

// A fault tied to a path and given no count applies to every request for that path, and only to
// it, until clearFaults. The posts it refused must not have been stored.
TEST_F(SandboxTest, InjectedStatusForAPathLastsUntilCleared) {
  ScopedFaults faults(*admin_);
  const Credentials token = signIn(info().user, info().password);
  faults.inject("kind=status&status=503&path=/1/statuses/update.json");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(
        signedPost("/1/statuses/update.json", {{"status", "held back " + std::to_string(i)}}, token)
            .status,
        503);
  }
  EXPECT_EQ(get("/1/statuses/public_timeline.json").status, 200);  // other paths untouched
  admin_->clearFaults();
  EXPECT_EQ(
      signedPost("/1/statuses/update.json", {{"status", "through " + sandbox::randomHex(3)}}, token)
          .status,
      200);
  // The refused posts changed nothing.
  EXPECT_EQ(get("/1/statuses/user_timeline.json?screen_name=" + info().user).body.find("held back"),
            std::string::npos);
}

// Each fault kind is used up by a single request: an HTML body under status 200, a body cut short,
// a dropped or reset connection with no status at all, and a large valid answer. A final plain
// request answers normally.
TEST_F(SandboxTest, BrokenAnswersFailTheWayTheyShould) {
  ScopedFaults faults(*admin_);
  const std::string path = "/1/statuses/public_timeline.json?count=50";
  simdjson::dom::parser parser;

  faults.inject("kind=notjson");
  HttpReply reply = get(path);
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.header("content-type").value_or("").find("text/html"), std::string::npos);
  simdjson::dom::element ignored;
  EXPECT_NE(parser.parse(reply.body).get(ignored), simdjson::SUCCESS);

  faults.inject("kind=truncate");
  reply = get(path);
  // Headers arrived before the body was cut, so the status is 200 even though curl reports the
  // transfer as incomplete.
  EXPECT_EQ(reply.curlCode, 18) << reply.error;  // CURLE_PARTIAL_FILE
  EXPECT_EQ(reply.status, 200);

  faults.inject("kind=drop");
  reply = get(path);
  EXPECT_EQ(reply.status, 0);
  EXPECT_NE(reply.curlCode, 0);

  faults.inject("kind=reset");
  reply = get(path);
  EXPECT_EQ(reply.status, 0);
  EXPECT_NE(reply.curlCode, 0);

  faults.inject("kind=large&bytes=3000000");
  reply = get(path);
  EXPECT_EQ(reply.status, 200);
  // The oversized answer must still be valid JSON with more than a thousand elements.
  EXPECT_GE(reply.body.size(), 3000000u);
  simdjson::dom::parser big;
  EXPECT_GT(parse(big, reply.body).get_array().size(), 1000u);

  // Each fault was used up; the service answers normally again.
  EXPECT_EQ(get(path).status, 200);
}

// The body of a gzip stream, or nothing when it is not one.
std::string Gunzip(const std::string& AStream) {
  z_stream z{};
  // Adding 16 to the window bits tells zlib to expect a gzip wrapper.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AStream.data()));
  z.avail_in = static_cast<uInt>(AStream.size());
  std::string out;
  int rc = Z_OK;
  // Inflates in 64 KiB chunks and appends whatever each call produced, for as long as inflate
  // returns Z_OK. Z_STREAM_END marks a complete stream. Any other code, such as one caused by
  // truncated or corrupt input, makes the function return an empty string.
  while (rc == Z_OK) {
    char buffer[1 << 16];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

// The bomb must be a gzip stream under 64 KiB that inflates to exactly 8 MiB of spaces (8 << 20 is
// 8388608). The trickle sends padding at 100 bytes per second for 1000 ms, so exactly 100 spaces
// come first. A JSON parser skips that leading whitespace, so the body still parses as an array.
TEST_F(SandboxTest, TrickleAndBombAreMadeWhileSent) {
  ScopedFaults faults(*admin_);
  const std::string path = "/1/statuses/public_timeline.json";

  // A valid gzip stream about a thousand times smaller than what it inflates to.
  faults.inject("kind=bomb&bytes=8388608");
  const HttpReply bomb = get(path);
  EXPECT_EQ(bomb.status, 200);
  EXPECT_EQ(bomb.header("content-encoding").value_or(""), "gzip");
  EXPECT_LT(bomb.body.size(), 64u * 1024);
  const std::string inflated = Gunzip(bomb.body);
  EXPECT_EQ(inflated.size(), 8u << 20);
  EXPECT_EQ(inflated.find_first_not_of(' '), std::string::npos);

  // Padding at the given rate for the given time, then the real answer.
  faults.inject("kind=trickle&rate=100&trickle_ms=1000");
  const HttpReply slow = get(path);
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body.find_first_not_of(' '), 100u);
  simdjson::dom::parser parser;
  EXPECT_TRUE(parse(parser, slow.body).is_array());
}

// A delay holds the whole answer for at least the given time. Under a stall, a client with a
// one-second low-speed limit gives up long before the thirty-second pause ends. A client without
// that limit gets the full body after the shorter pause.
TEST_F(SandboxTest, DelayAndStallHoldTheAnswer) {
  ScopedFaults faults(*admin_);
  const std::string path = "/1/statuses/public_timeline.json";

  faults.inject("kind=delay&delay_ms=1500");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get(path).status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

  // A client that gives up on a silent connection gets half the body, then its own timeout.
  faults.inject("kind=stall&stall_ms=30000");
  HttpRequest r;
  r.url = url(path);
  // The 25-second bound below shows that this client-side limit, not the end of the stall, ended
  // the request.
  r.lowSpeedSeconds = 1;
  start = std::chrono::steady_clock::now();
  const HttpReply stalled = quillory::test::httpRequest(r, info().caFile);
  EXPECT_EQ(stalled.curlCode, 28) << stalled.error;  // CURLE_OPERATION_TIMEDOUT
  EXPECT_EQ(stalled.status, 200);
  EXPECT_FALSE(stalled.body.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));

  // A patient one gets the whole body after the pause.
  faults.inject("kind=stall&stall_ms=1200");
  const HttpReply patient = get(path);
  EXPECT_EQ(patient.status, 200);
  simdjson::dom::parser parser;
  EXPECT_TRUE(parse(parser, patient.body).is_array());
}

// Posting a fault with no admin token, a wrong bearer token or a made-up header is refused with
// 403. The next normal read still answers 200, so no fault was set. The admin handle throws both
// for status 418 and for an unknown kind.
TEST_F(SandboxTest, FaultsFromTheAdminResourceOnly) {
  HttpRequest r;
  r.method = "POST";
  r.url = url("/admin/faults");
  r.body = "kind=status&status=500";
  for (const std::vector<std::string>& headers :
       {std::vector<std::string>{},
        {"Authorization: Bearer " + info().adminToken + "x"},
        {"X-Admin-Token: wrong"}}) {
    r.headers = headers;
    EXPECT_EQ(quillory::test::httpRequest(r, info().caFile).status, 403);
  }
  EXPECT_EQ(get("/1/statuses/public_timeline.json").status, 200);
  EXPECT_THROW(admin_->injectFault("kind=status&status=418"), std::runtime_error);
  EXPECT_THROW(admin_->injectFault("kind=earthquake"), std::runtime_error);
}

// ------------------------------------------------------------------ activity

TEST_F(SandboxTest, ActivityAddsTweetsToTheFollowingTimeline) {
  // Reads the second account's following timeline before and after five generated statuses, and
  // checks that each one comes from a followed account and has the fields a client shows. It then
  // makes one status with a chosen author and text, and finally turns on the generator and waits
  // for a status to arrive.
  const std::string base = "/1/statuses/following_timeline.json?include_entities=true&user_id=" +
                           std::to_string(info().user2Id);
  simdjson::dom::parser parser;
  // The newest id before anything is generated marks where the fresh statuses begin.
  const std::int64_t newest = parse(parser, get(base + "&count=1").body).at(0)["id"].get_int64();

  ASSERT_EQ(admin_->makeTweets(5, info().user2), 5);
  simdjson::dom::parser p2;
  // since_id is exclusive, so exactly the five new statuses come back.
  auto fresh = parse(p2, get(base + "&since_id=" + std::to_string(newest)).body).get_array();
  ASSERT_EQ(fresh.size(), 5u);
  const Credentials token = signIn(info().user2, info().password2);
  simdjson::dom::parser p3;
  auto friends = parse(p3, signedGet("/1/friends/ids.json", token).body).get_array();
  for (auto t : fresh) {
    const std::int64_t author = t["user"]["id"].get_int64();
    bool followed = false;
    // An author counts as followed when its id appears anywhere among the account's friend ids.
    for (auto f : friends) followed = followed || f.get_int64().value() == author;
    EXPECT_TRUE(followed) << author;
    EXPECT_GT(t["id"].get_int64().value(), std::int64_t{1} << 53);
    EXPECT_LE(quillory::Utf16Length(std::string(t["text"].get_string().value())), 140u);
    EXPECT_GT(t["user"]["followers_count"].get_int64().value(), 0);
    EXPECT_TRUE(t["user"]["location"].is_string());
    EXPECT_TRUE(t["entities"]["user_mentions"].is_array());
  }

  // A chosen author and text, as a benchmark needs them the same each run.
  const std::string text = "今日は café 🐈";
  // makeTweetBy returns how many statuses it made. The new status must be the newest on the
  // timeline, with exactly the given author and text.
  ASSERT_EQ(admin_->makeTweetBy(info().user2, "yuki_tanaka", text), 1);
  simdjson::dom::parser p4;
  const auto chosen = parse(p4, get(base + "&count=1").body).at(0);
  EXPECT_EQ(std::string(chosen["user"]["screen_name"].get_string().value()), "yuki_tanaka");
  EXPECT_EQ(std::string(chosen["text"].get_string().value()), text);
  // Neither an account nor a stranger can be made to write, nor a text over 140 characters.
  EXPECT_THROW(admin_->makeTweetBy(info().user2, info().user, "x"), std::runtime_error);
  EXPECT_THROW(admin_->makeTweetBy(info().user2, "nobody_here", "x"), std::runtime_error);
  EXPECT_THROW(admin_->makeTweetBy(info().user2, "yuki_tanaka", std::string(141, 'x')),
               std::runtime_error);

  // At a rate, tweets arrive by themselves.
  admin_->setTweetsPerMinute(600);
  // At 600 per minute, one status is due about every 100 ms. The loop polls every 100 ms for up to
  // 20 seconds and stops at the first non-empty answer, and the rate is set back to 0 before the
  // check.
  const std::int64_t since = fresh.at(0)["id"].get_int64();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::size_t arrived = 0;
  while (arrived == 0 && std::chrono::steady_clock::now() < deadline) {
    simdjson::dom::parser p;
    arrived = parse(p, get(base + "&since_id=" + std::to_string(since)).body).get_array().size();
    if (arrived == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  admin_->setTweetsPerMinute(0);
  EXPECT_GT(arrived, 0u);
}

// After generating statuses, the newest 200 on the public timeline must include, taken together,
// at least one link, hashtag, mention, non-ASCII text and emoji.
TEST_F(SandboxTest, CorpusCoversWhatAClientMustRender) {
  ASSERT_GT(admin_->makeTweets(200), 0);
  // This read without entities is only required to be non-empty; the checks below use a second
  // read that includes entities.
  const std::string body = get("/1/statuses/public_timeline.json?count=200").body;
  simdjson::dom::parser parser;
  bool link = false, tag = false, mention = false, nonAscii = false, emoji = false;
  for (auto t :
       parse(parser, get("/1/statuses/public_timeline.json?count=200&include_entities=1").body)
           .get_array()) {
    const std::string text(t["text"].get_string().value());
    link = link || t["entities"]["urls"].get_array().size() > 0;
    tag = tag || t["entities"]["hashtags"].get_array().size() > 0;
    mention = mention || t["entities"]["user_mentions"].get_array().size() > 0;
    // Any byte at or above 0x80 belongs to a multi-byte UTF-8 sequence, so one such byte marks the
    // text as non-ASCII.
    nonAscii = nonAscii || std::any_of(text.begin(), text.end(), [](char c) {
                 return static_cast<unsigned char>(c) >= 0x80;
               });
    // F0 9F begins every four-byte UTF-8 sequence for code points U+1F000 to U+1FFFF, the range
    // where most emoji lie.
    emoji = emoji || text.find("\xF0\x9F") != std::string::npos;
  }
  EXPECT_TRUE(link && tag && mention && nonAscii && emoji);
  EXPECT_FALSE(body.empty());
}

}  // namespace
