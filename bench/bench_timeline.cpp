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
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "sandbox_client.h"

extern char** environ;
#endif

namespace quillory {
namespace {

using Clock = std::chrono::steady_clock;

// A service answer for the ids, newest first, the way timelines arrive.
std::string TimelineJson(std::int64_t first, std::int64_t count) {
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
  twitter.OnAsyncTimeline = [&seen](TTwitterTimelines, const TTwitterTweet*) { ++seen; };
  TTwitterParser parser;

  TTwitterTimeline large(&twitter.Timelines(), ttHome);
  Fill(large, parser, kLarge);
  std::int64_t nextLarge = kLarge + 1;

  std::vector<double> largeTimes, smallTimes;
  for (int round = 0; round < kRounds; ++round) {
    largeTimes.push_back(Deliver(large, ParseTweets(parser, nextLarge, kNew)));
    nextLarge += kNew;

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
  std::printf("ratio (holding %lld / holding %lld): %.2f (goal: at most 2)\n",
              static_cast<long long>(kLarge), static_cast<long long>(kSmall), largeNs / smallNs);
  std::printf("(median of %d rounds; %lld tweets delivered to the handler)\n", kRounds,
              static_cast<long long>(seen));
}

#ifdef QUILLORY_SANDBOX_BIN

// A quillory-sandbox of our own on a free loopback port, stopped at the end.
class OwnSandbox {
 public:
  OwnSandbox() {
    state_ = std::filesystem::temp_directory_path() /
             ("quillory-bench-sandbox-" + std::to_string(::getpid()));
    std::filesystem::create_directories(state_);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {
        QUILLORY_SANDBOX_BIN,  "--state", state_.string(), "--port", "0",
        "--tweets-per-minute", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc =
        ::posix_spawn(&pid_, QUILLORY_SANDBOX_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      pid_ = -1;
      throw std::runtime_error("cannot start the sandbox");
    }
    // Its start line, within 10 seconds.
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd fd{out[0], POLLIN, 0};
      char buffer[4096];
      ssize_t n = 0;
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0 ||
          (n = ::read(out[0], buffer, sizeof buffer)) <= 0) {
        ::close(out[0]);
        throw std::runtime_error("the sandbox printed no start line");
      }
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    info_ = quillory::test::parseSandboxInfo(line.substr(0, line.find('\n')));
  }
  ~OwnSandbox() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(state_, ec);
  }
  const quillory::test::SandboxInfo& info() const { return info_; }

 private:
  std::filesystem::path state_;
  pid_t pid_ = -1;
  quillory::test::SandboxInfo info_;
};

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void PollBenchmark() {
  constexpr int kNew = 20;
  constexpr int kPolls = 30;
  try {
    OwnSandbox sandbox;
    quillory::test::SandboxAdmin admin(sandbox.info());
    TTwitter twitter;
    TTwitterDeployment d;
    d.ApiHost = sandbox.info().apiHost;
    d.CAFile = sandbox.info().caFile;
    ApplyDeployment(d, twitter);
    TTwitterTimeline& following = twitter.Timelines().Following();
    following.SetUserID(sandbox.info().userId);
    int delivered = 0;
    twitter.OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet* tweet) {
      ++delivered;
      following.SetSinceID(tweet->ID());
    };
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
