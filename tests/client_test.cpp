// The client component without a service: status messages, the timelines' storage and
// duplicate rules, the user cache's bookkeeping, the refusals that send nothing, and the
// deployment settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_Deployment.h"
#include "Twitter_HTTP.h"
#include "Twitter_TokenStore.h"
#include "support/scoped_env.h"
#include "xdg_dirs.h"

namespace quillory {
namespace {

// Exercises the TTwitter client with no service behind it, by feeding hand-built or fixture JSON
// answers straight into timelines and by calling client methods whose checks run before anything
// is sent. TimelineJson and Deliver build a newest-first answer and pass it through TTwitterParser
// into TTwitterTimeline::HandleTweet. The timeline fixture records every tweet handed to
// OnAsyncTimeline, so tests can compare delivery order and object identity with what the timeline
// stores. The refusal fixture collects OnError reports, and a ResponseCode still at -1 shows
// nothing reached the network. The deployment fixture gives each test its own temporary directory
// for settings files and XDG environment values.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(QUILLORY_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A timeline answer as the service lists it, newest first.
std::string TimelineJson(const std::vector<std::int64_t>& newestFirst) {
  std::string json = "[";
  for (const std::int64_t id : newestFirst) {
    // A size above 1 means an element already follows the opening bracket, so every element but
    // the first gets a comma: {30, 20} gives "[{..30..},{..20..}]".
    if (json.size() > 1) json += ',';
    // Every element shares the same date and user, and the text is "tweet " plus the id, so tests
    // can check Msg() against the id.
    json +=
        R"({"id":)" + std::to_string(id) +
        R"(,"created_at":"Tue Dec 15 05:29:12 +0000 2026","text":"tweet )" + std::to_string(id) +
        R"(","user":{"id":7,"screen_name":"alice","created_at":"Mon Jan 01 00:00:00 +0000 2024"}})";
  }
  // An empty list gives "[]".
  return json + "]";
}

// Feeds a timeline answer to a timeline the way GetTimeline does.
void Deliver(TTwitterTimeline& timeline, const std::string& json) {
  // The parser calls the lambda once per tweet read, tagged with the kind passed as its last
  // argument, and the tweet's ownership moves into HandleTweet.
  TTwitterParser parser;
  parser.ParseTimeline(
      json,
      [&timeline](TTwitterTimelines kind, std::unique_ptr<TTwitterTweet> tweet) {
        timeline.HandleTweet(kind, std::move(tweet));
      },
      timeline.TimelineType());
}

// Keeps the raw pointer as well as the id, so tests can check whether the handler saw the stored
// object or another one; the pointer is only compared, never read after the handler returns.
struct Delivery {
  TTwitterTimelines kind;
  std::int64_t id;
  const TTwitterTweet* object;
};

class TimelineTest : public ::testing::Test {
 protected:
  TimelineTest() {
    // ASSERT_NE inside the lambda only returns from the lambda, so a null tweet fails the test and
    // is not recorded.
    twitter.OnAsyncTimeline = [this](TTwitterTimelines kind, const TTwitterTweet* tweet) {
      ASSERT_NE(tweet, nullptr);
      delivered.push_back({kind, tweet->ID(), tweet});
    };
  }
  std::vector<std::int64_t> DeliveredIds() const {
    std::vector<std::int64_t> ids;
    for (const Delivery& d : delivered) ids.push_back(d.id);
    return ids;
  }

  TTwitter twitter;
  std::vector<Delivery> delivered;
};

TEST(StatusCodeMessage, GivesTheFixedMessageOfEachKnownCode) {
  const std::vector<std::pair<int, std::string>> table = {
      {304, "Not Modified: There was no new data to return!"},
      {400, "Bad Request: The request was invalid (may be due to Rate Limits)"},
      {401, "Unauthorized: Authentication credentials are missing or incorrect!"},
      {403,
       "Forbidden: The request is understood, but it has been refused (may be due to Update "
       "Limits)"},
      {404,
       "Not Found: The URI requested is invalid or the resource requested, such as a user, does "
       "not exist!"},
      {406, "Not Acceptable: invalid format specified in the request!"},
      {420, "Enhance your Calm: You are being rate limited!"},
      {500, "Internal Server Error: Twitter API not available at the moment!"},
      {502, "Bad Gateway: Twitter is down or undergoing maintenance!"},
      {503, "Service Unavailable: Twitter's servers are too busy!"},
  };
  for (const auto& [code, message] : table) {
    EXPECT_EQ(TTwitter::StatusCodeMessage(code), message) << code;
  }
  // Codes not in the table, including nearby ones such as 405, 429, 501 and 504, give an empty
  // string rather than a generic message.
  for (const int code : {-1, 0, 200, 201, 301, 302, 405, 429, 501, 504}) {
    EXPECT_EQ(TTwitter::StatusCodeMessage(code), "") << code;
  }
}

TEST(Client, StartsSignedOutWithItsParts) {
  TTwitter twitter;
  EXPECT_FALSE(twitter.LoggedIn());
  EXPECT_FALSE(twitter.AutoRateCheck());
  EXPECT_FALSE(twitter.UseXAuth());
  EXPECT_EQ(twitter.TokenStore(), nullptr);
  EXPECT_EQ(twitter.ApplicationDetails().ApplicationName(), "TTwitter");
  EXPECT_EQ(twitter.ResponseCode(), -1);
  // The client's own user manager caches and asks for entities, while the timeline manager's user
  // timeline has caching off.
  EXPECT_TRUE(twitter.Timelines().NoDuplicates());
  EXPECT_TRUE(twitter.Users().Cache());
  EXPECT_TRUE(twitter.Users().IncludeEntities());
  EXPECT_EQ(twitter.Timelines().Users().Count(), 0u);
  EXPECT_FALSE(twitter.Timelines().Users().Cache());
}

// Eight kinds each have one timeline, reachable both by its named accessor and by Timeline(kind);
// ttNone and ttUser are not among them, and the user timeline is reached through Users() instead.
TEST(TimelineManager, HoldsOneTimelineOfEachKind) {
  TTwitter twitter;
  TTwitterTimelineManager& m = twitter.Timelines();
  const std::vector<std::pair<TTwitterTimeline*, TTwitterTimelines>> kinds = {
      {&m.Public(), ttPublic},
      {&m.Home(), ttHome},
      {&m.Friends(), ttFriends},
      {&m.Mentions(), ttMentions},
      {&m.RetweetedByMe(), ttRetweetedByMe},
      {&m.RetweetedToMe(), ttRetweetedToMe},
      {&m.RetweetsOfMe(), ttRetweetsOfMe},
      {&m.Following(), ttFollowing},
  };
  for (const auto& [timeline, kind] : kinds) {
    EXPECT_EQ(timeline->TimelineType(), kind);
    EXPECT_EQ(m.Timeline(kind), timeline);
    EXPECT_EQ(timeline->TweetCount(), 0);
    EXPECT_EQ(timeline->SinceID(), 0);
    EXPECT_TRUE(timeline->Cache());
    EXPECT_FALSE(timeline->IncludeEntities());
  }
  EXPECT_EQ(m.Timeline(ttNone), nullptr);
  EXPECT_EQ(m.Timeline(ttUser), nullptr);
  EXPECT_EQ(m.Users().TimelineType(), ttUser);
  EXPECT_EQ(m.Twitter(), &twitter);
}

TEST_F(TimelineTest, StoresTweetsOldestFirstAndDeliversEachOnce) {
  TTwitterTimeline& home = twitter.Timelines().Home();
  // The answer lists 30, 20, 10 newest first; the timeline stores and delivers them oldest first,
  // so index 0 holds 10.
  Deliver(home, TimelineJson({30, 20, 10}));
  EXPECT_EQ(home.TweetCount(), 3);
  EXPECT_EQ(DeliveredIds(), (std::vector<std::int64_t>{10, 20, 30}));
  for (const Delivery& d : delivered) EXPECT_EQ(d.kind, ttHome);
  EXPECT_EQ(home.Tweets(0)->ID(), 10);
  EXPECT_EQ(home.Tweets(home.TweetCount() - 1)->ID(), 30);
  // Indexes one past the end and below zero both give nullptr rather than failing.
  EXPECT_EQ(home.Tweets(home.TweetCount()), nullptr);
  EXPECT_EQ(home.Tweets(-1), nullptr);
  EXPECT_EQ(home.FindTweet(20), home.Tweets(1));
  EXPECT_EQ(home.FindTweet(99), nullptr);
  // The handler saw the stored objects themselves.
  EXPECT_EQ(delivered[0].object, home.Tweets(0));
}

// The fixture holds two tweets; feeding the same answer again adds nothing to the store and calls
// the handler no more.
TEST_F(TimelineTest, NoDuplicatesDeliversARepeatedAnswerOnlyOnce) {
  TTwitterTimeline& home = twitter.Timelines().Home();
  const std::string answer = ReadFixture("user_timeline_v1_2009_twitter4j_testiverse.json");
  Deliver(home, answer);
  ASSERT_EQ(home.TweetCount(), 2);
  const TTwitterTweet* first = home.Tweets(0);
  Deliver(home, answer);
  EXPECT_EQ(home.TweetCount(), 2);
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(home.Tweets(0), first);  // the earlier copy stays
  // Oldest first: the fixture lists the newer tweet first.
  EXPECT_EQ(DeliveredIds(), (std::vector<std::int64_t>{2045153422, 3296814485}));
}

// With duplicate checks off, a tweet already stored is still handed to the handler as a fresh
// object, but only new tweets are kept.
TEST_F(TimelineTest, WithoutNoDuplicatesARepeatedTweetReachesTheHandlerAndIsThenReleased) {
  twitter.Timelines().SetNoDuplicates(false);
  TTwitterTimeline& home = twitter.Timelines().Home();
  Deliver(home, TimelineJson({2, 1}));
  std::vector<std::string> textsSeen;
  // The handler is replaced after the first answer, so textsSeen covers only the second answer: 1
  // and 2 again, then 3.
  twitter.OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet* tweet) {
    textsSeen.push_back(tweet->Msg());  // readable while the handler runs
    delivered.push_back({ttHome, tweet->ID(), tweet});
  };
  Deliver(home, TimelineJson({3, 2, 1}));
  EXPECT_EQ(home.TweetCount(), 3);
  // The first answer delivered 1, 2 through the fixture's handler; the second delivered 1, 2, 3
  // through the new one.
  EXPECT_EQ(DeliveredIds(), (std::vector<std::int64_t>{1, 2, 1, 2, 3}));
  EXPECT_EQ(textsSeen, (std::vector<std::string>{"tweet 1", "tweet 2", "tweet 3"}));
  // The repeats were other objects than the stored ones.
  EXPECT_NE(delivered[2].object, home.Tweets(0));
  // Tweet 3 was new, so the object the handler saw is the one the timeline kept.
  EXPECT_EQ(delivered[4].object, home.Tweets(2));
}

TEST_F(TimelineTest, MaxStoreKeepsTheNewestTweetsAndStillRecognisesThem) {
  TTwitterTimeline& home = twitter.Timelines().Home();
  // With a bound of 3 and five new tweets, all five are still delivered, then the oldest two (1
  // and 2) are released, leaving 3, 4, 5.
  home.SetMaxStore(3);
  Deliver(home, TimelineJson({5, 4, 3, 2, 1}));
  EXPECT_EQ(DeliveredIds(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(home.TweetCount(), 3);
  EXPECT_EQ(home.Tweets(0)->ID(), 3);
  EXPECT_EQ(home.Tweets(2)->ID(), 5);
  EXPECT_EQ(home.FindTweet(2), nullptr);

  delivered.clear();
  // 5 and 4 are still stored, so only 6 is delivered; adding it pushes 3 out, so the oldest stored
  // becomes 4.
  Deliver(home, TimelineJson({6, 5, 4}));  // an overlapping answer: only 6 is new
  EXPECT_EQ(DeliveredIds(), (std::vector<std::int64_t>{6}));
  EXPECT_EQ(home.Tweets(0)->ID(), 4);

  // Lowering the bound trims straight away from the oldest end, so of 4, 5, 6 only 6 remains.
  home.SetMaxStore(1);  // lowering it releases at once
  ASSERT_EQ(home.TweetCount(), 1);
  EXPECT_EQ(home.Tweets(0)->ID(), 6);
  home.SetMaxStore(0);  // no bound again
  // With 0 meaning no bound, 7 and 8 join 6 for three tweets.
  Deliver(home, TimelineJson({8, 7}));
  EXPECT_EQ(home.TweetCount(), 3);
}

// The same id reaches two timelines and each stores and delivers it, so duplicate checks are per
// timeline.
TEST_F(TimelineTest, TimelinesKeepTheirOwnTweets) {
  Deliver(twitter.Timelines().Home(), TimelineJson({1}));
  Deliver(twitter.Timelines().Mentions(), TimelineJson({1}));
  EXPECT_EQ(twitter.Timelines().Home().TweetCount(), 1);
  EXPECT_EQ(twitter.Timelines().Mentions().TweetCount(), 1);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].kind, ttMentions);
}

// Clear drops stored tweets and the memory of which ids were seen, but leaves SinceID, UserID and
// NumberToGet as set.
TEST_F(TimelineTest, ClearReleasesTheTweetsAndKeepsTheRequestValues) {
  TTwitterTimeline& following = twitter.Timelines().Following();
  following.SetSinceID(12345678901234);
  following.SetUserID(12);
  following.SetNumberToGet(20);
  Deliver(following, TimelineJson({2, 1}));
  following.Clear();
  EXPECT_EQ(following.TweetCount(), 0);
  EXPECT_EQ(following.Tweets(0), nullptr);
  EXPECT_EQ(following.FindTweet(1), nullptr);
  EXPECT_EQ(following.SinceID(), 12345678901234);
  EXPECT_EQ(following.UserID(), 12);
  EXPECT_EQ(following.NumberToGet(), 20);
  // A tweet seen before the Clear counts as new again.
  Deliver(following, TimelineJson({1}));
  EXPECT_EQ(following.TweetCount(), 1);
  // Two deliveries before the Clear plus the repeated tweet 1 after it.
  EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(TimelineTest, AnAbsentTweetIsIgnored) {
  TTwitterTimeline& home = twitter.Timelines().Home();
  // substr(1) drops the leading bracket, giving "[null,{..1..}]": the null element is skipped
  // without stopping the rest.
  Deliver(home, "[null," + TimelineJson({1}).substr(1));
  EXPECT_EQ(home.TweetCount(), 1);
  EXPECT_EQ(DeliveredIds(), (std::vector<std::int64_t>{1}));
}

TEST_F(TimelineTest, ATweetWithAnUnreadableDateCostsOnlyItself) {
  TTwitterTimeline& home = twitter.Timelines().Home();
  // The middle element has an unreadable date of its own: left out, the others delivered.
  std::string json = TimelineJson({3, 2, 1});
  // The search for the date starts at the "id":2 element, so only tweet 2's "Tue Dec 15" becomes
  // "Tue Dec XX", ten characters for ten.
  json.replace(json.find("Tue Dec 15", json.find(R"("id":2)")), 10, "Tue Dec XX");
  EXPECT_NO_THROW(Deliver(home, json));
  EXPECT_EQ(home.TweetCount(), 2);
  // Tweet 2 is dropped alone; 1 and 3 are stored and delivered oldest first.
  EXPECT_EQ(DeliveredIds(), (std::vector<std::int64_t>{1, 3}));
}

TEST(Timeline, WithoutAClientStoresButReportsNothing) {
  // A manager with a null client still stores tweets, and there is no handler to call.
  TTwitterTimelineManager manager(nullptr);
  TTwitterTimeline& home = manager.Home();
  Deliver(home, TimelineJson({2, 1}));
  EXPECT_EQ(home.TweetCount(), 2);
  // GetTimeline returns without throwing and leaves the stored tweets as they were.
  home.GetTimeline();  // no client: nothing to send with
  EXPECT_EQ(home.TweetCount(), 2);
}

TEST(Timeline, OfKindNoneMakesNoRequest) {
  TTwitter twitter;  // no API host: any request would fail
  TTwitterTimelineManager& m = twitter.Timelines();
  // A standalone timeline of kind ttNone, attached to the client's manager, makes no request, so
  // ResponseCode stays -1; Home on the same client throws ETwitterException because no API host is
  // set.
  TTwitterTimeline none(&m, ttNone);
  EXPECT_NO_THROW(none.GetTimeline());
  EXPECT_EQ(twitter.ResponseCode(), -1);
  EXPECT_THROW(m.Home().GetTimeline(), ETwitterException);
}

TEST(UserManager, WithoutAClientFindsNothing) {
  // A null client makes GetUser return nullptr, and no user enters the cache.
  TTwitterUserManager users(nullptr);
  EXPECT_EQ(users.GetUser("alice"), nullptr);
  EXPECT_EQ(users.Count(), 0u);
}

// Refusals before anything is sent, reported through OnError or raised.
class RefusalTest : public ::testing::Test {
 protected:
  RefusalTest() {
    // Setting a host lets each test show the refusal comes from the checks before sending; a
    // ResponseCode still at -1 confirms no request was made.
    twitter.SetApiHost("127.0.0.1:9");
    twitter.OnError = [this](std::int32_t code, const std::string& message,
                             TTwitterStatusAction action) {
      reports.push_back({code, message, action});
    };
  }
  struct Report {
    std::int32_t code;
    std::string message;
    TTwitterStatusAction action;
  };
  TTwitter twitter;
  std::vector<Report> reports;
};

TEST_F(RefusalTest, ATweetOfNoneOrMoreThan140UnitsIsRefused) {
  // Length is counted in UTF-16 units: 71 of these emoji are only 71 characters but 142 units,
  // over the limit, while 141 ASCII letters fail by one unit.
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string of141(141, 'a');
  std::string of71Emoji;
  for (int i = 0; i < 71; ++i) of71Emoji += emoji;
  // The empty text, 141 letters and 71 emoji are each refused with code 0, the fixed message and
  // the saPostTweet action, and PostTweet returns nullptr.
  for (const std::string& text : {std::string(), of141, of71Emoji}) {
    reports.clear();
    EXPECT_EQ(twitter.PostTweet(text), nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 0);
    EXPECT_EQ(reports[0].message, "Twitter Messages must be between 1 and 140 Characters long!");
    EXPECT_EQ(reports[0].action, saPostTweet);
  }
  EXPECT_EQ(twitter.ResponseCode(), -1);  // nothing was sent
}

TEST_F(RefusalTest, WithoutHandlersTheRefusalIsRaised) {
  // With OnError cleared, the same refusal is thrown as ETwitterException carrying the same
  // message.
  twitter.OnError = nullptr;
  try {
    twitter.PostTweet("");
    FAIL() << "no exception";
  } catch (const ETwitterException& e) {
    EXPECT_STREQ(e.what(), "Twitter Messages must be between 1 and 140 Characters long!");
  }
}

// Each write with no signed-in account reports code 0 with the 401 message; retweet and favourite
// report saPostTweet, and the profile image reports saUpdateProfile.
TEST_F(RefusalTest, AWriteWithoutASignedInAccountIsReportedAndSendsNothing) {
  struct Case {
    const char* name;
    std::function<void()> write;
    TTwitterStatusAction action;
  };
  const std::vector<Case> cases = {
      {"post", [&] { EXPECT_EQ(twitter.PostTweet("hello"), nullptr); }, saPostTweet},
      {"retweet", [&] { EXPECT_EQ(twitter.ReTweet(1), nullptr); }, saPostTweet},
      {"favorite", [&] { EXPECT_EQ(twitter.AddFavorite(1), nullptr); }, saPostTweet},
      {"follow id", [&] { twitter.Follow(std::int64_t{5}); }, asFollow},
      {"follow name", [&] { twitter.Follow("bob"); }, asFollow},
      {"unfollow", [&] { twitter.UnFollow("bob"); }, asUnfollow},
      {"profile", [&] { twitter.UpdateProfile("n", "", "", ""); }, saUpdateProfile},
      {"image", [&] { twitter.UpdateProfileImage("data"); }, saUpdateProfile},
  };
  for (const Case& c : cases) {
    reports.clear();
    c.write();
    ASSERT_EQ(reports.size(), 1u) << c.name;
    EXPECT_EQ(reports[0].code, 0) << c.name;
    EXPECT_EQ(reports[0].message, TTwitter::StatusCodeMessage(401)) << c.name;
    EXPECT_EQ(reports[0].action, c.action) << c.name;
  }
  EXPECT_EQ(twitter.ResponseCode(), -1);
}

TEST(ClientSignIn, ForgetUserWithoutAnAccountNameRemovesNothing) {
  // The store only counts KillToken calls, so the test can show ForgetUser with no account name
  // never asks for a token to be removed.
  struct CountingStore : TTwitterTokenManager {
    void StoreToken(const TTwitterUserToken&) override {}
    void GetToken(TTwitterUserToken&) override {}
    void KillToken(const TTwitterUserToken&) override { ++kills; }
    int kills = 0;
  } store;
  TTwitter twitter;
  twitter.SetTokenStore(&store);
  twitter.ForgetUser();
  EXPECT_EQ(store.kills, 0);
}

// An empty API key stops Login with an exception before any request is made, and OnUsernameChange
// is never called.
TEST(ClientSignIn, MissingApplicationDetailsStopTheSignInAndLeaveItSignedOut) {
  TTwitter twitter;
  twitter.SetApiHost("127.0.0.1:9");
  bool renamed = false;
  twitter.OnUsernameChange = [&](const std::string&) { renamed = true; };
  try {
    twitter.Login();
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // the text.
    EXPECT_EQ(std::string(e.what()).rfind("Missing the API Key value.", 0), 0u) << e.what();
  }
  EXPECT_FALSE(twitter.LoggedIn());
  EXPECT_FALSE(renamed);
}

// --- the deployment settings file ---

class DeploymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep separate runs and tests from sharing a directory.
    dir = std::filesystem::temp_directory_path() /
          ("quillory-deployment-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  // remove_all runs after failures too, so files made read-only or nested several levels down are
  // still cleaned up.
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path Write(const std::string& name, const std::string& text) {
    const auto path = dir / name;
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // test reads it.
    std::ofstream(path) << text;
    return path;
  }
  std::filesystem::path dir;
};

TEST_F(DeploymentTest, ReadsEverySetting) {
  const auto file = Write("deploy.ini",
                          "[Application]\n"
                          "ApiKey = key21\n"
                          "ApiSecret = secret41\n"
                          "ApplicationName = Quillory\n"
                          "CallbackURL = https://quillory.example/callback\n"
                          "[Service]\n"
                          "ApiHost = 127.0.0.1:8443\n"
                          "CAFile = certs/ca.pem\n"
                          "SiteURL = https://service.example/\n"
                          "[Maker]\n"
                          "WebURL = https://maker.example/\n"
                          "HelpURL = https://maker.example/help\n"
                          "FacebookURL = https://facebook.example/maker\n"
                          "AccountURL = https://maker.example/account\n"
                          "SupportMail = support@maker.example\n");
  const TTwitterDeployment d = LoadDeployment(file);
  EXPECT_EQ(d.ApiKey, "key21");
  EXPECT_EQ(d.ApiSecret, "secret41");
  EXPECT_EQ(d.ApplicationName, "Quillory");
  EXPECT_EQ(d.CallbackURL, "https://quillory.example/callback");
  EXPECT_EQ(d.ApiHost, "127.0.0.1:8443");
  // A relative CAFile is resolved against the directory holding the settings file.
  EXPECT_EQ(d.CAFile, (dir / "certs/ca.pem").string());
  EXPECT_EQ(d.SiteURL, "https://service.example/");
  EXPECT_EQ(d.WebURL, "https://maker.example/");
  EXPECT_EQ(d.HelpURL, "https://maker.example/help");
  EXPECT_EQ(d.FacebookURL, "https://facebook.example/maker");
  EXPECT_EQ(d.AccountURL, "https://maker.example/account");
  EXPECT_EQ(d.SupportMail, "support@maker.example");

  TTwitter twitter;
  // ApplyDeployment copies the values into the client, its application details and its HTTP
  // settings, so all three must agree.
  ApplyDeployment(d, twitter);
  EXPECT_EQ(twitter.ApiHost(), "127.0.0.1:8443");
  EXPECT_EQ(twitter.ApplicationDetails().ApiKey(), "key21");
  EXPECT_EQ(twitter.ApplicationDetails().ApiSecret(), "secret41");
  EXPECT_EQ(twitter.ApplicationDetails().ApplicationName(), "Quillory");
  EXPECT_EQ(twitter.ApplicationDetails().CallbackURL(), "https://quillory.example/callback");
  EXPECT_EQ(twitter.HTTP().Settings().CAFile, d.CAFile);
  EXPECT_EQ(twitter.HTTP().ApiHost(), "127.0.0.1:8443");
}

TEST_F(DeploymentTest, MissingKeysStayEmptyAndAnAbsoluteCAFileIsKept) {
  // Keys without spaces around "=" are read too; absent keys stay empty except ApplicationName,
  // which keeps "TTwitter".
  const auto file = Write("deploy.ini", "[Service]\nApiHost=api.example\nCAFile=/etc/ca.pem\n");
  const TTwitterDeployment d = LoadDeployment(file);
  EXPECT_EQ(d.ApiKey, "");
  EXPECT_EQ(d.ApplicationName, "TTwitter");
  EXPECT_EQ(d.CAFile, "/etc/ca.pem");
  EXPECT_EQ(d.SupportMail, "");
}

TEST_F(DeploymentTest, AMissingOrUnreadableFileIsAClearError) {
  const auto missing = dir / "none.ini";
  try {
    LoadDeployment(missing);
    FAIL() << "no exception";
  } catch (const EDeploymentError& e) {
    // The message names the missing path and says it does not exist.
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
  }
  EXPECT_THROW(LoadDeployment(dir), EDeploymentError);  // a directory
  if (::geteuid() != 0) {                               // root reads whatever the mode says
    const auto locked = Write("locked.ini", "[Service]\nApiHost=a\n");
    // Removing every permission makes the file unreadable, which must also raise EDeploymentError.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    EXPECT_THROW(LoadDeployment(locked), EDeploymentError);
  }
}

TEST_F(DeploymentTest, IsFoundBesideTheProgramThenForTheUserThenForTheSystem) {
  // XDG_CONFIG_DIRS mixes two absolute entries with a relative one; the relative entry is left out
  // of the search.
  const test::ScopedEnv env(
      {{"XDG_CONFIG_HOME", (dir / "home").string()},
       {"XDG_CONFIG_DIRS", (dir / "site").string() + ":relative:" + (dir / "vendor").string()}});
  const auto bin = dir / "bin";
  const std::vector<std::filesystem::path> places = {
      bin / "deployment.ini", dir / "home/quillory/deployment.ini",
      dir / "site/quillory/deployment.ini", dir / "vendor/quillory/deployment.ini"};
  // The order is beside the program, then the user's config home, then each absolute system entry
  // in the listed order, each under a quillory subdirectory.
  EXPECT_EQ(DeploymentSearchPath(bin), places);
  // An empty program directory leaves out only the first place.
  EXPECT_EQ(DeploymentSearchPath({}),
            std::vector<std::filesystem::path>(places.begin() + 1, places.end()));

  try {
    FindDeploymentFile(bin);
    FAIL() << "no exception";
  } catch (const EDeploymentError& e) {
    // When no file exists, the error lists every place searched.
    for (const auto& place : places)
      EXPECT_NE(std::string(e.what()).find(place.string()), std::string::npos) << e.what();
  }
  // Filled from the least to the most important place: each new file wins.
  for (auto place = places.rbegin(); place != places.rend(); ++place) {
    std::filesystem::create_directories(place->parent_path());
    std::ofstream(*place) << "[Service]\nApiHost=api.example\n";
    // Files are created from vendor up to the program directory, and each new file is the one
    // found, so the first existing place in search order wins.
    EXPECT_EQ(FindDeploymentFile(bin), *place);
    // LoadDeployment records which file it read.
    EXPECT_EQ(LoadDeployment(*place).File, *place);
  }
}

TEST_F(DeploymentTest, BaseDirectoriesFollowTheXdgRules) {
  struct Case {
    std::optional<std::string> ConfigHome, ConfigDirs, CacheHome;
    std::filesystem::path WantConfigHome, WantCache;
    std::vector<std::filesystem::path> WantConfigDirs;
  };
  const std::string h = (dir / "h").string();
  // HOME is set under the test directory; a missing, empty or relative value falls back to
  // HOME/.config, HOME/.cache and /etc/xdg, while absolute values are used as given, with config
  // dirs split on ":".
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, dir / "h/.config", dir / "h/.cache", {"/etc/xdg"}},
      {"", "", "", dir / "h/.config", dir / "h/.cache", {"/etc/xdg"}},
      {"rel", "rel:also", "rel", dir / "h/.config", dir / "h/.cache", {"/etc/xdg"}},
      {"/c", "/a:/b", "/k", "/c", "/k", {"/a", "/b"}},
  };
  for (const Case& c : cases) {
    const test::ScopedEnv env({{"HOME", h},
                               {"XDG_CONFIG_HOME", c.ConfigHome},
                               {"XDG_CONFIG_DIRS", c.ConfigDirs},
                               {"XDG_CACHE_HOME", c.CacheHome}});
    EXPECT_EQ(platform::ConfigHome(), c.WantConfigHome) << c.ConfigHome.value_or("unset");
    EXPECT_EQ(platform::CacheHome(), c.WantCache) << c.CacheHome.value_or("unset");
    EXPECT_EQ(platform::ConfigDirs(), c.WantConfigDirs) << c.ConfigDirs.value_or("unset");
  }
}

TEST_F(DeploymentTest, SettingsWithoutAnApiHostCannotBeApplied) {
  TTwitter twitter;
  TTwitterDeployment d;
  // A default deployment has no ApiHost and is refused.
  EXPECT_THROW(ApplyDeployment(d, twitter), EDeploymentError);
  // A value with a scheme, a space and a trailing slash is refused as well.
  d.ApiHost = "http://not a host/";
  EXPECT_THROW(ApplyDeployment(d, twitter), EDeploymentError);
}

}  // namespace
}  // namespace quillory
