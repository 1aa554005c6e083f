// Turning a timeline into records, against simdjson's own parse of the same bytes. Prints both
// throughputs and their ratio (records / simdjson; the goal is at most 2) for the largest timeline
// fixture and for a home timeline of realistic length built from its tweets.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Twitter_Data.h"

namespace {

using namespace quillory;

// A timeline answer held in memory, with the name shown in the summary and the number of top-level
// array elements; tweets stays 0 when the text does not parse as a JSON array.
struct Timeline {
  std::string name;
  std::string text;
  std::size_t tweets = 0;
};

// Built once, on first use, by the static initialiser. It reads every file in the fixtures
// directory whose name contains "timeline" and whose extension is .json, and keeps the one with
// the most bytes; on a tie the file met first wins. When no file matches, the text stays empty,
// and main stops with an error before any benchmark runs.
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

// Formats a time as the service writes created_at, in UTC, and returns it already quoted so that
// it can stand as a JSON value; the 40-byte buffer holds the 30 characters the format produces.
std::string ServiceDate(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%a %b %d %H:%M:%S +0000 %Y", &utc);
  return '"' + std::string(text, length) + '"';
}

// The object with some members' values replaced; the others as they were.
template <typename Replace>
std::string Rewritten(simdjson::dom::object object, Replace&& replace) {
  // Members are written in their original order. A member whose replace callback returns false is
  // reserialised unchanged by simdjson::to_string.
  std::string out = "{";
  for (const auto field : object) {
    // Keys are copied between quotes without escaping, so a key holding a quote or a backslash
    // would produce invalid JSON; such a key throws instead.
    if (field.key.find_first_of("\"\\") != std::string_view::npos) {
      throw std::runtime_error("member name needs escaping");
    }
    if (out.size() > 1) out += ',';
    out += '"';
    out += field.key;
    out += "\":";
    std::string value;
    if (!replace(field.key, field.value, value)) value = simdjson::to_string(field.value);
    out += value;
  }
  return out + "}";
}

// A home timeline as the service sends it: the fixture's tweets over and over, newest first, each
// with an id and a time of its own (a few minutes apart), from 25 authors with their own ids,
// names and sign-up dates.
Timeline Synthetic(const Timeline& fixture, std::size_t count) {
  // On a fixture that is not an array, or one with no object elements, the result is an empty
  // Timeline.
  simdjson::dom::parser json;
  simdjson::dom::array array;
  if (json.parse(fixture.text).get(array) != simdjson::SUCCESS) return {};
  std::vector<simdjson::dom::object> tweets;
  for (const auto element : array) {
    simdjson::dom::object tweet;
    if (element.get(tweet) == simdjson::SUCCESS) tweets.push_back(tweet);
  }
  if (tweets.empty()) return {};
  constexpr std::int64_t kNewestId = 1000000000000000000;
  constexpr std::time_t kNewest = 1262347200;  // 2010-01-01 12:00 UTC
  constexpr std::size_t kAuthors = 25;
  // tweets is set to count up front, because the loop below writes exactly count objects.
  Timeline timeline{"synthetic home timeline", "[", count};
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = static_cast<std::int64_t>(i);
    const auto author = static_cast<std::int64_t>(i % kAuthors);
    if (i > 0) timeline.text += ',';
    // Fixture tweets are reused in turn (i % size). For i = 3 the id is kNewestId - 3 and the time
    // is kNewest - 1311 s, so both fall as i grows, newest first. The author is 3 % 25 = 3, and i
    // = 28 gives the same author.
    timeline.text += Rewritten(
        tweets[i % tweets.size()],
        [&](std::string_view key, simdjson::dom::element value, std::string& out) {
          if (key == "id") {
            out = std::to_string(kNewestId - n);
          } else if (key == "created_at") {
            out = ServiceDate(kNewest - n * 437);
          } else if (key == "user" && value.is_object()) {
            // value_unsafe is reached only after the is_object check above has passed.
            out = Rewritten(
                value.get_object().value_unsafe(),
                [&](std::string_view member, simdjson::dom::element original, std::string& text) {
                  if (member == "id") {
                    text = std::to_string(40000000 + author);
                  } else if (member == "created_at") {
                    text = ServiceDate(1200000000 + author * 3456789);
                  } else if (member == "screen_name" || member == "name") {
                    std::string_view name;
                    if (original.get(name) != simdjson::SUCCESS) return false;
                    // Appends the author number to the fixture's name, so "name" becomes "name3"
                    // for author 3. If the member is not a string, the original is kept.
                    text = '"' + std::string(name) + std::to_string(author) + '"';
                  } else {
                    return false;
                  }
                  return true;
                });
          } else {
            return false;
          }
          return true;
        });
  }
  timeline.text += ']';
  return timeline;
}

const Timeline& SyntheticTimeline() {
  static const Timeline timeline = Synthetic(LargestTimeline(), 200);
  return timeline;
}

void Account(benchmark::State& state, const Timeline& timeline) {
  // Byte and item counts let the console report show MB/s and tweets/s for each benchmark.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * timeline.text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * timeline.tweets));
}

void Simdjson(benchmark::State& state, const Timeline& timeline) {
  simdjson::dom::parser json;
  for (auto _ : state) {
    simdjson::dom::element root;
    // The third argument lets simdjson copy the text into a padded buffer when it needs one, so
    // any such copy falls inside the timed loop. A nonzero error ends the benchmark.
    if (json.parse(timeline.text.data(), timeline.text.size(), true).get(root)) {
      state.SkipWithError("not JSON");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  Account(state, timeline);
}

void Records(benchmark::State& state, const Timeline& timeline) {
  TTwitterParser parser;
  std::size_t delivered = 0;
  // The tweet is released when this callback returns, so freeing each record is part of the
  // measured cost.
  const TTwitterAsyncTimelineEvent receive = [&](TTwitterTimelines,
                                                 std::unique_ptr<TTwitterTweet> tweet) {
    benchmark::DoNotOptimize(tweet.get());
    ++delivered;
  };
  for (auto _ : state) parser.ParseTimeline(timeline.text, receive, ttHome);
  // Each iteration must deliver every array element; a shortfall marks the run as failed, so its
  // time is left out of the summary.
  if (delivered != state.iterations() * timeline.tweets) state.SkipWithError("tweets missing");
  Account(state, timeline);
}

void BM_Simdjson(benchmark::State& state) { Simdjson(state, LargestTimeline()); }
BENCHMARK(BM_Simdjson);
void BM_Records(benchmark::State& state) { Records(state, LargestTimeline()); }
BENCHMARK(BM_Records);
void BM_SimdjsonSynthetic(benchmark::State& state) { Simdjson(state, SyntheticTimeline()); }
BENCHMARK(BM_SimdjsonSynthetic);
void BM_RecordsSynthetic(benchmark::State& state) { Records(state, SyntheticTimeline()); }
BENCHMARK(BM_RecordsSynthetic);

// Keeps the best processor time per iteration of each benchmark over its repetitions for the
// summary (the machine is shared: wall-clock time says more about the neighbours).
class Reporter : public benchmark::ConsoleReporter {
 public:
  // Only RT_Iteration runs are kept, so the mean, median and deviation rows that repetitions add
  // are skipped. For each benchmark name the smallest CPU seconds per iteration over all
  // repetitions is kept.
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
  // Alternate the two in many short runs so that both meet the same load on a shared machine
  // and each finds quiet moments; the summary takes the best run of each. Flags given on the
  // command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  // These flags are inserted right after the program name. The strings are locals of main, so the
  // pointers stay valid for as long as the benchmark library reads them.
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=30";
  std::string minTime = "--benchmark_min_time=0.05";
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

  // Skips a pair when either benchmark has no entry, for example because it was filtered out or
  // failed. The ratio divides the two times: 1.6 ms for records against 1.0 ms for simdjson gives
  // 1.60x, which counts as met.
  const auto report = [&](const Timeline& shown, const char* simdjsonName,
                          const char* recordsName) {
    const auto simdjson = reporter.seconds.find(simdjsonName);
    const auto records = reporter.seconds.find(recordsName);
    if (simdjson == reporter.seconds.end() || records == reporter.seconds.end()) return;
    const double bytes = static_cast<double>(shown.text.size());
    const double tweets = static_cast<double>(shown.tweets);
    std::printf("\n%s: %zu bytes, %zu tweets (processor time)\n", shown.name.c_str(),
                shown.text.size(), shown.tweets);
    for (const auto& [label, time] : {std::pair{"simdjson alone", simdjson->second},
                                      std::pair{"into records  ", records->second}}) {
      std::printf("%s  %9.1f MB/s  %12.0f tweets/s\n", label, bytes / time / 1e6, tweets / time);
    }
    const double ratio = records->second / simdjson->second;
    std::printf("records cost %.2fx simdjson's parse (goal: at most 2x) %s\n", ratio,
                ratio <= 2.0 ? "met" : "NOT MET");
  };
  report(timeline, "BM_Simdjson", "BM_Records");
  report(SyntheticTimeline(), "BM_SimdjsonSynthetic", "BM_RecordsSynthetic");
  return 0;
}
