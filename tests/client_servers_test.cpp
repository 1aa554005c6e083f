// The client component against the sandbox playing each kind of server: the deployment's own
// service (the design's layout), a StatusNet-style server and Friendica. Each is found by asking
// it, signed in at through its own pages (OAuth 1.0a with the anonymous consumer and an
// access-token answer without the name; OAuth 2 with the application registered first), and
// then polled, posted to, replied to, favourited, repeated and unfollowed; the refusals each
// server has are reported, and a stored account signs in again without a page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_Deployment.h"
#include "Twitter_HTTP.h"
#include "Twitter_TokenStore.h"
#include "client_browser.h"
#include "server_browser.h"
#include "store_test_support.h"

namespace quillory {
namespace {

using test::SandboxAdmin;
using test::SandboxInfo;
using test::TAnswer;
using test::TServerBrowser;
using L = TTwitterServerLayout;

struct TReport {
  std::int32_t Code;
  std::string Message;
  bool operator==(const TReport&) const = default;
};

std::ostream& operator<<(std::ostream& AOut, const TReport& AReport) {
  return AOut << AReport.Code << " " << AReport.Message;
}

struct TLayoutCase {
  const char* Name;
  L Layout;
  // The longest post the server takes.
  int TextLimit;
  // The status of the refusal of a favourite given twice, of the same text posted twice (0: the
  // server takes it again).
  int FavoriteAgain;
  int DuplicatePost;
};

std::string PrintCase(const ::testing::TestParamInfo<TLayoutCase>& AInfo) {
  return AInfo.param.Name;
}

void PrintTo(const TLayoutCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ClientServersTest : public ::testing::TestWithParam<TLayoutCase> {
 protected:
  static void SetUpTestSuite() {
    FOwn = std::make_unique<SandboxInfo>(test::loadSandbox());
    for (const char* layout : {"statusnet", "friendica"}) {
      FLayouts[layout] = std::make_unique<SandboxInfo>(test::loadSandboxLayout(layout));
    }
  }
  static void TearDownTestSuite() {
    FOwn.reset();
    FLayouts.clear();
  }

  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("QUILLORY_KEY_SOURCE");
    FInfo = Layout() == L::Design ? *FOwn : *FLayouts.at(GetParam().Name);
    FAdmin = std::make_unique<SandboxAdmin>(FInfo);
    FAdmin->reset();
    // Each sandbox has its own authority; the deployment trusts them all.
    FCAFile = FDir.path() / "ca.pem";
    std::ofstream ca(FCAFile);
    ca << std::ifstream(FOwn->caFile).rdbuf() << '\n';
    for (const auto& [name, info] : FLayouts) ca << std::ifstream(info->caFile).rdbuf() << '\n';
    FStore = MakeStore();
  }

  L Layout() const { return GetParam().Layout; }

  std::unique_ptr<TTwitterTokenRegistry> MakeStore() const {
    platform::DataProtectionOptions protection;
    protection.source = platform::KeySource::KeyFile;
    protection.keyDirectory = FDir.path() / "keys";
    auto store = std::make_unique<TTwitterTokenRegistry>(FDir.path() / "registry.db", protection);
    store->SetPath("Software\\TTwitter\\Quillory");
    return store;
  }

  // A client of the deployment whose own service is the design's sandbox.
  std::unique_ptr<TTwitter> Client(TTwitterTokenManager& AStore,
                                   std::vector<TTwitterServerSettings> AServers = {}) {
    auto twitter = std::make_unique<TTwitter>();
    TTwitterDeployment deployment = test::DeploymentOf(*FOwn);
    deployment.CAFile = FCAFile.string();
    deployment.Servers = std::move(AServers);
    ApplyDeployment(deployment, *twitter);
    twitter->SetTokenStore(&AStore);
    twitter->OnError = [this](std::int32_t ACode, const std::string& AMessage,
                              TTwitterStatusAction) {
      Reports.push_back({ACode, AMessage});
    };
    twitter->OnException = [this](const std::string& AMessage) {
      Reports.push_back({-2, AMessage});
    };
    return twitter;
  }

  // The server's base address as a person would type it.
  std::string Address() const { return FInfo.baseUrl + "/"; }

  // Signs in FInfo.user at the layout's server through its own pages.
  std::unique_ptr<TTwitter> SignedIn(TServerBrowser& ABrowser) {
    auto twitter = Client(*FStore);
    twitter->HTTP().SetLoginPresenter(&ABrowser);
    twitter->SetAccount({"", twitter->FindServer(Address()).BaseURL()});
    EXPECT_TRUE(twitter->Login());
    twitter->HTTP().SetLoginPresenter(nullptr);
    Following(*twitter);
    return twitter;
  }

  // The followed timeline set up as the tray sets it up after a sign-in: for the account's id.
  static void Following(TTwitter& ATwitter) {
    const TTwitterUser* user = ATwitter.Users().GetUser(ATwitter.Username());
    ASSERT_TRUE(user);
    ATwitter.FollowedTimeline().SetUserID(user->ID());
  }

  std::string AccountText() const {
    return Layout() == L::Design ? FInfo.user : FInfo.user + "@" + FInfo.apiHost;
  }

  // A new status of an author the account follows, as the account sees it.
  std::int64_t TweetOfAuthor(TTwitter& ATwitter, const std::string& AText) {
    FAdmin->makeTweetBy(FInfo.user, kAuthor, AText);
    std::int64_t id = 0;
    ATwitter.OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet* ATweet) {
      if (ATweet && ATweet->Msg() == AText) id = ATweet->ID();
    };
    ATwitter.FollowedTimeline().GetTimeline();
    ATwitter.OnAsyncTimeline = nullptr;
    return id;
  }

  std::string Fresh(const std::string& AWhat) {
    static int n = 0;
    return AWhat + " " + GetParam().Name + " " + std::to_string(::getpid()) + "." +
           std::to_string(++n);
  }

  // One of the sandbox's authors, whom the account follows.
  static constexpr const char* kAuthor = "yuki_tanaka";
  static std::unique_ptr<SandboxInfo> FOwn;
  static std::map<std::string, std::unique_ptr<SandboxInfo>> FLayouts;
  SandboxInfo FInfo;
  std::unique_ptr<SandboxAdmin> FAdmin;
  test::TempDir FDir;
  std::filesystem::path FCAFile;
  std::unique_ptr<TTwitterTokenRegistry> FStore;
  std::vector<TReport> Reports;
};

std::unique_ptr<SandboxInfo> ClientServersTest::FOwn;
std::map<std::string, std::unique_ptr<SandboxInfo>> ClientServersTest::FLayouts;

TEST_P(ClientServersTest, TheLayoutIsAskedOnceAndRemembered) {
  auto twitter = Client(*FStore);
  const TTwitterServer server = twitter->FindServer(FInfo.apiHost);
  EXPECT_EQ(server.Layout(), Layout());
  EXPECT_EQ(server.TextLimit(), GetParam().TextLimit);
  EXPECT_EQ(server.BaseURL(), Address());
  EXPECT_EQ(server.OwnService(), Layout() == L::Design);
  // Our own service is known from the deployment; the others' answers are kept.
  auto store = MakeStore();
  auto again = Client(*store);
  const TTwitterServer remembered = again->FindServer(Address());
  EXPECT_EQ(again->ResponseCode(), -1);  // nothing asked
  EXPECT_EQ(remembered.Layout(), Layout());
  EXPECT_EQ(remembered.TextLimit(), GetParam().TextLimit);
}

TEST_P(ClientServersTest, SignsInAndDoesEveryAction) {
  TServerBrowser browser(FInfo, FInfo.user, FInfo.password);
  auto twitter = SignedIn(browser);
  EXPECT_EQ(browser.Shown, 1);
  EXPECT_EQ(twitter->Username(), FInfo.user);
  EXPECT_EQ(twitter->Account().Text(), AccountText());
  EXPECT_EQ(twitter->Server().Layout(), Layout());
  const std::vector<std::string> names = FStore->AccountNames();
  EXPECT_NE(std::find(names.begin(), names.end(), AccountText()), names.end());
  if (Layout() == L::Friendica) {
    // The application was registered with the deployment's callback and asked for writing.
    EXPECT_NE(browser.LastPage.URL.find("scope=read%20write"), std::string::npos);
  }

  // The poll: the timeline of the people the account follows.
  const std::string theirs = Fresh("by an author");
  const std::int64_t id = TweetOfAuthor(*twitter, theirs);
  ASSERT_GT(id, 0) << "not in the followed timeline: " << theirs;

  const std::string text = Fresh("posted");
  const auto posted = twitter->PostTweet(text);
  ASSERT_TRUE(posted) << ::testing::PrintToString(Reports);
  EXPECT_EQ(posted->Msg(), text);
  const auto reply = twitter->PostTweet(Fresh("a reply"), id);
  ASSERT_TRUE(reply) << ::testing::PrintToString(Reports);
  EXPECT_EQ(reply->ReplyTo_TweetID(), id);
  EXPECT_TRUE(twitter->AddFavorite(id)) << ::testing::PrintToString(Reports);
  EXPECT_TRUE(twitter->ReTweet(id)) << ::testing::PrintToString(Reports);
  twitter->UnFollow(kAuthor);
  twitter->Follow(kAuthor);
  EXPECT_EQ(Reports, std::vector<TReport>{});

  // The poll goes on from the newest: what came since arrives, nothing older.
  const std::string later = Fresh("later");
  FAdmin->makeTweetBy(FInfo.user, kAuthor, later);
  std::vector<std::string> seen;
  std::int64_t oldest = 0;
  twitter->OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet* ATweet) {
    if (!ATweet) return;
    seen.push_back(ATweet->Msg());
    if (oldest == 0 || ATweet->ID() < oldest) oldest = ATweet->ID();
  };
  twitter->FollowedTimeline().SetSinceID(id);
  twitter->FollowedTimeline().GetTimeline();
  EXPECT_GT(oldest, id);  // a repeat of it may come again, as a status of its own
  EXPECT_EQ(std::count(seen.begin(), seen.end(), later), 1) << seen.size();
}

TEST_P(ClientServersTest, AStoredAccountSignsInAgainWithoutAPage) {
  {
    TServerBrowser browser(FInfo, FInfo.user, FInfo.password);
    SignedIn(browser);
  }
  auto store = MakeStore();
  auto twitter = Client(*store);
  twitter->SetUsername(AccountText());
  ASSERT_TRUE(twitter->Login());  // no presenter: a page would fail
  EXPECT_EQ(twitter->Username(), FInfo.user);
  Following(*twitter);
  const std::string theirs = Fresh("after a restart");
  EXPECT_GT(TweetOfAuthor(*twitter, theirs), 0);
  EXPECT_EQ(Reports, std::vector<TReport>{});
}

TEST_P(ClientServersTest, RefusalsAreReportedInThePlainWordsOfTheServer) {
  TServerBrowser browser(FInfo, FInfo.user, FInfo.password);
  auto twitter = SignedIn(browser);
  const std::int64_t id = TweetOfAuthor(*twitter, Fresh("to favourite twice"));
  ASSERT_GT(id, 0);
  ASSERT_TRUE(twitter->AddFavorite(id));
  const bool again = twitter->AddFavorite(id) != nullptr;
  EXPECT_EQ(again, GetParam().FavoriteAgain == 0) << ::testing::PrintToString(Reports);
  if (GetParam().FavoriteAgain != 0) {
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].Code, -2);
  }
  Reports.clear();

  const std::string text = Fresh("twice");
  ASSERT_TRUE(twitter->PostTweet(text));
  const bool duplicate = twitter->PostTweet(text) != nullptr;
  EXPECT_EQ(duplicate, GetParam().DuplicatePost == 0) << ::testing::PrintToString(Reports);
  Reports.clear();

  // Longer than the server takes: refused before anything is sent, naming its limit.
  const std::string tooLong(static_cast<std::size_t>(GetParam().TextLimit) + 1, 'x');
  if (GetParam().TextLimit < 10000) {
    EXPECT_FALSE(twitter->PostTweet(tooLong));
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].Message.find(std::to_string(GetParam().TextLimit)), std::string::npos)
        << Reports[0].Message;
  }
}

// Friendica answers a POST to a path it lacks with 200 and an empty page: an action whose answer
// holds no record did not happen. Our own service's such answers stay unreported, as they were.
TEST_P(ClientServersTest, AnAnswerWithoutItsRecordIsAFailure) {
  TServerBrowser browser(FInfo, FInfo.user, FInfo.password);
  auto twitter = SignedIn(browser);
  const std::int64_t id = TweetOfAuthor(*twitter, Fresh("to favourite"));
  ASSERT_GT(id, 0);
  const std::string api = Layout() == L::Design ? "/1/" : "/api/";
  {
    test::ScopedFaults faults(*FAdmin);
    faults.inject("kind=notjson&path=" + api + "favorites/");
    faults.inject("kind=notjson&path=" + api + "friendships/");
    EXPECT_FALSE(twitter->AddFavorite(id));
    twitter->UnFollow(kAuthor);
  }
  const std::vector<TReport> reports = Reports;
  twitter->Follow(kAuthor);  // followed again for the other cases, whatever the server did
  Reports = reports;
  if (Layout() == L::Design) {
    EXPECT_EQ(Reports, std::vector<TReport>{});
  } else {
    const std::string message =
        "The server's answer holds no record: the request did not take "
        "effect.";
    EXPECT_EQ(Reports, (std::vector<TReport>{{200, message}, {200, message}}));
  }
}

TEST_P(ClientServersTest, ACancelEndsTheSignInWithNothingStored) {
  TServerBrowser browser(FInfo, FInfo.user, FInfo.password, TAnswer::Cancel);
  auto twitter = Client(*FStore);
  twitter->HTTP().SetLoginPresenter(&browser);
  twitter->SetAccount({"", twitter->FindServer(Address()).BaseURL()});
  try {
    twitter->Login();
    ADD_FAILURE() << "signed in after a Cancel";
  } catch (const ETwitterSignInRefused& e) {
    EXPECT_EQ(Layout(), L::StatusNet) << e.what();
    EXPECT_NE(std::string(e.what()).find(Address()), std::string::npos) << e.what();
  } catch (const std::exception& e) {
    EXPECT_NE(Layout(), L::StatusNet) << e.what();
  }
  EXPECT_FALSE(twitter->LoggedIn());
  const std::vector<std::string> names = FStore->AccountNames();
  EXPECT_EQ(std::find(names.begin(), names.end(), AccountText()), names.end());
}

// A bearer token goes to its own server only: asking another server for its layout shows it
// nothing.
TEST_P(ClientServersTest, ABearerTokenStaysWithItsServer) {
  if (Layout() != L::Friendica) GTEST_SKIP() << "only OAuth 2 sends a bearer token";
  TServerBrowser browser(FInfo, FInfo.user, FInfo.password);
  auto twitter = SignedIn(browser);
  const SandboxInfo& other = *FLayouts.at("statusnet");
  SandboxAdmin(other).reset();
  auto store = MakeStore();  // nothing remembered: the other server is asked
  twitter->SetTokenStore(store.get());
  EXPECT_EQ(twitter->FindServer(other.baseUrl).Layout(), L::StatusNet);
  const std::string state = SandboxAdmin(other).state();
  EXPECT_NE(state.find("\"callers\":[{"), std::string::npos) << state;  // the probe arrived
  EXPECT_EQ(state.find("Bearer"), std::string::npos) << state;
  twitter->SetTokenStore(FStore.get());
}

INSTANTIATE_TEST_SUITE_P(Layouts, ClientServersTest,
                         ::testing::Values(TLayoutCase{"design", L::Design, 140, 403, 403},
                                           TLayoutCase{"statusnet", L::StatusNet, 1000, 403, 400},
                                           TLayoutCase{"friendica", L::Friendica, 200000, 0, 0}),
                         PrintCase);

// An account stored before servers were part of accounts (its key holds "Token", the sealed
// "TokenSecret" and "Active", nothing else) is our own service's: it signs in without a page and
// polls, and its key stays as it was.
TEST(ClientServersOldRegistry, AnAccountStoredBeforeStillPolls) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("QUILLORY_KEY_SOURCE");
  const SandboxInfo own = test::loadSandbox();
  test::TempDir dir;
  platform::DataProtectionOptions protection;
  protection.source = platform::KeySource::KeyFile;
  protection.keyDirectory = dir.path() / "keys";
  const std::string accounts = "Software\\TTwitter\\Quillory";

  // A token of the service's, as an earlier run got it.
  TTwitterUserToken token;
  {
    TTwitterTokenRegistry signIn(dir.path() / "sign-in.db", protection);
    TTwitter twitter;
    ApplyDeployment(test::DeploymentOf(own), twitter);
    test::TTestBrowser browser(own, own.user, own.password);
    twitter.HTTP().SetLoginPresenter(&browser);
    twitter.SetTokenStore(&signIn);
    ASSERT_TRUE(twitter.Login());
    token = twitter.HTTP().UserToken();
  }
  const std::filesystem::path db = dir.path() / "registry.db";
  {
    platform::DataProtection sealing(protection);
    platform::Registry registry(db);
    registry.writeValues(
        hkCurrentUser, accounts + "\\" + token.Username,
        {{"Token", platform::RegistryValue::fromString(token.Token)},
         {"TokenSecret",
          platform::RegistryValue::fromBinary(sealing.protect(
              std::vector<std::uint8_t>(token.TokenSecret.begin(), token.TokenSecret.end())))},
         {"Active", platform::RegistryValue::fromInteger(1)}});
  }

  TTwitterTokenRegistry store(db, protection);
  store.SetPath(accounts);
  TTwitter twitter;
  ApplyDeployment(test::DeploymentOf(own), twitter);
  twitter.SetTokenStore(&store);
  ASSERT_EQ(store.AccountNames(), std::vector<std::string>{own.user});
  ASSERT_EQ(store.ReadActive(own.user), 1);
  twitter.SetUsername(store.AccountNames().front());
  ASSERT_TRUE(twitter.Login());  // no presenter: a page would fail
  EXPECT_EQ(twitter.Account(), (TTwitterAccount{own.user, ""}));
  const TTwitterUser* user = twitter.Users().GetUser(twitter.Username());
  ASSERT_TRUE(user);
  twitter.FollowedTimeline().SetUserID(user->ID());
  const std::string text = "still polled " + std::to_string(::getpid());
  SandboxAdmin(own).makeTweetBy(own.user, "yuki_tanaka", text);
  bool seen = false;
  twitter.OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet* ATweet) {
    seen = seen || (ATweet && ATweet->Msg() == text);
  };
  twitter.FollowedTimeline().GetTimeline();
  EXPECT_TRUE(seen);
  platform::Registry registry(db);
  EXPECT_EQ(registry.openKeyReadOnly(hkCurrentUser, accounts + "\\" + own.user)->valueNames(),
            (std::vector<std::string>{"Active", "Token", "TokenSecret"}));
}

// The deployment may name its own service by address alone: that server is asked for its layout
// once, signs with the deployment's key, and its accounts are named by their screen names.
TEST(ClientServersOwnByAddress, TheOwnServiceMayBeAnyServer) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("QUILLORY_KEY_SOURCE");
  const SandboxInfo statusnet = test::loadSandboxLayout("statusnet");
  test::TempDir dir;
  platform::DataProtectionOptions protection;
  protection.source = platform::KeySource::KeyFile;
  protection.keyDirectory = dir.path() / "keys";
  TTwitterTokenRegistry store(dir.path() / "registry.db", protection);
  TTwitterDeployment deployment = test::DeploymentOf(statusnet);
  deployment.ApiHost.clear();
  deployment.Server = NormalizeServerAddress(statusnet.baseUrl);
  TTwitter twitter;
  ApplyDeployment(deployment, twitter);
  twitter.SetTokenStore(&store);
  EXPECT_EQ(twitter.Server().Layout(), L::StatusNet);  // asked now
  EXPECT_EQ(twitter.Server().TextLimit(), 1000);
  EXPECT_TRUE(twitter.Server().OwnService());
  TServerBrowser browser(statusnet, statusnet.user, statusnet.password);
  twitter.HTTP().SetLoginPresenter(&browser);
  ASSERT_TRUE(twitter.Login());
  EXPECT_EQ(twitter.Account(), (TTwitterAccount{statusnet.user, ""}));
  EXPECT_EQ(store.AccountNames(), std::vector<std::string>{statusnet.user});
  EXPECT_NE(browser.LastPage.URL.find(deployment.Server + "api/oauth/authorize"), std::string::npos)
      << browser.LastPage.URL;
}

// Not one layout's: an address that answers as no server this program speaks to.
TEST(ClientServersProbe, AServerOfNoKnownLayoutIsNamedWithWhatWasTried) {
  const SandboxInfo own = test::loadSandbox();
  TTwitter twitter;
  TTwitterDeployment deployment = test::DeploymentOf(own);
  ApplyDeployment(deployment, twitter);
  const std::string address = own.baseUrl + "/elsewhere/";
  try {
    twitter.FindServer(address);
    ADD_FAILURE() << "a layout was found";
  } catch (const ETwitterServerException& e) {
    const std::string message = e.what();
    for (const std::string tried :
         {"api/v1/instance", "api/statusnet/version.json", "1/account/rate_limit_status.json"}) {
      EXPECT_NE(message.find(address + tried), std::string::npos) << message;
    }
    EXPECT_NE(message.find("Layout"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace quillory
