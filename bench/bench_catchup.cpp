// One catch-up after an absence: 800 new tweets on the Following timeline, fetched by paging
// back from the newest against a local sandbox over loopback TLS. Prints the requests it took,
// the tweets received, whether a gap was left, and the wall and CPU time of the whole catch-up.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "own_sandbox.h"
#include "sandbox_following.h"

namespace quillory {
namespace {

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

int Run() {
  constexpr int kAbsent = 800;
  constexpr int kRuns = 5;
  quillory::bench::OwnSandbox sandbox(QUILLORY_SANDBOX_BIN);
  quillory::test::SandboxAdmin admin(sandbox.info());
  TTwitter twitter;
  int delivered = 0;
  TTwitterTimeline& following = quillory::bench::FollowingOf(sandbox.info(), twitter, delivered);
  following.SetMaxStore(1000);
  admin.makeTweets(1, sandbox.info().user);
  following.GetNewTweets({});  // the newest tweet before the absence, and a warm connection

  const TTwitterCatchUpLimits limits;
  std::vector<double> cpu, wall;
  TTwitterCatchUp last;
  for (int run = 0; run < kRuns; ++run) {
    admin.reset();  // a fresh allowance for each run
    admin.makeTweets(kAbsent, sandbox.info().user);
    delivered = 0;
    const double cpuStart = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    last = following.GetNewTweets(limits);
    cpu.push_back(CpuSeconds() - cpuStart);
    wall.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
    if (delivered != kAbsent) std::printf("run %d delivered %d of %d\n", run, delivered, kAbsent);
  }
  std::printf("catch-up of %d new tweets on the Following timeline, loopback TLS:\n", kAbsent);
  std::printf("  answers of at most %d tweets, at most %d tweets and %d extra requests\n",
              limits.PageSize, limits.MaxTweets, limits.MaxExtraRequests);
  std::printf("  requests: %d, tweets received: %d, gap told: %s\n", last.Requests, last.Received,
              last.Gap ? "yes (the bound was reached)" : "no");
  std::printf("  wall time: %.1f ms, CPU time: %.1f ms (median of %d runs)\n", Median(wall) * 1000,
              Median(cpu) * 1000, kRuns);
  return 0;
}

}  // namespace
}  // namespace quillory

int main() {
  try {
    return quillory::Run();
  } catch (const std::exception& e) {
    std::printf("catch-up benchmark skipped: %s\n", e.what());
    return 0;
  }
}
