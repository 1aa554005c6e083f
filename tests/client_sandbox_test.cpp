// The client component end to end against the sandbox service over real TLS: sign-in, every
// read and write operation, timelines and the user cache, and the rules by which failures are
// reported (with the sandbox's fault injection, and a small local server for answers the
// sandbox never gives).
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <gtest/gtest.h>
#include <httplib.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_Deployment.h"
#include "Twitter_HTTP.h"
#include "Twitter_TokenStore.h"
#include "certificates.h"
#include "client_browser.h"
#include "sandbox_client.h"

namespace quillory {
namespace {

using test::DeploymentOf;
using test::SandboxAdmin;
using test::SandboxInfo;

// Tokens kept in memory, one per screen name.
class TMemoryTokenStore : public TTwitterTokenManager {
 public:
  // A later token for the same screen name replaces the earlier one.
  void StoreToken(const TTwitterUserToken& AUserToken) override {
    FTokens[AUserToken.Username] = AUserToken;
  }
  // Looks up by Username only. An unknown name gets an empty token and secret, and its other
  // fields are left as they were.
  void GetToken(TTwitterUserToken& AUserToken) override {
    const auto found = FTokens.find(AUserToken.Username);
    AUserToken.Token = found == FTokens.end() ? "" : found->second.Token;
    AUserToken.TokenSecret = found == FTokens.end() ? "" : found->second.TokenSecret;
  }
  // Erasing a name that is not stored does nothing.
  void KillToken(const TTwitterUserToken& AUserToken) override {
    FTokens.erase(AUserToken.Username);
  }
  bool Has(const std::string& AUsername) const { return FTokens.count(AUsername) != 0; }

 private:
  std::map<std::string, TTwitterUserToken> FTokens;
};

// Counts the requests to a path through a fault that changes nothing (no delay).
class TRequestCounter {
 public:
  // A zero-delay fault limited to kBudget hits on APath changes no answer. The sandbox lowers its
  // remaining count on each matching request, which makes it a counter.
  TRequestCounter(SandboxAdmin& AAdmin, const std::string& APath) : FAdmin(AAdmin) {
    FId = FAdmin.injectFault("kind=delay&delay_ms=0&count=" + std::to_string(kBudget) +
                             "&path=" + APath);
  }
  // Parses the admin state and finds this fault by id. The count is the budget minus what remains,
  // so 99,997 remaining means 3 requests.
  int Count() const {
    simdjson::dom::parser parser;
    const simdjson::dom::element state = parser.parse(FAdmin.state());
    for (const simdjson::dom::element fault : state["faults"].get_array()) {
      if (std::int64_t(fault["id"]) == FId) return kBudget - int(std::int64_t(fault["remaining"]));
    }
    // A fault no longer listed counts as the whole budget.
    return kBudget;
  }

 private:
  // Large enough that no test here uses it up.
  static constexpr int kBudget = 100000;
  SandboxAdmin& FAdmin;
  int FId = 0;
};

// The three arguments of OnError. The defaulted == lets whole vectors of reports be compared in
// EXPECT_EQ.
struct TReport {
  std::int32_t Code;
  std::string Message;
  TTwitterStatusAction Action;
  bool operator==(const TReport&) const = default;
};

// Lets gtest print a report when a comparison fails, with the action shown as a number.
std::ostream& operator<<(std::ostream& out, const TReport& r) {
  return out << "{" << r.Code << ", \"" << r.Message << "\", " << int(r.Action) << "}";
}

// A unique tweet text: the service refuses a status equal to the account's last one.
std::string FreshText(const std::string& APrefix) {
  // The process id, a serial and steady-clock ticks keep texts distinct across runs and across
  // calls in one process.
  static int serial = 0;
  return APrefix + " " + std::to_string(::getpid()) + "." + std::to_string(++serial) + "." +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

class ClientSandboxTest : public ::testing::Test {
 protected:
  // The only browser sign-in of the suite. Its token goes into FStore, and each test's Client()
  // signs in from there without a request.
  static void SetUpTestSuite() {
    FInfo = std::make_unique<SandboxInfo>(test::loadSandbox());
    FStore = std::make_unique<TMemoryTokenStore>();
    // One browser sign-in for the suite; every test then signs in with the stored token.
    TTwitter twitter;
    ApplyDeployment(DeploymentOf(*FInfo), twitter);
    test::TTestBrowser browser(*FInfo, FInfo->user, FInfo->password);
    twitter.HTTP().SetLoginPresenter(&browser);
    twitter.SetTokenStore(FStore.get());
    std::vector<std::string> names;
    twitter.OnUsernameChange = [&names](const std::string& name) { names.push_back(name); };
    // Login shows the page through TTestBrowser, which posts the real password.
    ASSERT_TRUE(twitter.Login());
    EXPECT_EQ(browser.Shown, 1);
    EXPECT_TRUE(twitter.LoggedIn());
    EXPECT_EQ(twitter.Username(), FInfo->user);
    // The name change is announced once, with the signed-in name.
    EXPECT_EQ(names, std::vector<std::string>{FInfo->user});
    EXPECT_TRUE(FStore->Has(FInfo->user));
    // Kept for the Following and user timelines, which are asked for by user id.
    FUserId = twitter.HTTP().UserToken().UserID;
    // The service's secret arrives form-encoded ("+/=" as "%2B%2F%3D") and is kept decoded; the
    // signed requests of every test below depend on it.
    EXPECT_TRUE(twitter.HTTP().UserToken().TokenSecret.ends_with("+/="));
  }
  static void TearDownTestSuite() {
    // Static members outlive every test, so they are released here.
    FStore.reset();
    FInfo.reset();
  }

  void SetUp() override {
    FAdmin = std::make_unique<SandboxAdmin>(*FInfo);
    // Each test gets its own admin connection and starts from a reset sandbox.
    FAdmin->reset();  // fresh rate allowances, no faults
  }
  // Clears any fault a test injected directly rather than through ScopedFaults.
  void TearDown() override { FAdmin->clearFaults(); }

  // A client signed in with the stored token (no request), reporting into Reports.
  std::unique_ptr<TTwitter> Client(bool ASignedIn = true) {
    // With ASignedIn false no token is loaded, so signed requests go out without a user token.
    auto twitter = std::make_unique<TTwitter>();
    ApplyDeployment(DeploymentOf(*FInfo), *twitter);
    twitter->SetTokenStore(FStore.get());
    if (ASignedIn) {
      twitter->SetUsername(FInfo->user);
      EXPECT_TRUE(twitter->Login());
    }
    // Reports and Exceptions are members, so each test sees only its own client's reports.
    CatchReports(*twitter);
    return twitter;
  }
  void CatchReports(TTwitter& twitter) {
    twitter.OnError = [this](std::int32_t code, const std::string& message,
                             TTwitterStatusAction action) {
      Reports.push_back({code, message, action});
    };
    twitter.OnException = [this](const std::string& message) { Exceptions.push_back(message); };
  }

  // New tweets on the account's Following timeline; returns their ids, oldest first.
  std::vector<std::int64_t> NewFollowingTweets(TTwitter& twitter, int count) {
    TTwitterTimeline& following = twitter.Timelines().Following();
    // The Following timeline is fetched for this account's id.
    following.SetUserID(FUserId);
    std::vector<std::int64_t> ids;
    twitter.OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet* tweet) {
      ids.push_back(tweet->ID());
      // Moving SinceID to each delivered tweet makes the next fetch ask only for newer ones.
      following.SetSinceID(tweet->ID());
    };
    // The first fetch takes in whatever already exists, and its ids are dropped.
    following.GetTimeline();  // catch up
    ids.clear();
    EXPECT_EQ(FAdmin->makeTweets(count, FInfo->user), count);
    following.GetTimeline();
    // The handler captures ids and following by reference, so it must not outlive this call.
    twitter.OnAsyncTimeline = nullptr;
    return ids;
  }

  // Shared by every test in the suite, set in SetUpTestSuite.
  static std::unique_ptr<SandboxInfo> FInfo;
  static std::unique_ptr<TMemoryTokenStore> FStore;
  static std::int64_t FUserId;
  std::unique_ptr<SandboxAdmin> FAdmin;
  // Filled by CatchReports' OnError and OnException handlers.
  std::vector<TReport> Reports;
  std::vector<std::string> Exceptions;
};

std::unique_ptr<SandboxInfo> ClientSandboxTest::FInfo;
std::unique_ptr<TMemoryTokenStore> ClientSandboxTest::FStore;
// Zero until SetUpTestSuite reads the signed-in user's id.
std::int64_t ClientSandboxTest::FUserId = 0;

// ------------------------------------------------------------------ sign-in

TEST_F(ClientSandboxTest, SignInWithAStoredTokenSendsNothingAndStillAnnouncesTheName) {
  // Signing in from a stored token sends no request but still announces the name. A second Login
  // while signed in announces again. Logout drops the token from the client but keeps the name and
  // the stored copy.
  TTwitter twitter;
  ApplyDeployment(DeploymentOf(*FInfo), twitter);
  twitter.SetTokenStore(FStore.get());
  twitter.SetUsername(FInfo->user);
  std::vector<std::string> names;
  twitter.OnUsernameChange = [&names](const std::string& name) { names.push_back(name); };
  ASSERT_TRUE(twitter.Login());
  // -1 means no answer was received, so no request was sent.
  EXPECT_EQ(twitter.ResponseCode(), -1);  // no request
  EXPECT_EQ(names, std::vector<std::string>{FInfo->user});
  // Signing in again while signed in signs out first, and announces again.
  ASSERT_TRUE(twitter.Login());
  EXPECT_EQ(names.size(), 2u);

  twitter.Logout();
  EXPECT_FALSE(twitter.LoggedIn());
  EXPECT_EQ(twitter.Username(), FInfo->user);
  // The token is emptied in the client only; FStore still has it.
  EXPECT_TRUE(twitter.HTTP().UserToken().Token.empty());
  EXPECT_TRUE(FStore->Has(FInfo->user));
}

// ForgetUser removes only the signed-in account's stored token, while the client stays signed in.
TEST_F(ClientSandboxTest, ForgetUserRemovesTheSignedInAccountsTokenOnly) {
  TMemoryTokenStore store;
  // A token for another name, which must survive.
  store.StoreToken({"t1", "s1", "someone", 0});
  // Copies the suite's real token for this user into the local store.
  TTwitterUserToken mine{"", "", FInfo->user, 0};
  FStore->GetToken(mine);
  store.StoreToken(mine);
  TTwitter twitter;
  ApplyDeployment(DeploymentOf(*FInfo), twitter);
  twitter.SetTokenStore(&store);
  twitter.SetUsername(FInfo->user);
  ASSERT_TRUE(twitter.Login());
  twitter.ForgetUser();
  EXPECT_FALSE(store.Has(FInfo->user));
  EXPECT_TRUE(store.Has("someone"));
  EXPECT_TRUE(twitter.LoggedIn());  // forgetting does not sign out
}

// A wrong password keeps the sign-in form from being accepted, so Login throws, the client stays
// signed out and nothing is stored.
TEST_F(ClientSandboxTest, ASignInThatTheServiceRefusesLeavesTheClientSignedOut) {
  TMemoryTokenStore empty;
  TTwitter twitter;
  ApplyDeployment(DeploymentOf(*FInfo), twitter);
  twitter.SetTokenStore(&empty);
  test::TTestBrowser browser(*FInfo, FInfo->user, "not the password");
  twitter.HTTP().SetLoginPresenter(&browser);
  EXPECT_ANY_THROW(twitter.Login());
  EXPECT_FALSE(twitter.LoggedIn());
  EXPECT_FALSE(empty.Has(FInfo->user));
}

// ------------------------------------------------------------------ read operations

TEST_F(ClientSandboxTest, UserInfoByNameRaisesOnRawResponseAndByIdDoesNot) {
  // Only a lookup made with the second argument true raises OnRawResponse, with the full request
  // address and the body.
  auto twitter = Client();
  std::vector<std::pair<std::string, std::string>> raw;
  twitter->OnRawResponse = [&raw](const std::string& url, const std::string& response) {
    raw.emplace_back(url, response);
  };
  const auto byName = twitter->GetUserInfo(FInfo->user2, true);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->ScreenName(), FInfo->user2);
  EXPECT_EQ(byName->ID(), FInfo->user2Id);
  ASSERT_EQ(raw.size(), 1u);
  // The exact address, including include_entities=true, is part of what is checked.
  EXPECT_EQ(raw[0].first, "https://" + FInfo->apiHost + "/1/users/show.json?screen_name=" +
                              FInfo->user2 + "&include_entities=true");
  EXPECT_NE(raw[0].second.find("\"screen_name\""), std::string::npos);

  const auto byId = twitter->GetUserInfo(FInfo->user2Id, false);
  ASSERT_NE(byId, nullptr);
  EXPECT_EQ(byId->ScreenName(), FInfo->user2);
  // The lookup by id did not raise it, so the count stays at one.
  EXPECT_EQ(raw.size(), 1u);
  EXPECT_TRUE(Reports.empty());
}

// A screen name is sent exactly as given: "&", "#", "%" or a blank in it cannot turn it into
// another name or add a parameter, and the signed lookup still verifies.
TEST_F(ClientSandboxTest, ScreenNamesWithQueryCharactersAreSentAsGiven) {
  auto twitter = Client();
  // Unencoded, each suffix would add a parameter, cut the query, or change the name into another
  // one. A 404 shows the request was signed, verified and looked up as the literal name.
  for (const std::string suffix : {"&x=1", "#x", "%20", " x", "+"}) {
    const std::string name = FInfo->user2 + suffix;
    try {
      twitter->FriendsIds(name);
      ADD_FAILURE() << "found friends of " << name;
    } catch (const ETwitterHTTPException&) {
      EXPECT_EQ(twitter->ResponseCode(), 404) << name;  // signed, verified, no such user
    }
    EXPECT_THROW(twitter->GetUserInfo(name, false), ETwitterHTTPException) << name;
    EXPECT_EQ(twitter->ResponseCode(), 404) << name;
  }
  // After the loop the plain name still resolves.
  const auto user = twitter->GetUserInfo(FInfo->user2, false);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->ScreenName(), FInfo->user2);
}

// The rate status arrives through OnRateLimitStatus with values in range. A friend list then
// contains user2 once user2 is followed.
TEST_F(ClientSandboxTest, RateLimitStatusAndFriendIds) {
  auto twitter = Client();
  std::vector<TTwitterRateLimitData> limits;
  twitter->OnRateLimitStatus = [&limits](const TTwitterRateLimitData& d) { limits.push_back(d); };
  twitter->GetRateLimitStatus();
  ASSERT_EQ(limits.size(), 1u);
  EXPECT_GT(limits[0].HourlyLimit, 0);
  EXPECT_LE(limits[0].RemainingHits, limits[0].HourlyLimit);
  EXPECT_GT(limits[0].ResetInSeconds, 0);

  // Follow user2 so the list has a known member.
  twitter->UnFollow(FInfo->user2);  // may not be followed yet: reported, not raised
  Reports.clear();
  Exceptions.clear();
  twitter->Follow(FInfo->user2);
  EXPECT_TRUE(Reports.empty());
  EXPECT_TRUE(Exceptions.empty());
  const auto ids = twitter->FriendsIds(FInfo->user);
  ASSERT_TRUE(ids.has_value());
  EXPECT_NE(std::find(ids->begin(), ids->end(), FInfo->user2Id), ids->end());
}

// Reads raise their failures to the caller: a 404, a 503, and a non-JSON body. None of them goes
// to OnError or OnException.
TEST_F(ClientSandboxTest, ReadFailuresReachTheCallerAndAreNotReported) {
  auto twitter = Client();
  test::ScopedFaults faults(*FAdmin);
  faults.inject("kind=status&status=404&path=/1/users/show.json");
  EXPECT_THROW(twitter->GetUserInfo("nobody", false), ETwitterHTTPException);
  EXPECT_EQ(twitter->ResponseCode(), 404);
  faults.inject("kind=status&status=503&path=/1/account/rate_limit_status.json");
  EXPECT_THROW(twitter->GetRateLimitStatus(), ETwitterHTTPException);
  faults.inject("kind=notjson&path=/1/friends/ids.json");
  // A body that is not JSON raises a parse error, not an HTTP one.
  EXPECT_THROW(twitter->FriendsIds(FInfo->user), ETwitterParseError);
  EXPECT_TRUE(Reports.empty());
  EXPECT_TRUE(Exceptions.empty());
}

// ------------------------------------------------------------------ timelines

TEST_F(ClientSandboxTest, EveryTimelineKindIsFetchedAndDelivered) {
  // Each timeline kind delivers at most five tweets, oldest first. It stores each one it delivers.
  auto twitter = Client();
  // Something on each: own tweets, a mention, a retweet by and of the account.
  const auto own = twitter->PostTweet(FreshText("hello @" + FInfo->user2));
  ASSERT_NE(own, nullptr);
  const auto fresh = NewFollowingTweets(*twitter, 2);
  ASSERT_EQ(fresh.size(), 2u);
  // A retweet of the newest gives the retweet timelines something to hold.
  ASSERT_NE(twitter->ReTweet(fresh.back()), nullptr);

  for (const TTwitterTimelines kind : {ttPublic, ttHome, ttFriends, ttMentions, ttRetweetedByMe,
                                       ttRetweetedToMe, ttRetweetsOfMe, ttFollowing}) {
    TTwitterTimeline* timeline = twitter->Timelines().Timeline(kind);
    timeline->SetNumberToGet(5);
    // The count before the fetch, so the growth can be compared with what was delivered.
    const std::int32_t held = timeline->TweetCount();
    std::vector<std::int64_t> ids;
    twitter->OnAsyncTimeline = [&](TTwitterTimelines k, const TTwitterTweet* tweet) {
      EXPECT_EQ(k, kind);
      ids.push_back(tweet->ID());
    };
    EXPECT_NO_THROW(timeline->GetTimeline()) << int(kind);
    EXPECT_LE(ids.size(), 5u) << int(kind);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "oldest first, kind " << int(kind);
    // Every delivered tweet was stored: the growth equals the number delivered.
    EXPECT_EQ(timeline->TweetCount() - held, static_cast<std::int32_t>(ids.size()));
  }
  EXPECT_GT(twitter->Timelines().Home().TweetCount(), 0);
  EXPECT_GT(twitter->Timelines().RetweetedByMe().TweetCount(), 0);
  EXPECT_TRUE(Reports.empty());

  // A user timeline, by user id.
  TTwitterTimeline user(&twitter->Timelines(), ttUser);
  user.SetUserID(FUserId);
  std::vector<std::string> texts;
  twitter->OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet* tweet) {
    texts.push_back(tweet->Msg());
  };
  user.GetTimeline();
  EXPECT_NE(std::find(texts.begin(), texts.end(), own->Msg()), texts.end());
}

// GetTimeline asks only for tweets newer than SinceID. It does not move SinceID itself; here the
// handler does not set it either.
TEST_F(ClientSandboxTest, SinceIdAsksOnlyForNewerTweetsAndIsLeftAsItWas) {
  auto twitter = Client();
  const auto first = NewFollowingTweets(*twitter, 3);
  ASSERT_EQ(first.size(), 3u);
  TTwitterTimeline& following = twitter->Timelines().Following();
  following.SetSinceID(first[1]);
  std::vector<std::int64_t> ids;
  twitter->OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet* t) {
    ids.push_back(t->ID());
  };
  // Without this the third tweet, already stored by NewFollowingTweets, would be held back as a
  // duplicate.
  twitter->Timelines().SetNoDuplicates(false);
  following.GetTimeline();
  EXPECT_EQ(ids, std::vector<std::int64_t>{first[2]});
  // Still the value it was set to, not the third tweet's id.
  EXPECT_EQ(following.SinceID(), first[1]);
}

// ------------------------------------------------------------------ catching up

// After an absence: everything newer than SinceID, paged back as far as the limits and the
// service's allowance let it, delivered oldest first; what was left is a gap, never silent.
TEST_F(ClientSandboxTest, ACatchUpPagesBackWithinItsLimitsAndTellsTheGap) {
  // Each row sets the catch-up limits and a possible lowered allowance. It then gives the expected
  // request count, the tweets received, and whether a gap was reported.
  struct Case {
    const char* name;
    TTwitterCatchUpLimits limits;
    int hourlyLimit;  // 0: the service's usual
    std::int32_t requests;
    std::int32_t received;
    bool gap;
  };
  // Every row faces the same 300 new tweets. Rows that receive all 300 report no gap, rows that
  // stop short report one. The "out of tweets" row needs a third request to learn that tweets were
  // left.
  const Case cases[] = {
      {"all 300 in two answers", {}, 0, 2, 300, false},
      {"an answer that ends exactly at the last one", {100, 800, 4, 2}, 0, 4, 300, false},
      {"out of extra requests", {100, 800, 1, 2}, 0, 2, 200, true},
      // With the most tweets in, one more tells whether the bound left any.
      {"out of tweets", {100, 150, 4, 2}, 0, 3, 150, true},
      {"all, exactly as many as the bound", {100, 300, 4, 2}, 0, 4, 300, false},
      // The first answer announces what is left: too little to page back.
      {"out of allowance", {100, 800, 4, 2}, 3, 1, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh allowance for each row.
    FAdmin->reset();
    auto twitter = Client();
    // One tweet marks the point before the absence, and the handler in NewFollowingTweets sets
    // SinceID to it.
    const std::vector<std::int64_t> before = NewFollowingTweets(*twitter, 1);
    ASSERT_EQ(before.size(), 1u);
    TTwitterTimeline& following = twitter->Timelines().Following();
    ASSERT_EQ(FAdmin->makeTweets(300, FInfo->user), 300);
    // Lowered only for the "out of allowance" row, after the tweets are made.
    if (c.hourlyLimit > 0) FAdmin->setHourlyLimit(c.hourlyLimit);
    std::vector<std::int64_t> ids;
    twitter->OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet* t) {
      ids.push_back(t->ID());
      // Advancing SinceID per tweet makes its final value the newest delivered.
      following.SetSinceID(t->ID());
    };
    const TTwitterCatchUp caughtUp = following.GetNewTweets(c.limits);
    EXPECT_EQ(caughtUp.Requests, c.requests);
    EXPECT_EQ(caughtUp.Received, c.received);
    EXPECT_EQ(caughtUp.Gap, c.gap);
    ASSERT_EQ(static_cast<std::int32_t>(ids.size()), c.received);
    // Oldest first, each once, all newer than before: SinceID ends at the newest.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // On a sorted list, no equal neighbours means no tweet was delivered twice.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_GT(ids.front(), before.back());
    EXPECT_EQ(following.SinceID(), ids.back());
    // Reset again so the repeat below has its full allowance.
    FAdmin->reset();
    if (!c.gap) {
      // Nothing was left behind: asked again from before the absence, no tweet is new.
      following.SetSinceID(before.back());
      twitter->Timelines().SetNoDuplicates(true);
      ids.clear();
      const TTwitterCatchUp again = following.GetNewTweets(c.limits);
      EXPECT_EQ(again.Received, c.received);
      EXPECT_TRUE(ids.empty());
    }
    twitter->OnAsyncTimeline = nullptr;
  }
}

// With no SinceID the catch-up takes one answer. Here that is 10 of the 30 tweets, with no gap. No
// handler advances SinceID, so it stays 0.
TEST_F(ClientSandboxTest, ACatchUpWithoutSinceIdIsOneAnswer) {
  auto twitter = Client();
  ASSERT_EQ(FAdmin->makeTweets(30, FInfo->user), 30);
  TTwitterTimeline& following = twitter->Timelines().Following();
  following.SetUserID(FUserId);
  const TTwitterCatchUp caughtUp = following.GetNewTweets({10, 800, 4, 2});
  EXPECT_EQ(caughtUp.Requests, 1);
  EXPECT_EQ(caughtUp.Received, 10);
  EXPECT_FALSE(caughtUp.Gap);
  EXPECT_EQ(following.SinceID(), 0);
}

// The same page fetched twice stores nothing new either way. With NoDuplicates on, nothing is
// delivered again; with it off, the three are delivered again in order.
TEST_F(ClientSandboxTest, NoDuplicatesBothWaysOverTheWire) {
  for (const bool noDuplicates : {true, false}) {
    auto twitter = Client();
    twitter->Timelines().SetNoDuplicates(noDuplicates);
    const auto fresh = NewFollowingTweets(*twitter, 3);
    ASSERT_EQ(fresh.size(), 3u);
    TTwitterTimeline& following = twitter->Timelines().Following();
    const std::int32_t held = following.TweetCount();
    // The same page again: SinceID back before the three.
    following.SetSinceID(fresh.front() - 1);
    std::vector<std::int64_t> ids;
    twitter->OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet* t) {
      ids.push_back(t->ID());
    };
    following.GetTimeline();
    EXPECT_EQ(following.TweetCount(), held) << noDuplicates;
    if (noDuplicates) {
      EXPECT_TRUE(ids.empty());
    } else {
      EXPECT_EQ(ids, fresh);
    }
  }
}

// A client without a token gets the Following timeline, which is unsigned. The Home timeline,
// which needs the account's signature, is refused with 401. Neither failure is reported.
TEST_F(ClientSandboxTest, FollowingIsFetchedUnsignedAndHomeSigned) {
  auto signedOut = Client(false);
  TTwitterTimeline& following = signedOut->Timelines().Following();
  following.SetUserID(FUserId);
  following.SetNumberToGet(3);
  EXPECT_NO_THROW(following.GetTimeline());
  EXPECT_EQ(signedOut->ResponseCode(), 200);
  // Home needs the account's signature; without a token the service refuses it.
  EXPECT_THROW(signedOut->Timelines().Home().GetTimeline(), ETwitterHTTPException);
  EXPECT_EQ(signedOut->ResponseCode(), 401);
  EXPECT_TRUE(Reports.empty());
}

// A failed fetch raises and leaves the stored tweets as they were. This holds for a 502, for a
// catch-up, and for a truncated body.
TEST_F(ClientSandboxTest, ATimelineFailureReachesTheCallerAndKeepsWhatWasStored) {
  auto twitter = Client();
  NewFollowingTweets(*twitter, 1);
  TTwitterTimeline& following = twitter->Timelines().Following();
  const std::int32_t held = following.TweetCount();
  test::ScopedFaults faults(*FAdmin);
  faults.inject("kind=status&status=502&path=/1/statuses/following_timeline.json");
  EXPECT_THROW(following.GetTimeline(), ETwitterHTTPException);
  // A catch-up that fails delivers nothing either.
  EXPECT_THROW(following.GetNewTweets({}), ETwitterHTTPException);
  EXPECT_EQ(following.TweetCount(), held);
  faults.inject("kind=truncate&path=/1/statuses/following_timeline.json");
  // Asking from the start makes the answer a full page, which the fault then cuts off.
  following.SetSinceID(0);
  EXPECT_ANY_THROW(following.GetTimeline());
  EXPECT_EQ(following.TweetCount(), held);
  EXPECT_TRUE(Reports.empty());
  EXPECT_TRUE(Exceptions.empty());
}

// ------------------------------------------------------------------ user cache

TEST_F(ClientSandboxTest, GetUserWithCacheFetchesOnceAndWithoutCacheEveryTime) {
  // With the cache on, three lookups send one request and return the same record. With it off,
  // each lookup sends a request and adds a record, and earlier records stay valid.
  auto twitter = Client();
  TRequestCounter shows(*FAdmin, "/1/users/show.json");
  TTwitterUserManager& users = twitter->Users();
  const TTwitterUser* first = users.GetUser(FInfo->user2);
  ASSERT_NE(first, nullptr);
  // The same pointer as the first lookup, from the cache.
  EXPECT_EQ(users.GetUser(FInfo->user2), first);
  EXPECT_EQ(users.GetUser(FInfo->user2), first);
  EXPECT_EQ(shows.Count(), 1);
  EXPECT_EQ(users.Count(), 1u);

  users.SetCache(false);
  const TTwitterUser* again = users.GetUser(FInfo->user2);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first);
  users.GetUser(FInfo->user2);
  EXPECT_EQ(shows.Count(), 3);
  EXPECT_EQ(users.Count(), 3u);                  // every fetched record is kept
  EXPECT_EQ(first->ScreenName(), FInfo->user2);  // and the earlier ones stay valid
}

// A failed lookup still adds a slot, so Count is 1. The next lookup fetches into a new slot
// instead of reusing the empty one, and that record is then served from the cache.
TEST_F(ClientSandboxTest, AFailedUserLookupLeavesAnEmptySlotThatLaterLookupsSkip) {
  auto twitter = Client();
  TTwitterUserManager& users = twitter->Users();
  {
    // Scoped so the fault is gone before the second lookup.
    test::ScopedFaults faults(*FAdmin);
    faults.inject("kind=status&status=503&path=/1/users/show.json");
    EXPECT_THROW(users.GetUser(FInfo->user2), ETwitterHTTPException);
  }
  EXPECT_EQ(users.Count(), 1u);
  const TTwitterUser* user = users.GetUser(FInfo->user2);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(users.Count(), 2u);
  EXPECT_EQ(users.GetUser(FInfo->user2), user);
}

// ------------------------------------------------------------------ AutoRateCheck

TEST_F(ClientSandboxTest, AutoRateCheckFollowsEveryRequestSentThroughTheClient) {
  // With AutoRateCheck on, a rate status request and an OnRateLimitStatus event follow the user
  // lookup, the public timeline and the post. An explicit GetRateLimitStatus is not followed by
  // another check. FriendsIds leaves the rate count as it was.
  auto twitter = Client();
  twitter->SetAutoRateCheck(true);
  int rateEvents = 0;
  twitter->OnRateLimitStatus = [&rateEvents](const TTwitterRateLimitData&) { ++rateEvents; };
  TRequestCounter shows(*FAdmin, "/1/users/show.json");
  TRequestCounter rates(*FAdmin, "/1/account/rate_limit_status.json");
  TRequestCounter friends(*FAdmin, "/1/friends/ids.json");

  ASSERT_NE(twitter->GetUserInfo(FInfo->user2, false), nullptr);
  EXPECT_EQ(shows.Count(), 1);
  EXPECT_EQ(rates.Count(), 1);
  EXPECT_EQ(rateEvents, 1);

  // One request and one event, with no extra check after it.
  twitter->GetRateLimitStatus();
  EXPECT_EQ(rates.Count(), 2);
  EXPECT_EQ(rateEvents, 2);

  twitter->FriendsIds(FInfo->user);
  EXPECT_EQ(friends.Count(), 1);
  // Unchanged: FriendsIds was not followed by a check.
  EXPECT_EQ(rates.Count(), 2);

  twitter->Timelines().Public().GetTimeline();
  EXPECT_EQ(rates.Count(), 3);

  ASSERT_NE(twitter->PostTweet(FreshText("rate check")), nullptr);
  EXPECT_EQ(rates.Count(), 4);
  EXPECT_EQ(rateEvents, 4);
  EXPECT_TRUE(Reports.empty());
}

// A request that fails is not followed by a rate check.
TEST_F(ClientSandboxTest, AutoRateCheckIsSkippedWhenTheRequestFails) {
  auto twitter = Client();
  twitter->SetAutoRateCheck(true);
  TRequestCounter rates(*FAdmin, "/1/account/rate_limit_status.json");
  test::ScopedFaults faults(*FAdmin);
  faults.inject("kind=status&status=404&path=/1/users/show.json");
  EXPECT_THROW(twitter->GetUserInfo("nobody", false), ETwitterHTTPException);
  EXPECT_EQ(rates.Count(), 0);
}

// The write's own result stands: a rate check that fails after it is not the write's failure.
TEST_F(ClientSandboxTest, AWriteStandsWhenTheRateCheckAfterItFails) {
  auto twitter = Client();
  twitter->SetAutoRateCheck(true);
  int rateEvents = 0;
  twitter->OnRateLimitStatus = [&rateEvents](const TTwitterRateLimitData&) { ++rateEvents; };
  test::ScopedFaults faults(*FAdmin);
  // The rate check after the post is refused with 503. The post must still return its tweet, and
  // the profile update must report nothing.
  faults.inject("kind=status&status=503&path=/1/account/rate_limit_status.json");
  const std::string text = FreshText("posted before a failed rate check");
  const auto posted = twitter->PostTweet(text);
  ASSERT_NE(posted, nullptr);
  EXPECT_EQ(posted->Msg(), text);
  twitter->UpdateProfile("", "", "Sandbox", "");
  FAdmin->clearFaults();
  // A second kind of failed rate check: a body that is not JSON.
  faults.inject("kind=notjson&path=/1/account/rate_limit_status.json");
  ASSERT_NE(twitter->PostTweet(FreshText("and another")), nullptr);
  // Neither failed check raised OnRateLimitStatus, and neither was reported.
  EXPECT_EQ(rateEvents, 0);
  EXPECT_TRUE(Reports.empty());
  EXPECT_TRUE(Exceptions.empty());
}

// ------------------------------------------------------------------ write operations

TEST_F(ClientSandboxTest, PostRetweetAndFavoriteReturnTheTweet) {
  auto twitter = Client();
  // Non-ASCII text must come back from the service unchanged.
  const std::string text = FreshText("Grüße aus der Sandbox \xF0\x9F\x90\xA6");
  const auto posted = twitter->PostTweet(text);
  ASSERT_NE(posted, nullptr);
  EXPECT_EQ(posted->Msg(), text);
  ASSERT_NE(posted->User(), nullptr);
  EXPECT_EQ(posted->User()->ScreenName(), FInfo->user);
  EXPECT_EQ(twitter->ResponseCode(), 200);

  // A reply records the id of the tweet it answers.
  const auto reply = twitter->PostTweet(FreshText("a reply"), posted->ID());
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->ReplyTo_TweetID(), posted->ID());

  const auto fresh = NewFollowingTweets(*twitter, 1);
  ASSERT_EQ(fresh.size(), 1u);
  // The retweet is a new tweet with its own id.
  const auto retweet = twitter->ReTweet(fresh[0], true);
  ASSERT_NE(retweet, nullptr);
  EXPECT_NE(retweet->ID(), fresh[0]);
  // Favouriting returns the original tweet, now marked as a favourite.
  const auto favorite = twitter->AddFavorite(fresh[0]);
  ASSERT_NE(favorite, nullptr);
  EXPECT_EQ(favorite->ID(), fresh[0]);
  EXPECT_TRUE(favorite->Favorited());
  EXPECT_TRUE(Reports.empty());
  EXPECT_TRUE(Exceptions.empty());
}

// The length is counted in UTF-16 units. A text longer than 140, or an empty one, is refused
// before any request with one report of code 0. The update counter shows that nothing was sent.
TEST_F(ClientSandboxTest, ATweetOf140UnitsIsSentAndOf141IsRefusedWithNothingSent) {
  auto twitter = Client();
  TRequestCounter updates(*FAdmin, "/1/statuses/update.json");
  std::string of140 = FreshText("x");
  // Dots fill the text up to 140 units: a 40-unit text gets 100 dots.
  of140 += std::string(140 - Utf16Length(of140), '.');
  ASSERT_EQ(Utf16Length(of140), 140u);
  EXPECT_NE(twitter->PostTweet(of140), nullptr);
  EXPECT_EQ(updates.Count(), 1);

  // 141 units and the empty text each give nullptr and exactly the one report.
  for (const std::string& text : {of140 + "!", std::string()}) {
    Reports.clear();
    EXPECT_EQ(twitter->PostTweet(text), nullptr);
    EXPECT_EQ(
        Reports,
        (std::vector<TReport>{
            {0, "Twitter Messages must be between 1 and 140 Characters long!", saPostTweet}}));
  }
  // Still 1: only the 140-unit tweet reached the service.
  EXPECT_EQ(updates.Count(), 1);
}

TEST_F(ClientSandboxTest, FollowUnfollowAndProfileUpdatesReportNothingOnSuccess) {
  auto twitter = Client();
  // Unfollowing first gives a known starting state. A refusal here is expected and cleared.
  twitter->UnFollow(FInfo->user2);  // whatever the earlier state was
  Reports.clear();
  Exceptions.clear();

  twitter->Follow(FInfo->user2);
  twitter->UnFollow(FInfo->user2);
  twitter->Follow(FInfo->user2Id, true, true);
  // The location varies with the process id, so the check below sees this run's update.
  const std::string location = "Loc " + std::to_string(::getpid() % 100000);
  twitter->UpdateProfile("", "", location, "");
  // A 1x1 PNG picture, Base64.
  twitter->UpdateProfileImage(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJg"
      "gg==");
  EXPECT_TRUE(Reports.empty());
  EXPECT_TRUE(Exceptions.empty());

  const auto me = twitter->GetUserInfo(FInfo->user, false);
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->Location(), location);
  const auto ids = twitter->FriendsIds(FInfo->user);
  ASSERT_TRUE(ids.has_value());
  EXPECT_NE(std::find(ids->begin(), ids->end(), FInfo->user2Id), ids->end());

  // Following someone already followed is refused with 403: the transport's message.
  twitter->Follow(FInfo->user2);
  EXPECT_TRUE(Reports.empty());
  ASSERT_EQ(Exceptions.size(), 1u);
  EXPECT_FALSE(Exceptions[0].empty());
}

// ------------------------------------------------------------------ how failures are reported

// A write whose request is refused with 401.
TEST_F(ClientSandboxTest, A401GoesToOnExceptionOrIsRaisedWithTheTransportsMessage) {
  // Four 401 answers on every /1/ path, one for each write below. Client() signs in from the
  // store, so it uses none of them.
  test::ScopedFaults faults(*FAdmin);
  faults.inject("kind=status&status=401&count=4&path=/1/");
  auto twitter = Client();
  EXPECT_EQ(twitter->PostTweet(FreshText("refused")), nullptr);
  twitter->Follow(FInfo->user2);
  EXPECT_TRUE(Reports.empty());
  ASSERT_EQ(Exceptions.size(), 2u);
  // The status text is the message.
  EXPECT_EQ(Exceptions[0], "Unauthorized");
  EXPECT_EQ(Exceptions[1], "Unauthorized");

  // With OnException unset, the write raises even though OnError is set.
  twitter->OnException = nullptr;  // OnError alone does not take it
  try {
    twitter->ReTweet(1);
    FAIL() << "no exception";
  } catch (const ETwitterException& e) {
    EXPECT_STREQ(e.what(), "Unauthorized");
    // The thrown type is the base ETwitterException, not an HTTP one.
    EXPECT_EQ(dynamic_cast<const ETwitterHTTPException*>(&e), nullptr);  // the client's own
    // It keeps the answer's status and what the answer meant.
    ASSERT_NE(e.Answer(), nullptr);
    EXPECT_EQ(e.Answer()->Status, 401);
    EXPECT_EQ(e.Answer()->Outcome, TTwitterOutcome::Unauthorized);
  }
  // With both handlers unset, it still raises.
  twitter->OnError = nullptr;
  EXPECT_THROW(twitter->UnFollow(FInfo->user2), ETwitterException);
  EXPECT_TRUE(Reports.empty());
}

TEST_F(ClientSandboxTest, NoAnswerAtAllIsReportedWithCodeMinusOneAndNoText) {
  test::ScopedFaults faults(*FAdmin);
  // The connection is closed without an answer. Such a failure goes to OnError with code -1, no
  // text, and the write's action.
  faults.inject("kind=drop&count=4&path=/1/");
  auto twitter = Client();
  EXPECT_EQ(twitter->PostTweet(FreshText("dropped")), nullptr);
  twitter->UnFollow(FInfo->user2);
  EXPECT_EQ(Reports, (std::vector<TReport>{{-1, "", saPostTweet}, {-1, "", asUnfollow}}));
  EXPECT_TRUE(Exceptions.empty());

  // Without OnError, the same failure raises with an empty message.
  twitter->OnError = nullptr;
  for (const auto& write : std::vector<std::function<void()>>{
           [&] { twitter->AddFavorite(1); }, [&] { twitter->Follow(FInfo->user2); }}) {
    try {
      write();
      FAIL() << "no exception";
    } catch (const ETwitterException& e) {
      EXPECT_STREQ(e.what(), "");
    }
  }
}

TEST_F(ClientSandboxTest, A304ReturnedWithoutRaisingIsReportedAsNotModified) {
  test::ScopedFaults faults(*FAdmin);
  // Two 304 answers: each write returns nothing and reports 304 with a fixed message.
  faults.inject("kind=status&status=304&count=2&path=/1/");
  auto twitter = Client();
  EXPECT_EQ(twitter->PostTweet(FreshText("not modified")), nullptr);
  twitter->Follow(FInfo->user2);
  const std::string message = "Not Modified: There was no new data to return!";
  EXPECT_EQ(Reports, (std::vector<TReport>{{304, message, saPostTweet}, {304, message, asFollow}}));
  EXPECT_TRUE(Exceptions.empty());
}

// A 200 that is not JSON gives no tweet, and neither handler hears of it.
TEST_F(ClientSandboxTest, A200ThatIsNotJsonGivesNoTweetAndNoReport) {
  test::ScopedFaults faults(*FAdmin);
  faults.inject("kind=notjson&path=/1/statuses/update.json");
  auto twitter = Client();
  EXPECT_EQ(twitter->PostTweet(FreshText("html answer")), nullptr);
  EXPECT_EQ(twitter->ResponseCode(), 200);
  EXPECT_TRUE(Reports.empty());
  EXPECT_TRUE(Exceptions.empty());
}

// A local service for answers the sandbox never gives: a 200 whose tweet has an unreadable date.
class TBadDateService {
 public:
  // A local TLS server whose certificates are made in ADir. It answers every POST under /1/ with a
  // tweet whose created_at cannot be read, whatever the request held.
  explicit TBadDateService(const std::filesystem::path& ADir)
      : FCerts(sandbox::makeCertificates(ADir.string())),
        FServer(FCerts.certFile.c_str(), FCerts.keyFile.c_str()) {
    const std::string body =
        R"({"id":42,"created_at":"Someday at noon","text":"hi","user":{"id":1,"screen_name":"a",)"
        R"("created_at":"Mon Jan 01 00:00:00 +0000 2024"}})";
    FServer.Post(R"(/1/.*)", [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json");
    });
    // Bound before the thread starts, as in TRefusingService.
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
  }
  ~TBadDateService() {
    // stop() before join(), or the join would wait forever.
    FServer.stop();
    FThread.join();
  }
  std::string ApiHost() const { return "127.0.0.1:" + std::to_string(FPort); }
  const std::string& CAFile() const { return FCerts.caFile; }

 private:
  // Declared before FServer so the certificate files exist when the server is built from them.
  sandbox::CertificateFiles FCerts;
  httplib::SSLServer FServer;
  int FPort = 0;
  std::thread FThread;
};

// A 200 whose tweet date cannot be read reports code 200 with no text. It reports with saPostTweet
// for the favourite as well as the post.
TEST_F(ClientSandboxTest, A200WithAnUnreadableDateIsReportedWithCode200AndNoText) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quillory-baddate-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // Closed at the end of the block, before the directory is removed.
    TBadDateService service(dir);
    TMemoryTokenStore store;
    // A made-up token is enough, since the local service checks nothing.
    store.StoreToken({"token", "secret", "someone", 0});
    TTwitter twitter;
    TTwitterDeployment d = DeploymentOf(*FInfo);
    d.ApiHost = service.ApiHost();
    d.CAFile = service.CAFile();
    ApplyDeployment(d, twitter);
    twitter.SetTokenStore(&store);
    twitter.SetUsername("someone");
    // Signs in from the store without sending a request.
    ASSERT_TRUE(twitter.Login());
    CatchReports(twitter);
    EXPECT_EQ(twitter.PostTweet("hello"), nullptr);
    EXPECT_EQ(twitter.AddFavorite(42), nullptr);
    EXPECT_EQ(Reports, (std::vector<TReport>{{200, "", saPostTweet}, {200, "", saPostTweet}}));
    EXPECT_TRUE(Exceptions.empty());
  }
  // Removes the certificates and keys made for the service.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillory
