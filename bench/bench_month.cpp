// A month of polling a busy account: the client polls the Following timeline every 30 seconds,
// as the tray program does by default, while the account's friends write 600 tweets a minute
// (300 new tweets an answer). The service is a local TLS server of this program that answers
// with the tweets since the asked since_id. Prints the resident memory and the client's CPU time
// per poll at the start and at the end; with the timeline bounded as the tray program bounds it
// both stay flat.
//
//   bench_month [--days N] [--polls N] [--keep N]
//   (defaults: 30 days, keep 1000; --keep 0: unbounded; --polls overrides --days)
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_Deployment.h"
#include "certificates.h"
#include "peak_memory.h"

namespace {

namespace fs = std::filesystem;
using namespace quillory;

constexpr int kPollSeconds = 30;
constexpr int kTweetsPerMinute = 600;
constexpr std::int64_t kTweetsPerPoll = kTweetsPerMinute * kPollSeconds / 60;
constexpr std::int64_t kAuthors = 2000;
constexpr int kSample = 100;  // polls averaged at the start and at the end

// The answer to a poll: the tweets after ASince up to ALast, newest first, each with its author.
std::string Answer(std::int64_t ASince, std::int64_t ALast) {
  std::string json = "[";
  for (std::int64_t id = ALast; id > ASince; --id) {
    const std::int64_t author = 1000 + id % kAuthors;
    if (json.size() > 1) json += ',';
    json += R"({"id":)" + std::to_string(id) +
            R"(,"created_at":"Tue Dec 15 05:29:12 +0000 2026","text":"Busy tweet number )" +
            std::to_string(id) +
            R"( with a link https://example.org/a and #tag","retweet_count":0,"favorited":false,)"
            R"("user":{"id":)" +
            std::to_string(author) + R"(,"screen_name":"author)" + std::to_string(author) +
            R"(","name":"Author )" + std::to_string(author) +
            R"(","location":"Somewhere","followers_count":1234,)"
            R"("profile_image_url":"https://127.0.0.1/avatars/a)" +
            std::to_string(author) + R"(.png","created_at":"Mon Jan 01 00:00:00 +0000 2024"}})";
  }
  return json + "]";
}

// The service: every poll finds kTweetsPerPoll new tweets.
class TBusyService {
 public:
  explicit TBusyService(const fs::path& ADirectory)
      : FFiles(sandbox::makeCertificates(ADirectory.string())),
        FServer(FFiles.certFile.c_str(), FFiles.keyFile.c_str()) {
    FServer.Get("/1/statuses/following_timeline.json",
                [this](const httplib::Request& req, httplib::Response& res) {
                  const std::string since = req.get_param_value("since_id");
                  const std::int64_t from = since.empty() ? 0 : std::stoll(since);
                  FLast += kTweetsPerPoll;
                  // A type the server does not compress: its compression would cost this
                  // program far more than the client's whole poll.
                  res.set_content(Answer(std::max(from, FLast - kTweetsPerPoll), FLast),
                                  "application/octet-stream");
                });
    FServer.set_tcp_nodelay(true);
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
  }
  ~TBusyService() {
    FServer.stop();
    FThread.join();
  }
  std::string ApiHost() const { return "127.0.0.1:" + std::to_string(FPort); }
  const std::string& CAFile() const { return FFiles.caFile; }

 private:
  sandbox::CertificateFiles FFiles;
  httplib::SSLServer FServer;
  int FPort = 0;
  std::thread FThread;
  std::int64_t FLast = 0;  // only the server's one worker at a time: polls come one by one
};

double ThreadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int days = 30;
  int keep = 1000;  // the tray program's bound on its Following timeline
  std::int64_t polls = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--days") days = std::atoi(argv[i + 1]);
    if (option == "--polls") polls = std::atoll(argv[i + 1]);
    if (option == "--keep") keep = std::atoi(argv[i + 1]);
  }
  if (polls == 0) polls = std::int64_t{days} * 86400 / kPollSeconds;
  if (polls < 2 * kSample) {
    std::fprintf(stderr, "bench_month: at least %d polls are needed\n", 2 * kSample);
    return 2;
  }

  const fs::path directory =
      fs::temp_directory_path() / ("quillory-bench-month-" + std::to_string(::getpid()));
  fs::create_directories(directory);
  int status = 0;
  {
    TBusyService service(directory);
    TTwitter twitter;
    TTwitterDeployment deployment;
    deployment.ApiKey = "key";
    deployment.ApiSecret = "secret";
    deployment.ApplicationName = "Quillory";
    deployment.CallbackURL = "https://quillory.example/signed-in";
    deployment.ApiHost = service.ApiHost();
    deployment.CAFile = service.CAFile();
    ApplyDeployment(deployment, twitter);
    TTwitterTimeline& following = twitter.Timelines().Following();
    following.SetUserID(1);
    following.SetMaxStore(keep);
    std::int64_t delivered = 0;
    twitter.OnAsyncTimeline = [&](TTwitterTimelines, const TTwitterTweet* tweet) {
      following.SetSinceID(tweet->ID());
      ++delivered;
    };

    double startMs = 0, endMs = 0;
    std::size_t startRss = 0;
    try {
      for (std::int64_t poll = 0; poll < polls; ++poll) {
        const double before = ThreadCpuMs();
        following.GetTimeline();
        const double spent = ThreadCpuMs() - before;
        if (poll < kSample) startMs += spent;
        if (poll == kSample - 1) startRss = test::ProcessStatusBytes("VmRSS");
        if (poll >= polls - kSample) endMs += spent;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_month: %s\n", e.what());
      status = 1;
    }
    const std::size_t endRss = test::ProcessStatusBytes("VmRSS");
    std::printf(
        "[ figures ] %.1f days of polls every %d s at %d tweets a minute: %lld polls, "
        "%lld tweets delivered, %d kept (bound %d)\n",
        static_cast<double>(polls) * kPollSeconds / 86400, kPollSeconds, kTweetsPerMinute,
        static_cast<long long>(polls), static_cast<long long>(delivered), following.TweetCount(),
        keep);
    std::printf("[ figures ] resident memory: %.1f MiB after %d polls, %.1f MiB at the end\n",
                static_cast<double>(startRss) / (1 << 20), kSample,
                static_cast<double>(endRss) / (1 << 20));
    std::printf(
        "[ figures ] client CPU time per poll: %.2f ms over the first %d polls, %.2f ms "
        "over the last %d\n",
        startMs / kSample, kSample, endMs / kSample, kSample);
  }
  fs::remove_all(directory);
  return status;
}
