// Timeline delivery and polling costs.
//
// 1. Delivering 200 new tweets into a timeline that already holds 100,000 against one that holds
//    100: duplicate detection must not grow with the stored tweets (goal: ratio at most 2).
// 2. A whole poll of the Following timeline through the client against a local sandbox
//    (request, parse, deliver) for 20 new tweets: CPU time per poll.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_Deployment.h"

#ifdef QUILLORY_SANDBOX_BIN
#include <ctime>

#include "own_sandbox.h"
#include "sandbox_following.h"
#endif

namespace quillory {
namespace {

using Clock = std::chrono::steady_clock;

// A service answer for the ids, newest first, the way timelines arrive.
std::string TimelineJson(std::int64_t first, std::int64_t count) {
  // Ids run from first + count - 1 down to first. For first 101 and count 200 that is 300 down to
  // 101. Each object is roughly 120 bytes, which the reserve anticipates.
  std::string json = "[";
  json.reserve(static_cast<std::size_t>(count) * 120);
  for (std::int64_t id = first + count - 1; id >= first; --id) {
    if (json.size() > 1) json += ',';
    json += R"({"id":)" + std::to_string(id) +
            R"(,"created_at":"Tue Dec 15 05:29:12 +0000 2026","text":"tweet number )" +
            std::to_string(id) + R"(","retweet_count":0,"favorited":false})";
  }
  return json + "]";
}

// The JSON text is built and parsed here, outside Deliver's clock, because the argument is
// evaluated before Deliver starts timing.
std::vector<std::unique_ptr<TTwitterTweet>> ParseTweets(TTwitterParser& parser, std::int64_t first,
                                                        std::int64_t count) {
  std::vector<std::unique_ptr<TTwitterTweet>> tweets;
  tweets.reserve(static_cast<std::size_t>(count));
  parser.ParseTimeline(
      TimelineJson(first, count),
      [&tweets](TTwitterTimelines, std::unique_ptr<TTwitterTweet> tweet) {
        tweets.push_back(std::move(tweet));
      },
      ttHome);
  return tweets;
}

void Fill(TTwitterTimeline& timeline, TTwitterParser& parser, std::int64_t count) {
  // In slices, so the answer text stays small.
  constexpr std::int64_t kSlice = 10000;
  // With 100,000 tweets the slices start at 1, 10001, … 90001, each holding 10,000 ids. With 100
  // tweets there is a single slice, ids 1 to 100.
  for (std::int64_t first = 1; first <= count; first += kSlice) {
    for (auto& tweet : ParseTweets(parser, first, std::min(kSlice, count - first + 1))) {
      timeline.HandleTweet(ttHome, std::move(tweet));
    }
  }
}

// Nanoseconds to deliver the tweets.
double Deliver(TTwitterTimeline& timeline, std::vector<std::unique_ptr<TTwitterTweet>> tweets) {
  const auto start = Clock::now();
  for (auto& tweet : tweets) timeline.HandleTweet(ttHome, std::move(tweet));
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void DeliveryBenchmark() {
  constexpr std::int64_t kLarge = 100000;
  constexpr std::int64_t kSmall = 100;
  constexpr std::int64_t kNew = 200;
  constexpr int kRounds = 41;

  TTwitter twitter;
  std::int64_t seen = 0;
  // seen counts the handler's calls across all timelines and is printed only as a check.
  twitter.OnAsyncTimeline = [&seen](TTwitterTimelines, const TTwitterTweet*) { ++seen; };
  TTwitterParser parser;

  // Fill runs before the rounds, so only the new tweets are timed. The large timeline keeps
  // growing, by 200 per round, to 108,200 after 41 rounds.
  TTwitterTimeline large(&twitter.Timelines(), ttHome);
  Fill(large, parser, kLarge);
  std::int64_t nextLarge = kLarge + 1;

  std::vector<double> largeTimes, smallTimes;
  for (int round = 0; round < kRounds; ++round) {
    // nextLarge advances every round, so every tweet is new to the large timeline and none is
    // dropped as a duplicate.
    largeTimes.push_back(Deliver(large, ParseTweets(parser, nextLarge, kNew)));
    nextLarge += kNew;

    // A fresh small timeline each round keeps it at 100 stored tweets, so ids 101 to 300 are
    // always new to it.
    TTwitterTimeline small(&twitter.Timelines(), ttHome);
    Fill(small, parser, kSmall);
    smallTimes.push_back(Deliver(small, ParseTweets(parser, kSmall + 1, kNew)));
  }
  const double largeNs = Median(largeTimes);
  const double smallNs = Median(smallTimes);
  std::printf("deliver %lld new tweets into a timeline holding %lld: %9.1f us (%.0f ns/tweet)\n",
              static_cast<long long>(kNew), static_cast<long long>(kLarge), largeNs / 1000,
              largeNs / kNew);
  std::printf("deliver %lld new tweets into a timeline holding %lld:    %9.1f us (%.0f ns/tweet)\n",
              static_cast<long long>(kNew), static_cast<long long>(kSmall), smallNs / 1000,
              smallNs / kNew);
  // A ratio near 1 means delivery cost does not depend on how many tweets are already stored.
  std::printf("ratio (holding %lld / holding %lld): %.2f (goal: at most 2)\n",
              static_cast<long long>(kLarge), static_cast<long long>(kSmall), largeNs / smallNs);
  std::printf("(median of %d rounds; %lld tweets delivered to the handler)\n", kRounds,
              static_cast<long long>(seen));
}

#ifdef QUILLORY_SANDBOX_BIN

double CpuSeconds() {
  // CPU time of the whole process, not just this thread.
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void PollBenchmark() {
  constexpr int kNew = 20;
  constexpr int kPolls = 30;
  try {
    quillory::bench::OwnSandbox sandbox(QUILLORY_SANDBOX_BIN);
    quillory::test::SandboxAdmin admin(sandbox.info());
    TTwitter twitter;
    int delivered = 0;
    TTwitterTimeline& following = quillory::bench::FollowingOf(sandbox.info(), twitter, delivered);
    // Delivers the timeline's existing history, so the first measured poll sees only the 20 tweets
    // made just before it.
    following.GetTimeline();  // the history, and a warm connection

    std::vector<double> cpu, wall;
    for (int poll = 0; poll < kPolls; ++poll) {
      admin.makeTweets(kNew, sandbox.info().user);
      delivered = 0;
      const double cpuStart = CpuSeconds();
      const auto wallStart = Clock::now();
      following.GetTimeline();
      cpu.push_back(CpuSeconds() - cpuStart);
      wall.push_back(std::chrono::duration<double>(Clock::now() - wallStart).count());
      // A different count is printed, and the poll's times are still kept in the medians.
      if (delivered != kNew) {
        std::printf("poll %d delivered %d tweets instead of %d\n", poll, delivered, kNew);
      }
    }
    std::printf("poll of the Following timeline through the client, %d new tweets, loopback TLS:\n",
                kNew);
    std::printf("  CPU time per poll: %.3f ms (median of %d polls; wall %.3f ms)\n",
                Median(cpu) * 1000, kPolls, Median(wall) * 1000);
  } catch (const std::exception& e) {
    std::printf("poll benchmark skipped: %s\n", e.what());
  }
}

#else

void PollBenchmark() { std::printf("poll benchmark skipped: quillory-sandbox is not built\n"); }

#endif

}  // namespace
}  // namespace quillory

int main() {
  quillory::DeliveryBenchmark();
  quillory::PollBenchmark();
  return 0;
}
