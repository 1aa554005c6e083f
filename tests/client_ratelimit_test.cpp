// The allowance the service announces on every answer: the transport keeps the last values, the
// sandbox counts each caller's requests and refuses them with 400 once the allowance is spent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Twitter.h"
#include "Twitter_HTTP.h"
#include "Twitter_OAuth.h"
#include "sandbox_fixture.h"
#include "wait_for.h"

namespace quillory {
namespace {

using RateLimitSandboxTest = test::SandboxFixture;

TEST_F(RateLimitSandboxTest, TheLastAnswersAllowanceIsKeptAndASpentOneRefusesWith400) {
  TTwitter twitter;
  SignIn(twitter);
  EXPECT_FALSE(twitter.RateLimit().Known());  // the token answers carry none
  const std::string caller = CallerOf(twitter);
  FAdmin->setHourlyLimit(3);

  for (int remaining : {2, 1, 0}) {
    twitter.Timelines().Home().GetTimeline();
    const TTwitterRateLimit& limit = twitter.RateLimit();
    EXPECT_EQ(limit.Limit, 3);
    EXPECT_EQ(limit.Remaining, remaining);
    EXPECT_NEAR(static_cast<double>(limit.Reset),
                static_cast<double>(TOAuthSource::SystemTimestamp() + 3600), 10);
    EXPECT_EQ(limit.LocalReset, limit.Reset);  // the clock is right: no offset
  }
  EXPECT_TRUE(twitter.RateLimit().Spent(TOAuthSource::SystemTimestamp()));

  try {
    twitter.Timelines().Home().GetTimeline();
    ADD_FAILURE() << "a spent allowance was not refused";
  } catch (const ETwitterHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode(), 400);
  }
  EXPECT_EQ(twitter.RateLimit().Remaining, 0);
  // Every request reached the service once: the refusal was not retried.
  EXPECT_EQ(FAdmin->received(caller), 4);
}

TEST_F(RateLimitSandboxTest, AnAllowanceIsRenewedAtItsReset) {
  TTwitter twitter;
  SignIn(twitter);
  FAdmin->setHourlyLimit(1);
  FAdmin->setRateWindow(2);

  twitter.Timelines().Home().GetTimeline();
  ASSERT_EQ(twitter.RateLimit().Remaining, 0);
  const std::int64_t reset = twitter.RateLimit().LocalReset;
  EXPECT_LE(reset, TOAuthSource::SystemTimestamp() + 2);
  EXPECT_THROW(twitter.Timelines().Home().GetTimeline(), ETwitterHTTPProtocolException);
  // A second's grace: the service's coarse clock may read the second before.
  ASSERT_TRUE(test::waitFor([&] { return TOAuthSource::SystemTimestamp() > reset; },
                            std::chrono::seconds(10)));
  EXPECT_NO_THROW(twitter.Timelines().Home().GetTimeline());
  EXPECT_EQ(twitter.RateLimit().Remaining, 0);
  EXPECT_GT(twitter.RateLimit().LocalReset, reset - 1);
}

}  // namespace
}  // namespace quillory
