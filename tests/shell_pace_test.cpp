// The tray program's poll pace: within the service's allowance, and back from being away.
#include <gtest/gtest.h>

#include "away_policy.h"
#include "network_watch.h"
#include "poll_pace.h"

namespace {

using namespace std::chrono_literals;
using quillory::shell::PaceFor;
using quillory::shell::TAllowance;

TEST(PollPace, StretchesTheIntervalSoTheAllowanceLastsAndPausesWhenItIsSpent) {
  constexpr std::int64_t kNow = 1'000'000;
  struct Case {
    const char* Name;
    TAllowance Allowance;
    bool Paused;
    std::chrono::milliseconds Interval;
    std::int64_t ResumeAt;
  };
  const Case cases[] = {
      {"unknown", {false, 0, 0}, false, 10s, 0},
      {"plenty", {true, 150, kNow + 600}, false, 10s, 0},
      // 360 polls an hour at 10 s; 150 left for the hour: one every 24 s.
      {"stretched", {true, 150, kNow + 3600}, false, 24s, 0},
      {"rounded up", {true, 7, kNow + 10}, false, 10s, 0},
      {"last one", {true, 1, kNow + 3000}, false, 3000s, 0},
      {"spent", {true, 0, kNow + 300}, true, 10s, kNow + 301},
      {"renewed already", {true, 0, kNow}, false, 10s, 0},
  };
  for (const Case& c : cases) {
    const auto pace = PaceFor(10s, c.Allowance, kNow);
    EXPECT_EQ(pace.Paused, c.Paused) << c.Name;
    if (!c.Paused) {
      EXPECT_EQ(pace.Interval, c.Interval) << c.Name;
    }
    EXPECT_EQ(pace.ResumeAt, c.ResumeAt) << c.Name;
  }
}

}  // namespace

// Back from sleep or offline: failures in the grace are retried after growing waits that never
// pass its end; after it, or after a success, a failure is an error.
TEST(BackAgain, RetriesWithGrowingWaitsWithinTheGraceOnly) {
  std::chrono::steady_clock::time_point now{};
  quillory::shell::TBackAgain back({10s, 1s}, [&] { return now; });
  EXPECT_FALSE(back.RetryAfter()) << "never away: an error at once";
  back.Start();
  EXPECT_EQ(back.RetryAfter(), 1s);
  now += 1s;
  EXPECT_EQ(back.RetryAfter(), 2s);
  now += 2s;
  EXPECT_EQ(back.RetryAfter(), 4s);
  now += 4s;
  EXPECT_EQ(back.RetryAfter(), 3s) << "the last wait ends with the grace";
  now += 3s;
  EXPECT_FALSE(back.RetryAfter());
  back.Start();
  back.Succeeded();
  EXPECT_FALSE(back.RetryAfter()) << "a success ends the grace";
}

// What counts as online among NetworkManager's states (unknown does).
TEST(NetworkWatch, OnlineUnlessAsleepDisconnectedOrConnecting) {
  const std::pair<quint32, bool> cases[] = {{0, true},   {10, false}, {20, false}, {30, false},
                                            {40, false}, {50, true},  {60, true},  {70, true}};
  for (const auto& [state, online] : cases) {
    EXPECT_EQ(quillory::shell::TNetworkWatch::OnlineIn(state), online) << state;
  }
}
