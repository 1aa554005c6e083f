// Signed GET and signed POST per second, set beside Python's oauthlib signing the same requests
// in the same run (what a user would reach for instead).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "Twitter_OAuth.h"
#include "Twitter_StringComposer.h"

namespace {

using namespace quillory;

const TOAuthConsumer kConsumer("ck-1.key", "consumer secret");
const TOAuthToken kToken("42-token", "token secret");
const TTwitterURLAssembler kAssembler("api.example.test");
const std::string kStatus = "Grüße ~ *star* 1+1 = 2 & €5 (50%) naïve!";

// The transport's order of calls for a signed GET.
void BM_SignedGet(benchmark::State& state) {
  const std::string url =
      kAssembler.Timeline(ttHome, 20, 12345678901234, 0, 0, "", true, false, false, 0);
  const TOAuthSignatureMethod_HMAC_SHA1 hmac;
  for (auto _ : state) {
    TOAuthRequest request(url);
    request.SetHTTPURL(url);
    request.FromConsumerAndToken(kConsumer, &kToken, url).Sign_Request(hmac, kConsumer, &kToken);
    benchmark::DoNotOptimize(request.genGetAuthHeader());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignedGet);

// The transport's order of calls for a POST: header and form body.
void BM_SignedPost(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<TTwitterParamFactory> params;
    const std::string url =
        kAssembler.PostTweet(kStatus, 0, 181, 181, "", false, false, true, params);
    TOAuthRequest request(url);
    request.FromConsumerAndToken(kConsumer, &kToken, url);
    request.SetHTTPURL(url);
    benchmark::DoNotOptimize(request.genAuthHeader(kConsumer, kToken, &params->Entries(), url));
    benchmark::DoNotOptimize(TOAuthRequest::encodeParams(params->Entries(), "&", false, true));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignedPost);

// Keeps each benchmark's rate for the comparison printed after the run. Both sides are timed in
// CPU seconds of their own process, so a busy machine skews neither.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred &&
          run.cpu_accumulated_time > 0) {
        rates[run.run_name.function_name] =
            static_cast<double>(run.iterations) / run.cpu_accumulated_time;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Runs the oauthlib timing script; 0 when it cannot run.
std::map<std::string, double> OAuthlibRates() {
  std::map<std::string, double> rates;
  const std::string command = std::string("/usr/bin/python3 ") + OAUTHLIB_RATE_SCRIPT + " 1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return rates;
  double get = 0;
  double post = 0;
  if (std::fscanf(pipe, "get_per_second=%lf post_per_second=%lf", &get, &post) == 2) {
    rates["BM_SignedGet"] = get;
    rates["BM_SignedPost"] = post;
  }
  pclose(pipe);
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto oauthlib = OAuthlibRates();
  std::printf("\nrequests per CPU second\n%-14s %14s %18s %8s  (goal >= 20x)\n", "request",
              "quillory", "oauthlib", "ratio");
  for (const auto& [name, rate] : reporter.rates) {
    const auto other = oauthlib.find(name);
    if (other == oauthlib.end() || other->second <= 0) {
      std::printf("%-14s %14.0f %18s %8s\n", name.c_str(), rate, "unavailable", "-");
    } else {
      std::printf("%-14s %14.0f %18.0f %7.1fx\n", name.c_str(), rate, other->second,
                  rate / other->second);
    }
  }
  return 0;
}
