// A computer whose clock is off: the signer learns the service's time from a refusal's Date
// header, sends the request once more and keeps the offset; the sandbox refuses timestamps
// outside its window the way the service did.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_HTTP.h"
#include "Twitter_Messages.h"
#include "Twitter_OAuth.h"
#include "messages.h"
#include "sandbox_fixture.h"

namespace quillory {
namespace {

// Two skews used throughout: 10800 s and 2400 s.
constexpr std::int64_t kHours3 = 3 * 3600;
constexpr std::int64_t kMinutes40 = 40 * 60;

// The real system time, so the refusing service's Date header and the sandbox see the true clock.
std::int64_t Now() { return TOAuthSource::SystemTimestamp(); }

// ------------------------------------------------------------------ the clock and its texts

TEST(ClockTest, LearnsOnlyAGapOfMoreThanAMinute) {
  struct Case {
    std::int64_t Gap;
    bool Learned;
  };
  // The bounds of the rule: a gap of exactly 60 s either way is not learned, 61 s is. The larger
  // gaps show that both signs work.
  for (const Case c : {Case{0, false}, Case{60, false}, Case{-60, false}, Case{61, true},
                       Case{kHours3, true}, Case{-kMinutes40, true}}) {
    // A local clock fixed at 1,000,000, so the time passed to Learn minus this is the gap.
    TOAuthClock clock([] { return std::int64_t{1'000'000}; });
    EXPECT_EQ(clock.Learn(1'000'000 + c.Gap), c.Learned) << c.Gap;
    // The offset is service time minus local time. After learning 10800 it reads 10800, and
    // Source().Timestamp() then gives 1,010,800.
    EXPECT_EQ(clock.Offset(), c.Learned ? c.Gap : 0) << c.Gap;
    EXPECT_EQ(clock.Source().Timestamp(), 1'000'000 + clock.Offset());
    // Once learned, the same answer teaches nothing new.
    EXPECT_FALSE(clock.Learn(1'000'000 + c.Gap));
  }
}

TEST(ClockTest, SaysHowFarTheComputersClockIsOffAndWhichWay) {
  // Under a minute shows as seconds, and the sign is dropped. With kHours3 + 40 the leftover 40 s
  // shows as a whole minute, giving "3 h 1 min".
  EXPECT_EQ(messages::ClockDistance(45), "45 s");
  EXPECT_EQ(messages::ClockDistance(-kMinutes40), "40 min");
  EXPECT_EQ(messages::ClockDistance(kHours3 + 40), "3 h 1 min");
  // The service's clock ahead of the computer's: the computer's is behind.
  EXPECT_EQ(messages::ClockOff("Unauthorized", kMinutes40),
            "Unauthorized (the computer's clock is 40 min behind the service's clock; please "
            "set it right)");
  // A negative offset means the service is behind, so the computer is ahead. With hours present,
  // zero minutes are still written as "0 min".
  EXPECT_EQ(messages::ClockOff("Bad Request", -kHours3),
            "Bad Request (the computer's clock is 3 h 0 min ahead of the service's clock; "
            "please set it right)");
  // %1 and %2 take the list entries in order, wherever they stand. %3, with no entry, is left as
  // written.
  EXPECT_EQ(quillory::Subst("%2-%1-%3", {"a", "b"}), "b-a-%3");
}

// ------------------------------------------------------------------ retry rules

// A service on plain HTTP that refuses every request as the case says.
class TRefusingService {
 public:
  // Every GET is refused with AStatus. ASendDate adds a Date header that is ADateShift seconds
  // from the true time. ASpent adds rate headers announcing 150, none left, and a renewal 600 s
  // away.
  TRefusingService(int AStatus, std::int64_t ADateShift, bool ASendDate, bool ASpent) {
    FServer.Get(".*", [=, this](const httplib::Request&, httplib::Response& res) {
      // Counted on the server thread, so the field is atomic. The test reads it to see whether the
      // client sent its request a second time.
      ++Received;
      res.status = AStatus;
      if (ASendDate) {
        // The date is written in HTTP date format in UTC, which is why gmtime_r is used.
        const std::time_t when = static_cast<std::time_t>(Now() + ADateShift);
        std::tm utc{};
        ::gmtime_r(&when, &utc);
        char text[64];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        res.set_header("Date", text);
      }
      if (ASpent) {
        res.set_header("X-RateLimit-Limit", "150");
        res.set_header("X-RateLimit-Remaining", "0");
        res.set_header("X-RateLimit-Reset", std::to_string(Now() + 600));
      }
      res.set_content("{\"error\":\"refused\"}", "application/json");
    });
    // Binding happens in the constructor before the thread starts, so URL() already has the port
    // when construction returns.
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    // Bound and listening already: requests queue until the loop accepts them.
  }
  ~TRefusingService() {
    // stop() must come first: join() alone would wait forever on the listen loop.
    FServer.stop();
    FThread.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/1/x.json"; }

  std::atomic<int> Received{0};

 private:
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
};

// A refusal is sent once more only when all of these hold: the request is signed, the status is
// 400 or 401, the Date is more than a minute off, and the allowance is not spent. Two requests
// means the original plus one retry. The retry is refused too, so the call still raises, and the
// message then names the clock's distance.
TEST(ClockRetryTest, OneRetryOnlyWhenTheServicesDateIsFarOff) {
  struct Case {
    const char* Name;
    int Status;
    std::int64_t DateShift;
    bool SendDate;
    bool Spent;
    bool Signed;
    int Requests;
    const char* Note;  // the refusal's message then names the clock ("" when it does not)
  };
  // Each row after the first two breaks one condition. "clock right" is off by 5 s, under the
  // minute. "other status" is a 403. "allowance spent" carries zero left. "unsigned request" is
  // sent without a signature.
  const Case cases[] = {
      {"clock ahead, 401", 401, -kHours3, true, false, true, 2, "3 h 0 min ahead"},
      {"clock behind, 400", 400, kMinutes40, true, false, true, 2, "40 min behind"},
      {"clock right", 401, 5, true, false, true, 1, ""},
      {"no Date header", 401, 0, false, false, true, 1, ""},
      {"other status", 403, kHours3, true, false, true, 1, ""},
      {"allowance spent", 400, kHours3, true, true, true, 1, ""},
      {"unsigned request", 401, kHours3, true, false, false, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRefusingService service(c.Status, c.DateShift, c.SendDate, c.Spent);
    TTwitterApplicationDetails details;
    details.SetApiKey("key");
    details.SetApiSecret("secret");
    // Only a key and a secret, no user token: the signed rows are signed as the application alone.
    TTwitterHTTP http(details);
    try {
      http.Get(service.URL(), c.Signed, TTwitterProxyDetails());
      ADD_FAILURE() << "the refusal did not raise";
    } catch (const ETwitterHTTPProtocolException& e) {
      EXPECT_EQ(e.ErrorCode(), c.Status);
      const std::string message = e.what();
      if (*c.Note) {
        EXPECT_NE(message.find(c.Note), std::string::npos) << message;
      } else {
        // Without a retry, the message must not mention the clock at all.
        EXPECT_EQ(message.find("clock"), std::string::npos) << message;
      }
    }
    EXPECT_EQ(service.Received.load(), c.Requests);
  }
}

// ------------------------------------------------------------------ against the sandbox

using ClockSandboxTest = test::SandboxFixture;

// The computer's clock is set wrong both ways against the sandbox. Sign-in must learn the offset,
// after which a timeline fetch and a post each cost exactly one request.
TEST_F(ClockSandboxTest, AClockOffSignsInPollsAndPostsWithOneRetryAtMost) {
  for (const std::int64_t skew : {kHours3, -kMinutes40}) {
    SCOPED_TRACE(skew);
    TTwitter twitter;
    // The clock reads the true time plus skew, so the learned offset must cancel it.
    twitter.Clock() = TOAuthClock([skew] { return Now() + skew; });
    std::vector<std::string> failures;
    twitter.OnError = [&](std::int32_t, const std::string& m, TTwitterStatusAction) {
      failures.push_back(m);
    };
    twitter.OnException = [&](const std::string& m) { failures.push_back(m); };

    // The sign-in's first token request teaches the offset; the rest use it from the start.
    SignIn(twitter);
    // The offset is the opposite of the skew, within 10 s to allow for transfer time and the Date
    // header's one-second resolution.
    EXPECT_NEAR(static_cast<double>(twitter.Clock().Offset()), static_cast<double>(-skew), 10);
    const std::string caller = CallerOf(twitter);
    // The service hands the same access token to each sign-in of the account.
    const std::int64_t before = FAdmin->received(caller);

    int tweets = 0;
    twitter.OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet*) { ++tweets; };
    twitter.Timelines().Home().GetTimeline();
    EXPECT_GT(tweets, 0);
    const auto posted =
        twitter.PostTweet("Clock test " + std::to_string(skew) + " " + std::to_string(Now()));
    EXPECT_NE(posted, nullptr);
    EXPECT_TRUE(failures.empty()) << failures.front();
    // Two requests, no retry: the offset was already known.
    EXPECT_EQ(FAdmin->received(caller), before + 2);
  }
}

// A request signed by hand with a timestamp 3 h old must be refused with 401 and the service's own
// words. The refusal's Date must be the true time, so a client can learn its offset from it.
TEST_F(ClockSandboxTest, TheSandboxRefusesAStaleTimestampWithTheServicesWordsAndItsDate) {
  TTwitter twitter;
  SignIn(twitter);
  const std::string url = FInfo.baseUrl + "/1/statuses/home_timeline.json";
  const TOAuthConsumer consumer(FInfo.consumerKey, FInfo.consumerSecret);
  const TOAuthToken token(twitter.HTTP().UserToken().Token, twitter.HTTP().UserToken().TokenSecret);
  // A fixed timestamp with a random nonce, so only the time is wrong.
  TOAuthRequest request(url, TOAuthSource::Fixed(Now() - kHours3, TOAuthSource::RandomNonce()));
  request.FromConsumerAndToken(consumer, &token, url);
  // Signing needs the consumer and token parameters added first.
  request.Sign_Request(TOAuthSignatureMethod_HMAC_SHA1(), consumer, &token);
  test::HttpRequest stale;
  stale.url = url;
  stale.headers = {"Authorization: " + request.genGetAuthHeader()};
  const test::HttpReply reply = test::httpRequest(stale, FInfo.caFile);
  EXPECT_EQ(reply.status, 401);
  EXPECT_NE(reply.body.find("Timestamp out of bounds"), std::string::npos) << reply.body;
  ASSERT_TRUE(reply.header("date").has_value());
  // curl_getdate parses the header's HTTP date, which must lie within 5 s of the true time.
  const time_t date = curl_getdate(reply.header("date")->c_str(), nullptr);
  EXPECT_NEAR(static_cast<double>(date), static_cast<double>(Now()), 5);
}

}  // namespace
}  // namespace quillory
