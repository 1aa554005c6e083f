// Turning the largest timeline fixture into records, against simdjson's own parse of the same
// bytes. Prints both throughputs and their ratio (records / simdjson; the goal is at most 2).
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Twitter_Data.h"

namespace {

using namespace quillory;

struct Timeline {
  std::string name;
  std::string text;
  std::size_t tweets = 0;
};

const Timeline& LargestTimeline() {
  static const Timeline timeline = [] {
    Timeline largest;
    for (const auto& entry : std::filesystem::directory_iterator(QUILLORY_FIXTURES_DIR)) {
      const std::string name = entry.path().filename().string();
      if (name.find("timeline") == std::string::npos || entry.path().extension() != ".json")
        continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (text.str().size() > largest.text.size()) largest = {name, text.str(), 0};
    }
    simdjson::dom::parser json;
    simdjson::dom::array array;
    if (json.parse(largest.text).get(array) == simdjson::SUCCESS) largest.tweets = array.size();
    return largest;
  }();
  return timeline;
}

void Account(benchmark::State& state, const Timeline& timeline) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * timeline.text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * timeline.tweets));
}

void BM_Simdjson(benchmark::State& state) {
  const Timeline& timeline = LargestTimeline();
  simdjson::dom::parser json;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (json.parse(timeline.text.data(), timeline.text.size(), true).get(root)) {
      state.SkipWithError("not JSON");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  Account(state, timeline);
}
BENCHMARK(BM_Simdjson);

void BM_Records(benchmark::State& state) {
  const Timeline& timeline = LargestTimeline();
  TTwitterParser parser;
  std::size_t delivered = 0;
  const TTwitterAsyncTimelineEvent receive = [&](TTwitterTimelines,
                                                 std::unique_ptr<TTwitterTweet> tweet) {
    benchmark::DoNotOptimize(tweet.get());
    ++delivered;
  };
  for (auto _ : state) parser.ParseTimeline(timeline.text, receive, ttHome);
  benchmark::DoNotOptimize(delivered);
  Account(state, timeline);
}
BENCHMARK(BM_Records);

// Keeps the best processor time per iteration of each benchmark over its repetitions for the
// summary (the machine is shared: wall-clock time says more about the neighbours).
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        const double time = run.cpu_accumulated_time / static_cast<double>(run.iterations);
        const std::string name = run.run_name.function_name;
        const auto known = seconds.find(name);
        if (known == seconds.end() || time < known->second) seconds[name] = time;
      }
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  // Alternate the two in short runs so that both meet the same load on a shared machine; the
  // summary takes the best run of each. Flags given on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=12";
  std::string minTime = "--benchmark_min_time=0.1";
  args.insert(args.begin() + 1, {interleave.data(), repetitions.data(), minTime.data()});
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Timeline& timeline = LargestTimeline();
  if (timeline.text.empty()) {
    std::fprintf(stderr, "no timeline fixture in %s\n", QUILLORY_FIXTURES_DIR);
    return 1;
  }
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto simdjson = reporter.seconds.find("BM_Simdjson");
  const auto records = reporter.seconds.find("BM_Records");
  if (simdjson == reporter.seconds.end() || records == reporter.seconds.end()) return 0;
  const double bytes = static_cast<double>(timeline.text.size());
  const double tweets = static_cast<double>(timeline.tweets);
  std::printf("\n%s: %zu bytes, %zu tweets (processor time)\n", timeline.name.c_str(),
              timeline.text.size(), timeline.tweets);
  for (const auto& [label, time] : {std::pair{"simdjson alone", simdjson->second},
                                    std::pair{"into records  ", records->second}}) {
    std::printf("%s  %9.1f MB/s  %12.0f tweets/s\n", label, bytes / time / 1e6, tweets / time);
  }
  const double ratio = records->second / simdjson->second;
  std::printf("records cost %.2fx simdjson's parse (goal: at most 2x) %s\n", ratio,
              ratio <= 2.0 ? "met" : "NOT MET");
  return 0;
}
