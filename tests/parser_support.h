// What the parser tests share: fixture bodies, dates checked in UTC, a timeline gathered in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Twitter_Data.h"

namespace quillory::parser_support {

// A file under tests/fixtures, e.g. "statusnet/home_timeline.json".
inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLORY_FIXTURES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A tweet's date member, and a tweet object of that date with the given members.
inline constexpr const char* kDate = R"("created_at": "Tue Jul 13 17:38:21 +0000 2010")";

inline std::string TweetWith(const std::string& members) {
  return std::string("{") + kDate + (members.empty() ? "" : ", ") + members + "}";
}

inline void ExpectDate(TDateTime actual, TDateTime expected) {
  EXPECT_NEAR(actual, expected, 1e-9)
      << DateTimeToUnix(actual) << " vs " << DateTimeToUnix(expected);
}

class ParserFixture : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TZ")) FOldZone = old;
    setenv("TZ", "UTC0", 1);
  }
  void TearDown() override {
    if (FOldZone) {
      setenv("TZ", FOldZone->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

  // The tweets as delivered, oldest first; what could not be read as given into *problems.
  std::vector<std::unique_ptr<TTwitterTweet>> Timeline(
      std::string_view json, TTwitterTimelineProblems* problems = nullptr) {
    std::vector<std::unique_ptr<TTwitterTweet>> tweets;
    const TTwitterTimelineProblems found = parser.ParseTimeline(
        json,
        [&](TTwitterTimelines kind, std::unique_ptr<TTwitterTweet> tweet) {
          EXPECT_EQ(kind, ttHome);
          tweets.push_back(std::move(tweet));
        },
        ttHome);
    if (problems) *problems = found;
    return tweets;
  }

  static TDateTime Utc(int y, int m, int d, int h, int n, int s) {
    return EncodeDateTime(y, m, d, h, n, s);
  }

  TTwitterParser parser;
  std::optional<std::string> FOldZone;
};

}  // namespace quillory::parser_support
