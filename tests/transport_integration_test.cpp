// The transport against real servers on loopback: the sandbox over TLS with its own CA, a small
// echo server that shows what went on the wire, and a real proxy (tinyproxy) with basic
// authentication.
#include <httplib.h>
#include <simdjson.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "Twitter_HTTPAnswer.h"
#include "Twitter_Log.h"
#include "Twitter_OAuth.h"
#include "Twitter_StringComposer.h"
#include "scoped_env.h"
#include "tinyproxy.h"
#include "transport_support.h"

namespace quillory {
namespace {

using namespace quillory::test;
using test::FreePort;
using test::TTinyproxy;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Plays the user in the browser: fetches the authorization page, submits its sign-in form with
// the pre-filled user name and password and follows nothing: the service's redirect to the
// callback carries the verifier.
class TScriptedBrowser : public TTwitterLoginPresenter {
 public:
  TTwitterLoginResult ShowLoginPage(const TTwitterLoginPage& APage) override {
    ++Shown;
    LastPage = APage;
    if (!Authorize) return {};
    test::HttpRequest get;
    get.url = APage.URL;
    const test::HttpReply page = test::httpRequest(get, Sandbox().caFile);
    if (page.status != 200) throw std::runtime_error("no sign-in page");
    std::smatch csrf;
    std::regex_search(page.body, csrf,
                      std::regex(R"re(name="authenticity_token" value="([^"]*)")re"));
    std::smatch token;
    std::regex_search(page.body, token, std::regex(R"re(name="oauth_token" value="([^"]*)")re"));
    test::HttpRequest post;
    post.method = "POST";
    post.url = APage.URL;
    post.headers = {"Content-Type: application/x-www-form-urlencoded"};
    post.body = "authenticity_token=" + FormEncode(csrf[1].str()) +
                "&oauth_token=" + FormEncode(token[1].str()) +
                "&session%5Busername_or_email%5D=" + FormEncode(APage.Username) +
                "&session%5Bpassword%5D=" + FormEncode(APage.Password);
    const test::HttpReply answer = test::httpRequest(post, Sandbox().caFile);
    if (answer.status != 302) throw std::runtime_error("sign-in not accepted");
    return {false, OAuthVerifierFromURL(answer.header("location").value_or(""))};
  }

  bool Authorize = true;
  int Shown = 0;
  TTwitterLoginPage LastPage;
};

class TSandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseSandbox(FHTTP);
    FHTTP.SetLoginPresenter(&FBrowser);
  }
  void TearDown() override { Admin().clearFaults(); }

  void SignIn() {
    std::string username = Sandbox().user;
    ASSERT_TRUE(FHTTP.Login(username, Sandbox().password, &FTokens.Store(), false, FProxy));
  }

  TTwitterApplicationDetails FDetails = SandboxApplication();
  TTwitterProxyDetails FProxy;
  TScriptedBrowser FBrowser;
  TTemporaryStore FTokens;
  TTwitterHTTP FHTTP{FDetails};
};

TEST_F(TSandboxTest, SignInStoresTheTokenAndTheNextSignInUsesIt) {
  const test::SandboxInfo& sandbox = Sandbox();
  std::string username = sandbox.user;
  ASSERT_TRUE(FHTTP.Login(username, sandbox.password, &FTokens.Store(), false, FProxy));
  EXPECT_EQ(FBrowser.Shown, 1);
  EXPECT_EQ(username, sandbox.user);
  EXPECT_EQ(FHTTP.UserToken().Username, sandbox.user);
  EXPECT_GT(FHTTP.UserToken().UserID, 0);
  EXPECT_EQ(FHTTP.HTTP().ResponseCode(), 200);

  // The page gets the request token and the callback as they are, and no secret.
  const std::string prefix = "https://" + sandbox.apiHost + "/oauth/authorize?oauth_token=";
  const std::string& url = FBrowser.LastPage.URL;
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const std::string suffix = std::string("&oauth_callback=") + kCallbackURL;
  ASSERT_GT(url.size(), prefix.size() + suffix.size());
  EXPECT_EQ(url.substr(url.size() - suffix.size()), suffix);
  EXPECT_EQ(url.find("secret"), std::string::npos);
  EXPECT_EQ(FBrowser.LastPage.Username, sandbox.user);

  const TTwitterUserToken stored = FTokens.Stored(sandbox.user);
  EXPECT_EQ(stored.Token, FHTTP.UserToken().Token);
  EXPECT_EQ(stored.TokenSecret, FHTTP.UserToken().TokenSecret);

  // A second transport signs in from the store alone and its token works.
  TScriptedBrowser unused;
  TTwitterHTTP again(FDetails);
  UseSandbox(again);
  again.SetLoginPresenter(&unused);
  std::string name = sandbox.user;
  ASSERT_TRUE(again.Login(name, "", &FTokens.Store(), false, FProxy));
  EXPECT_EQ(unused.Shown, 0);
  EXPECT_EQ(again.HTTP().ResponseCode(), -1);
  EXPECT_NO_THROW(again.Get(Rest("statuses/home_timeline.json"), true, FProxy));
}

TEST_F(TSandboxTest, ClosingTheWindowEndsInTheServicesRefusal) {
  FBrowser.Authorize = false;
  // Without a user name the sign-in goes straight to the browser.
  for (const std::string& name : {Sandbox().user, std::string()}) {
    std::string username = name;
    try {
      FHTTP.Login(username, Sandbox().password, &FTokens.Store(), false, FProxy);
      ADD_FAILURE() << "the sign-in succeeded";
    } catch (const ETwitterHTTPProtocolException& e) {
      EXPECT_EQ(e.ErrorCode(), 401);
      EXPECT_STREQ(e.what(), "Unauthorized");
    }
    EXPECT_EQ(username, name);
    EXPECT_TRUE(FTokens.Stored(Sandbox().user).Token.empty());
    EXPECT_EQ(FHTTP.HTTP().URL(), "https://" + Sandbox().apiHost + "/oauth/access_token");
    // The transport still holds the request token.
    EXPECT_FALSE(FHTTP.UserToken().Token.empty());
    FHTTP.Logout();
  }
  EXPECT_EQ(FBrowser.Shown, 2);
}

TEST_F(TSandboxTest, PostWithRequestTokenButNoUserNameSendsNothing) {
  FBrowser.Authorize = false;
  std::string username;
  EXPECT_THROW(FHTTP.Login(username, "", &FTokens.Store(), false, FProxy),
               ETwitterHTTPProtocolException);
  ASSERT_FALSE(FHTTP.UserToken().Token.empty());
  ASSERT_FALSE(FHTTP.UserToken().TokenSecret.empty());
  TTwitterParamFactory params;
  params.Add("status", "never sent");
  EXPECT_EQ(FHTTP.Post(Rest("statuses/update.json"), params, FProxy), "");
  EXPECT_EQ(FHTTP.HTTP().URL(), "https://" + Sandbox().apiHost + "/oauth/access_token");
}

TEST_F(TSandboxTest, SignedAndUnsignedGets) {
  SignIn();
  const std::string home = Rest("statuses/home_timeline.json?count=5");
  EXPECT_EQ(FHTTP.Get(home, true, FProxy).front(), '[');
  EXPECT_EQ(FHTTP.Get(home, false, FProxy, true).front(), '[');
  EXPECT_EQ(FHTTP.Get(Rest("statuses/public_timeline.json"), false, FProxy).front(), '[');
  EXPECT_THROW(FHTTP.Get(home, false, FProxy), ETwitterHTTPProtocolException);
  EXPECT_EQ(FHTTP.HTTP().ResponseCode(), 401);
}

TEST_F(TSandboxTest, PostIsSignedOverTheBodyItSends) {
  SignIn();
  const std::string status = "Grüße ~ *stars* + a=b & €, " + std::to_string(::getpid());
  TTwitterParamFactory params;
  params.Add("status", status);
  params.Add("trim_user", "true");
  const std::string body = FHTTP.Post(Rest("statuses/update.json"), params, FProxy);
  EXPECT_EQ(FHTTP.HTTP().ResponseCode(), 200);
  simdjson::dom::parser parser;
  const simdjson::dom::element tweet = parser.parse(body);
  EXPECT_EQ(std::string_view(tweet["text"]), status);
}

TEST_F(TSandboxTest, ErrorStatusesRaiseWithTheStatusText) {
  struct Case {
    int Code;
    const char* Text;  // nullptr: whatever the server sends
  };
  const Case cases[] = {{400, "Bad Request"}, {401, "Unauthorized"},
                        {403, "Forbidden"},   {404, "Not Found"},
                        {420, nullptr},       {500, "Internal Server Error"},
                        {502, "Bad Gateway"}, {503, "Service Unavailable"}};
  const std::string url = Rest("statuses/public_timeline.json");
  for (const Case& c : cases) {
    Admin().injectFault("kind=status&status=" + std::to_string(c.Code));
    try {
      FHTTP.Get(url, false, FProxy);
      ADD_FAILURE() << c.Code << " did not raise";
    } catch (const ETwitterHTTPProtocolException& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
      EXPECT_EQ(e.what(), FHTTP.HTTP().ResponseText());
      if (c.Text) {
        EXPECT_STREQ(e.what(), c.Text);
      }
      EXPECT_STRNE(e.what(), "");
    }
    EXPECT_EQ(FHTTP.HTTP().ResponseCode(), c.Code);
  }
  // Not modified is an answer, not a failure.
  Admin().injectFault("kind=status&status=304");
  EXPECT_EQ(FHTTP.Get(url, false, FProxy), "");
  EXPECT_EQ(FHTTP.HTTP().ResponseCode(), 304);
  EXPECT_EQ(FHTTP.HTTP().ResponseText(), "Not Modified");
}

TEST_F(TSandboxTest, NoStatusLineGivesMinusOne) {
  const std::string url = Rest("statuses/public_timeline.json");
  for (const char* kind : {"drop", "reset"}) {
    Admin().injectFault(std::string("kind=") + kind);
    EXPECT_THROW(FHTTP.Get(url, false, FProxy), ETwitterHTTPConnectionException) << kind;
    EXPECT_EQ(FHTTP.HTTP().ResponseCode(), -1) << kind;
  }
  // A refused connection never reaches a status line either.
  const std::string refused = "https://127.0.0.1:" + std::to_string(FreePort()) + "/";
  try {
    FHTTP.Get(refused, false, FProxy);
    ADD_FAILURE() << "no exception";
  } catch (const ETwitterHTTPConnectionException& e) {
    EXPECT_NE(std::string(e.what()).find("onnect"), std::string::npos) << e.what();
  }
  EXPECT_EQ(FHTTP.HTTP().ResponseCode(), -1);
}

TEST_F(TSandboxTest, StalledBodyIsAborted) {
  TTwitterHTTPSettings settings = FHTTP.Settings();
  settings.LowSpeedTime = 1;
  FHTTP.SetSettings(settings);
  // The stall outlasts the test's own time-out: only the abort can end the request.
  Admin().injectFault("kind=stall&stall_ms=600000");
  EXPECT_THROW(FHTTP.Get(Rest("statuses/public_timeline.json"), false, FProxy),
               ETwitterHTTPConnectionException);
  EXPECT_EQ(FHTTP.HTTP().ResponseCode(), 200);
}

TEST_F(TSandboxTest, UntrustedCertificateIsRefused) {
  // The system's store does not know the sandbox's authority.
  FHTTP.SetSettings(TTwitterHTTPSettings());
  try {
    FHTTP.Get(Rest("statuses/public_timeline.json"), false, FProxy);
    ADD_FAILURE() << "an unverified peer was accepted";
  } catch (const ETwitterHTTPConnectionException& e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
  EXPECT_EQ(FHTTP.HTTP().ResponseCode(), -1);
}

TEST_F(TSandboxTest, ProxyWithBasicAuthentication) {
  TTinyproxy proxy("quill", "proxy-pass");
  struct Case {
    const char* Password;
    bool Basic;
    bool Passes;
  };
  const Case cases[] = {{"proxy-pass", true, true},
                        {"proxy-pass", false, true},  // answers the proxy's challenge
                        {"wrong", true, false}};
  const std::string url = Rest("statuses/public_timeline.json");
  // The configured proxy is used even for hosts the environment exempts.
  quillory::test::ScopedEnv environment({{"NO_PROXY", "*"}, {"no_proxy", "*"}});
  for (const Case& c : cases) {
    TTwitterProxyDetails details;
    details.SetServer("127.0.0.1");
    details.SetPort(proxy.Port());
    details.SetUsername("quill");
    details.SetPassword(c.Password);
    details.SetBasicAuthentication(c.Basic);
    if (c.Passes) {
      EXPECT_EQ(FHTTP.Get(url, false, details).front(), '[');
      EXPECT_EQ(FHTTP.HTTP().ResponseCode(), 200);
    } else {
      EXPECT_THROW(FHTTP.Get(url, false, details), ETwitterHTTPConnectionException);
    }
  }
  EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(Sandbox().port)),
            std::string::npos);
}

// A plain-HTTP server that reports what it received.
class TEchoServer {
 public:
  TEchoServer() {
    FServer.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(Describe(req), "text/plain");
    });
    FServer.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(Describe(req) + "body=" + req.body + "\n", "text/plain");
    });
    // A server that echoes what it was sent in its refusal.
    FServer.Get("/refuse", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 401;
      res.set_content("Refused: " + req.get_header_value("Authorization"), "text/plain");
    });
    FServer.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(FPort) + "/echo", 302);
    });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!FServer.is_running() && Clock::now() < deadline) std::this_thread::yield();
  }
  ~TEchoServer() {
    FServer.stop();
    FThread.join();
  }
  std::string URL(const std::string& APath) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + APath;
  }

 private:
  static std::string Describe(const httplib::Request& req) {
    std::ostringstream out;
    out << "authorization-count=" << req.get_header_value_count("Authorization") << "\n"
        << "user-agent=" << req.get_header_value("User-Agent") << "\n"
        << "accept=" << req.get_header_value("Accept") << "\n"
        << "content-type=" << req.get_header_value("Content-Type") << "\n";
    if (req.has_header("Authorization")) {
      out << "authorization=" << req.get_header_value("Authorization") << "\n";
    }
    return out.str();
  }

  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
};

TEST(TransportOnTheWire, RequestSettingsAndAuthorizationHeaders) {
  TEchoServer echo;
  TTemporaryStore tokens;
  tokens.Store().StoreToken({"tok", "sec", "alice", 0});
  TTwitterApplicationDetails details;
  details.SetApiKey("key");
  details.SetApiSecret("secret");
  details.SetCallbackURL(kCallbackURL);
  TTwitterHTTP http(details);
  TTwitterProxyDetails proxy;
  std::string username = "alice";
  ASSERT_TRUE(http.Login(username, "", &tokens.Store(), false, proxy));

  struct Case {
    bool RequiresAuth;
    bool BetterWithAuth;
    int Count;
  };
  for (const Case c : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 1}}) {
    const std::string seen = http.Get(echo.URL("/echo"), c.RequiresAuth, proxy, c.BetterWithAuth);
    EXPECT_NE(seen.find("authorization-count=" + std::to_string(c.Count) + "\n"), std::string::npos)
        << seen;
    EXPECT_NE(seen.find("user-agent=Mozilla/3.0 (compatible; TTwitter)\n"), std::string::npos);
    EXPECT_NE(seen.find("accept=text/html, */*\n"), std::string::npos);
    EXPECT_NE(seen.find("content-type=application/x-www-form-urlencoded\n"), std::string::npos);
    if (c.Count) {
      EXPECT_NE(seen.find("authorization=OAuth oauth_consumer_key=\"key\","), std::string::npos);
      EXPECT_NE(seen.find("oauth_token=\"tok\""), std::string::npos);
    }
  }

  TTwitterParamFactory params;
  params.Add("status", "a b~*é");
  params.Add("other", "x=y");
  const std::string seen = http.Post(echo.URL("/echo"), params, proxy);
  EXPECT_NE(seen.find("authorization-count=1\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("body=other=x%3Dy&status=a+b%7E*%C3%A9\n"), std::string::npos) << seen;
}

// A refusal that echoes the request's header: its words, and the log, keep nothing of it.
TEST(TransportOnTheWire, ARefusalThatEchoesTheCredentialsLogsNoneOfThem) {
  TEchoServer echo;
  TTemporaryStore tokens;
  const TTwitterUserToken token{"token-4f1c9e", "token-secret-77ab2d", "alice", 0};
  tokens.Store().StoreToken(token);
  TTwitterApplicationDetails details;
  details.SetApiKey("consumer-key");
  details.SetApiSecret("consumer-secret-90e1");
  details.SetCallbackURL(kCallbackURL);
  TTwitterHTTP http(details);
  std::string username = "alice";
  ASSERT_TRUE(http.Login(username, "", &tokens.Store(), false, TTwitterProxyDetails()));
  std::string log;
  SetLogSink([&](TLogLevel, std::string_view AArea, std::string_view AMessage) {
    log += std::string(AArea) + ": " + std::string(AMessage) + "\n";
  });
  std::string words;
  try {
    http.Get(echo.URL("/refuse?oauth_token=" + token.Token), true, TTwitterProxyDetails());
    ADD_FAILURE() << "the refusal did not raise";
  } catch (const ETwitterHTTPProtocolException& e) {
    ASSERT_NE(e.Answer(), nullptr);
    EXPECT_EQ(e.Answer()->Outcome, TTwitterOutcome::Unauthorized);
    words = e.Answer()->Words + "\n" + FailureMessage(e);
  }
  SetLogSink(nullptr);
  EXPECT_NE(log.find("http: GET " + echo.URL("/refuse") + ": 401 unauthorized: Refused:"),
            std::string::npos)
      << log;
  for (const std::string& secret : {token.Token, token.TokenSecret, details.ApiSecret(),
                                    std::string("oauth_signature"), std::string("Authorization")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
    EXPECT_EQ(words.find(secret), std::string::npos) << secret << " in " << words;
  }
}

TEST(TransportOnTheWire, RedirectsAreNotFollowed) {
  TEchoServer echo;
  TTwitterApplicationDetails details;
  TTwitterHTTP http(details);
  try {
    http.Get(echo.URL("/moved"), false, TTwitterProxyDetails());
    ADD_FAILURE() << "a redirect was followed or accepted";
  } catch (const ETwitterHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode(), 302);
    EXPECT_STREQ(e.what(), "Found");
  }
  EXPECT_EQ(http.HTTP().ResponseCode(), 302);
}

}  // namespace
}  // namespace quillory
