// The transport's rules that need no server: the sign-in's checks and its stored-token path, the
// POST guard, sign-out, the addresses in failure messages, and the console
// presenter.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "Twitter_ConsoleLogin.h"
#include "Twitter_HTTP.h"
#include "Twitter_StringComposer.h"
#include "Twitter_TokenStore.h"
#include "Twitter_Transfer.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;

// A presenter that must never be reached.
class TNoPresenter : public TTwitterLoginPresenter {
 public:
  TTwitterLoginResult ShowLoginPage(const TTwitterLoginPage&) override {
    ADD_FAILURE() << "the authorization page was shown";
    return {};
  }
};

class TTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDirectory = fs::temp_directory_path() /
                 ("quillory-transport-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDirectory);
    fs::create_directories(FDirectory);
    platform::DataProtectionOptions protection;
    protection.source = platform::KeySource::KeyFile;
    protection.keyDirectory = FDirectory / "keys";
    FStore = std::make_unique<TTwitterTokenRegistry>(FDirectory / "registry.db", protection);

    FDetails.SetApiKey("key");
    FDetails.SetApiSecret("secret");
    FDetails.SetCallbackURL("http://localhost/callback");
    // Port 9 of an address that is never used: any request would fail loudly.
    FHTTP.SetApiHost("127.0.0.1:9");
    FHTTP.SetLoginPresenter(&FNoPresenter);
  }
  void TearDown() override { fs::remove_all(FDirectory); }

  void StoreToken(const std::string& AUsername) {
    FStore->StoreToken(TTwitterUserToken{"stored-token", "stored-secret", AUsername, 0});
  }

  fs::path FDirectory;
  std::unique_ptr<TTwitterTokenRegistry> FStore;
  TTwitterApplicationDetails FDetails;
  TTwitterProxyDetails FProxy;
  TNoPresenter FNoPresenter;
  TTwitterHTTP FHTTP{FDetails};
};

TEST_F(TTransportTest, NoRequestBeforeTheFirstOne) {
  EXPECT_EQ(FHTTP.HTTP().ResponseCode(), -1);
  EXPECT_TRUE(FHTTP.UserToken().Token.empty());
}

TEST_F(TTransportTest, SignInRefusesMissingApplicationDetailsInOrder) {
  struct Case {
    std::function<void(TTwitterApplicationDetails&)> Clear;
    const char* Message;
  };
  const Case cases[] = {
      {[](auto& d) { d.SetApiKey(""), d.SetApiSecret(""); }, "Missing the API Key value."},
      {[](auto& d) { d.SetApiSecret(""), d.SetCallbackURL(""); }, "Missing the API Secret value."},
      {[](auto& d) { d.SetApplicationName(""), d.SetCallbackURL(""); },
       "Missing the Application Name value."},
      {[](auto& d) { d.SetCallbackURL(""); }, "Missing the Callback URL value."},
  };
  StoreToken("alice");
  for (const Case& c : cases) {
    TTwitterApplicationDetails details = FDetails;
    c.Clear(details);
    TTwitterHTTP http(details);
    std::string username = "alice";
    // Even a stored token does not get past a missing detail.
    try {
      http.Login(username, "", FStore.get(), false, FProxy);
      ADD_FAILURE() << "no exception for " << c.Message;
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
    EXPECT_EQ(http.HTTP().ResponseCode(), -1);
  }
}

TEST_F(TTransportTest, StoredTokenSignsInWithoutAnyRequest) {
  StoreToken("alice");
  for (const bool xauth : {false, true}) {
    std::string username = "alice";
    EXPECT_TRUE(FHTTP.Login(username, "pw", FStore.get(), xauth, FProxy));
    EXPECT_EQ(username, "alice");
    EXPECT_EQ(FHTTP.UserToken().Token, "stored-token");
    EXPECT_EQ(FHTTP.UserToken().TokenSecret, "stored-secret");
    EXPECT_EQ(FHTTP.UserToken().Username, "alice");
    EXPECT_EQ(FHTTP.HTTP().ResponseCode(), -1);
  }
}

TEST_F(TTransportTest, XAuthWithoutStoredTokenIsRefusedBeforeAnyRequest) {
  std::string username = "bob";
  try {
    FHTTP.Login(username, "pw", FStore.get(), true, FProxy);
    ADD_FAILURE() << "no exception";
  } catch (const ETwitterXAuthNotAvailableException& e) {
    EXPECT_STREQ(e.what(),
                 "XAuth has not yet been implemented, please use regular OAuth for the "
                 "time-being! Sorry!");
  }
  EXPECT_EQ(FHTTP.HTTP().ResponseCode(), -1);
  EXPECT_EQ(username, "bob");
}

TEST_F(TTransportTest, BrowserSignInNeedsAPresenter) {
  FHTTP.SetLoginPresenter(nullptr);
  std::string username = "bob";
  EXPECT_THROW(FHTTP.Login(username, "", FStore.get(), false, FProxy), ETwitterException);
  EXPECT_EQ(FHTTP.HTTP().ResponseCode(), -1);
}

TEST_F(TTransportTest, PostWithoutCompleteTokenSendsNothing) {
  TTwitterParamFactory params;
  params.Add("status", "hello");
  const std::string url = "https://127.0.0.1:9/1/statuses/update.json";
  EXPECT_EQ(FHTTP.Post(url, params, FProxy), "");
  StoreToken("alice");
  std::string username = "alice";
  ASSERT_TRUE(FHTTP.Login(username, "", FStore.get(), false, FProxy));
  FHTTP.Logout();
  EXPECT_EQ(FHTTP.Post(url, params, FProxy), "");
  EXPECT_EQ(FHTTP.HTTP().ResponseCode(), -1);
  EXPECT_TRUE(FHTTP.HTTP().URL().empty());
}

TEST_F(TTransportTest, LogoutForgetsTheTokenButNotTheStore) {
  StoreToken("alice");
  std::string username = "alice";
  ASSERT_TRUE(FHTTP.Login(username, "", FStore.get(), false, FProxy));
  FHTTP.Logout();
  EXPECT_TRUE(FHTTP.UserToken().Token.empty());
  EXPECT_TRUE(FHTTP.UserToken().TokenSecret.empty());
  EXPECT_TRUE(FHTTP.UserToken().Username.empty());
  EXPECT_EQ(FHTTP.UserToken().UserID, 0);
  TTwitterUserToken stored{"", "", "alice", 0};
  FStore->GetToken(stored);
  EXPECT_EQ(stored.Token, "stored-token");
}

TEST(HTTPRequest, HeaderLinesCannotCarryLineBreaks) {
  TTwitterHTTPRequest request("http://127.0.0.1:9/", TTwitterProxyDetails(),
                              TTwitterHTTPSettings());
  EXPECT_THROW(request.AddHeader("Authorization: x\r\nX-Other: y"), std::invalid_argument);
  EXPECT_NO_THROW(request.AddHeader("Authorization: x"));
}

TEST(TransferMessages, AddressesLoseWhatMayHoldSecrets) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com/1/x.json?oauth_token=t&s=1", "https://api.example.com/1/x.json"},
      {"https://user:pass@host:8443/p#frag", "https://host:8443/p"},
      {"http://user@host?q", "http://host"},
      {"https://host/a@b?x", "https://host/a@b"},  // an "@" in the path is not user information
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(AddressForMessage(url), shown) << url;
  EXPECT_EQ(DurationText(60000), "60 s");
  EXPECT_EQ(DurationText(2500), "2500 ms");
  EXPECT_EQ(SizeText(16u << 20), "16 MiB");
  EXPECT_EQ(SizeText(300 * 1024), "300 KiB");
  EXPECT_EQ(SizeText(1000), "1000 bytes");
}

TEST(LoginPresenter, VerifierFromTheCallbackAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://localhost/callback?oauth_token=abc&oauth_verifier=1234567", "1234567"},
      {"http://localhost/callback?oauth_verifier=a%2Bb%20c#frag", "a+b c"},
      {"http://localhost/callback?denied=abc", ""},
      {"http://localhost/callback", ""},
      {"http://localhost/callback?OAUTH_VERIFIER=1", ""},
  };
  for (const auto& [url, verifier] : cases) EXPECT_EQ(OAuthVerifierFromURL(url), verifier) << url;
}

TEST(ConsoleLogin, PrintsTheAddressAndReadsTheAnswer) {
  struct Case {
    const char* Input;
    bool Cancelled;
    const char* Verifier;
  };
  const Case cases[] = {
      {"http://localhost/callback?oauth_token=t&oauth_verifier=987\n", false, "987"},
      {"  4242  \n", false, "4242"},
      {"http://localhost/callback?denied=t\n", false, ""},
      {"\n", true, ""},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.Input);
    std::ostringstream out;
    TTwitterConsoleLogin console(in, out);
    const TTwitterLoginResult result = console.ShowLoginPage(
        {"https://host/oauth/authorize?oauth_token=t", "http://localhost/callback", "u", "pw", ""});
    EXPECT_EQ(out.str(), "Authorize at: https://host/oauth/authorize?oauth_token=t\n");
    EXPECT_EQ(result.Cancelled, c.Cancelled) << c.Input;
    EXPECT_EQ(result.Verifier, c.Verifier) << c.Input;
  }
}

}  // namespace
}  // namespace quillory
