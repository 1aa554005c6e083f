// ttwitter's command line and output, without a service.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Twitter_Data.h"
#include "ttwitter_format.h"
#include "ttwitter_options.h"

namespace quillory::ttwitter {
namespace {

// Splits on whitespace with stream extraction, so runs of blanks give no empty words and an empty
// line gives an empty vector. That is how the first refused case reaches parseOptions with no
// arguments. Words can never contain blanks, so such arguments are built by hand.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Options may come before or after the command, as "--count=5" or as a separate value. The since
// value is above 2^31, so it checks that since is not narrowed to 32 bits.
TEST(TTwitterOptions, ReadsCommandsArgumentsAndOptions) {
  const Options o = parseOptions(
      Split("--config d.ini --user alice --json timeline following --since 12345678901234 "
            "--count=5"));
  EXPECT_EQ(o.config, "d.ini");
  EXPECT_EQ(o.user, "alice");
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.command, "timeline");
  EXPECT_EQ(o.args, std::vector<std::string>{"following"});
  EXPECT_EQ(o.since, 12345678901234);
  EXPECT_EQ(o.count, 5);

  // Built by hand because the text holds a blank. "--" ends option parsing, so text starting with
  // a dash becomes an argument and is not read as an unknown option, unlike "retweet -5" below.
  const Options post =
      parseOptions({"post", "--config", "d.ini", "--reply-to", "9", "--", "-1 °C"});
  EXPECT_EQ(post.command, "post");
  EXPECT_EQ(post.args, std::vector<std::string>{"-1 °C"});
  EXPECT_EQ(post.replyTo, 9);

  // Only the user timeline takes a second argument, the name.
  const Options user = parseOptions(Split("--config d timeline user bob"));
  EXPECT_EQ(user.args, (std::vector<std::string>{"user", "bob"}));

  // Both the "--server=URL" form and a user with "@host" are kept as written.
  const Options elsewhere =
      parseOptions(Split("--server=https://social.example/gs/ --user alice@social.example login"));
  EXPECT_EQ(elsewhere.server, "https://social.example/gs/");
  EXPECT_EQ(elsewhere.user, "alice@social.example");
  EXPECT_EQ(elsewhere.command, "login");
}

// Each line must be refused with UsageError; the streamed line names the failing case in the test
// output.
TEST(TTwitterOptions, RefusesWhatCannotBeRun) {
  const std::vector<std::string> bad = {
      "",                                              // no command
      "--config d frobnicate",                         // unknown command
      "--config d --loud accounts",                    // unknown option
      "--config d post",                               // missing text
      "--config d post a b",                           // surplus argument
      "--config d follow",                             // missing name
      "--config d ratelimit now",                      // surplus argument
      "--config d timeline",                           // missing kind
      "--config d timeline home bob",                  // a name only for user timelines
      "--config d post hi --since 3",                  // option of another command
      "--config d timeline home --reply-to 3",         // option of another command
      "--config d timeline home --count 0",            // not positive
      "--config d timeline home --count x",            // not a number
      "--config d timeline home --since 1e3",          // not a whole number
      "--config d timeline home --count 99999999999",  // out of range
      "--config d favorite abc",                       // not an id
      "--config d retweet -5",                         // not an id (an unknown option)
      "--config d accounts --user",                    // option without value
  };
  for (const std::string& line : bad) {
    EXPECT_THROW(parseOptions(Split(line)), UsageError) << line;
  }
}

// The help text must list the flag indented by two blanks, like every other option.
TEST(TTwitterOptions, VerboseWritesTheLibrarysLog) {
  EXPECT_TRUE(parseOptions(Split("--config d --verbose accounts")).verbose);
  EXPECT_FALSE(parseOptions(Split("--config d accounts")).verbose);
  EXPECT_NE(helpText("").find("  --verbose "), std::string::npos);
}

// Help and version parse without --config, and a bare command parses too. A command's help must
// name it, and the general help must list every command indented by two blanks. An unknown command
// is refused even with --help.
TEST(TTwitterOptions, HelpNeedsNothingElse) {
  EXPECT_TRUE(parseOptions({"--version"}).version);
  EXPECT_FALSE(parseOptions({"accounts"}).version);  // the deployment file is looked for
  const Options general = parseOptions({"--help"});
  EXPECT_TRUE(general.help);
  EXPECT_NE(helpText(general.command).find("Usage: ttwitter"), std::string::npos);
  for (const std::string& command : commandNames()) {
    const Options o = parseOptions({command, "--help"});
    EXPECT_TRUE(o.help);
    EXPECT_NE(helpText(command).find(command), std::string::npos) << command;
    EXPECT_NE(helpText({}).find("  " + command), std::string::npos) << command;
  }
  EXPECT_THROW(parseOptions({"nonsense", "--help"}), UsageError);
}

TEST(TTwitterFormat, JsonStringsAreEscaped) {
  EXPECT_EQ(jsonString("plain"), "\"plain\"");
  EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(jsonString("l1\nl2\tx\r"), "\"l1\\nl2\\tx\\r\"");
  EXPECT_EQ(jsonString(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
  // The length argument keeps the embedded NUL and the byte after it in the string.
  EXPECT_EQ(jsonString(std::string("nul\0x", 5)), "\"nul\\u0000x\"");
  EXPECT_EQ(jsonString("Grüße \xF0\x9F\x90\xA6"), "\"Grüße \xF0\x9F\x90\xA6\"");
  EXPECT_EQ(jsonString("</script>"), "\"</script>\"");
}

// Texts of the service must not drive the terminal: no control character reaches it raw.
TEST(TTwitterFormat, PlainTextEscapesControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain Grüße \xF0\x9F\x90\xA6", "plain Grüße \xF0\x9F\x90\xA6"},
      {"two\nlines\r\tand tab", "two lines  and tab"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"csi \xC2\x9B"
       "31m, nel \xC2\x85, nbsp \xC2\xA0",
       "csi \\u009b31m, nel \\u0085, nbsp \xC2\xA0"},
      {"stray \x9B, cut \xE2\x82", "stray \\x9b, cut \\xe2\\x82"},
      {"overlong \xC0\x9B", "overlong \\xc0\\x9b"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(plainText(text), shown) << shown;

  TTwitterParser parser;
  const auto tweet = parser.ParseTweet(
      R"({"id":1,"created_at":"Tue Dec 15 05:29:12 +0000 2026","text":"a\u001b[31mred\u009b",)"
      R"("user":{"id":7,"screen_name":"al\u001bice","name":"\u0007",)"
      R"("created_at":"Mon Jan 01 00:00:00 +0000 2024"}})");
  ASSERT_NE(tweet, nullptr);
  std::ostringstream plain;
  Printer(plain, false).tweet(*tweet);
  Printer(plain, false).user(*tweet->User());
  Printer(plain, false).note("done", "\x1b[0m");
  std::ostringstream json;
  Printer(json, true).tweet(*tweet);
  for (const std::string& out : {plain.str(), json.str()}) {
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << out;
  }
  EXPECT_NE(plain.str().find("@al\\x1bice: a\\x1b[31mred\\u009b"), std::string::npos);
  EXPECT_NE(json.str().find(R"("text":"a\u001b[31mred\u009b")"), std::string::npos);
}

// Zero, the date type's epoch, prints as 1899-12-30 at midnight.
TEST(TTwitterFormat, DatesAreWrittenInFull) {
  EXPECT_EQ(formatDateTime(EncodeDateTime(2026, 12, 15, 5, 29, 12)), "2026-12-15 05:29:12");
  EXPECT_EQ(formatDateTime(0), "1899-12-30 00:00:00");
}

// The id is 2^53+1, which a double cannot hold exactly, so the tweet checks that ids survive
// parsing and printing digit for digit.
TEST(TTwitterFormat, ATweetIsOneLineOfTextOrOneJsonObject) {
  TTwitterParser parser;
  const auto tweet =
      parser.ParseTweet(R"({"id":9007199254740993,"created_at":"Tue Dec 15 05:29:12 +0000 2026",)"
                        R"("text":"two\nlines \"quoted\"","user":{"id":7,"screen_name":"alice",)"
                        R"("created_at":"Mon Jan 01 00:00:00 +0000 2024"},)"
                        R"("entities":{"hashtags":[{"text":"tag","indices":[1,5]}]}})");
  ASSERT_NE(tweet, nullptr);
  std::ostringstream plain;
  Printer(plain, false).tweet(*tweet);
  // The first newline is the last character, so the tweet's own newline became a blank and the
  // record is one line.
  EXPECT_EQ(plain.str().find('\n'), plain.str().size() - 1);
  EXPECT_NE(plain.str().find("9007199254740993"), std::string::npos);
  EXPECT_NE(plain.str().find("@alice: two lines \"quoted\""), std::string::npos);

  std::ostringstream json;
  Printer(json, true).tweet(*tweet);
  const std::string line = json.str();
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  // In JSON the id appears as a number and again as a string.
  EXPECT_NE(line.find(R"("id":9007199254740993,"id_str":"9007199254740993")"), std::string::npos);
  EXPECT_NE(line.find(R"("text":"two\nlines \"quoted\"")"), std::string::npos);
  EXPECT_NE(line.find(R"("screen_name":"alice")"), std::string::npos);
  EXPECT_NE(line.find(R"("hashtags":[{"text":"tag","indices":[1,5]}])"), std::string::npos);
  // The tweet carried no urls, so the list is written as an empty array, not left out.
  EXPECT_NE(line.find(R"("urls":[])"), std::string::npos);
}

// The account has no server and no text, so only screen_name is written. ResetTime is left at zero
// and therefore prints as the epoch.
TEST(TTwitterFormat, OtherRecords) {
  std::ostringstream out;
  Printer json(out, true);
  json.friendId(586);
  json.account("alice");
  TTwitterRateLimitData limit;
  limit.HourlyLimit = 150;
  limit.RemainingHits = 149;
  limit.ResetInSeconds = 90;
  json.rateLimit(limit);
  EXPECT_EQ(out.str(),
            "{\"id\":586}\n{\"screen_name\":\"alice\"}\n"
            "{\"remaining_hits\":149,\"hourly_limit\":150,\"reset_time\":\"1899-12-30 "
            "00:00:00\",\"reset_time_in_seconds\":90}\n");
}

}  // namespace
}  // namespace quillory::ttwitter
