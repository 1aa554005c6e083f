// Which new tweets pop up: muted words in any script, muted people, repeats, replies to people the
// account does not follow, and the mentions of the polled accounts; tweets read by the real
// parser, the repeats' history from a real timeline.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_Timelines.h"
#include "tweet_filter.h"

using namespace quillory::shell;

namespace {

// A tweet as the service sends it: its id, author, text and the members given.
std::unique_ptr<quillory::TTwitterTweet> Tweet(std::int64_t AID, const std::string& AAuthor,
                                               const std::string& AText,
                                               const std::string& AMore = {}) {
  // The JSON is put together by hand, with AText and AAuthor placed between quotes as given, so
  // they must already be valid inside a JSON string; the test texts hold no quote or backslash.
  // The author's id is 1000 plus the length of the name, so "dave" gets 1004 and "alice" and
  // "carol" both get 1005.
  std::string json = R"({"id":)" + std::to_string(AID) +
                     R"(,"created_at":"Tue Dec 15 05:29:12 +0000 2026","text":)" + "\"" + AText +
                     "\"" + R"(,"user":{"id":)" + std::to_string(1000 + AAuthor.size()) +
                     R"(,"screen_name":")" + AAuthor + R"("})";
  // AMore is raw JSON members added after the user object, such as retweeted_status or the
  // in_reply_to fields, and it must start with a quoted key.
  if (!AMore.empty()) json += "," + AMore;
  json += "}";
  // The real parser reads the text, so the filters see tweets as they are built from the service's
  // JSON.
  auto tweet = quillory::TTwitterParser().ParseTweet(json);
  // A fixture the parser rejects stops the test here, with the JSON in the message, instead of
  // leaving a null tweet to be dereferenced later.
  if (!tweet) throw std::runtime_error("not a tweet: " + json);
  return tweet;
}

// A repeat by AAuthor of the tweet AOriginal by AOriginalAuthor.
std::unique_ptr<quillory::TTwitterTweet> Repeat(std::int64_t AID, const std::string& AAuthor,
                                                std::int64_t AOriginal,
                                                const std::string& AOriginalAuthor,
                                                const std::string& AText = "something") {
  // The repeat's own text has the "RT @author: text" form, and the original is nested as
  // retweeted_status with an id_str, author id 77 and the same AText. A muted word or a mention in
  // AText is therefore present in both texts.
  return Tweet(AID, AAuthor, "RT @" + AOriginalAuthor + ": " + AText,
               R"("retweeted_status":{"id_str":")" + std::to_string(AOriginal) +
                   R"(","created_at":"Tue Dec 15 05:00:00 +0000 2026","text":")" + AText +
                   R"(","user":{"id":77,"screen_name":")" + AOriginalAuthor + R"("}})");
}

// A reply by carol whose in_reply_to_user_id is AToUser; the replied-to status id is always 5,
// since only the user id decides the cases.
std::unique_ptr<quillory::TTwitterTweet> Reply(std::int64_t AID, std::int64_t AToUser) {
  return Tweet(AID, "carol", "@someone indeed",
               R"("in_reply_to_status_id":5,"in_reply_to_user_id":)" + std::to_string(AToUser));
}

// The cases expect whole-word matches that ignore case, including ß against SS and a precomposed ü
// against u with a combining mark. "S-Bahn" and "#Bahn" contain the word Bahn, while "Bahnhof" and
// "Straßenbahn" do not. In Japanese a Katakana run counts as one word. A phrase matches across
// runs of whitespace, and blank entries match nothing.
TEST(WordMatcher, WholeWordsInAnyScriptWhateverTheCase) {
  const struct {
    std::vector<std::string> muted;
    const char* text;
    bool matches;
  } cases[] = {
      {{"Bahn"}, "Die Bahn streikt", true},
      {{"Bahn"}, "Am Bahnhof ist es kalt", false},
      {{"bahn"}, "DIE BAHN STREIKT", true},
      {{"Bahn"}, "Streik bei der #Bahn!", true},
      {{"Bahn"}, "Der Bahn's Fahrplan", true},
      {{"Bahn"}, "Mit der S-Bahn", true},
      {{"Bahn"}, "Die Deutsche Bahn.", true},
      {{"Straße"}, "STRASSE gesperrt", true},
      {{"strasse"}, "Die Straße ist nass", true},
      {{"STRAẞE"}, "die straße", true},
      {{"Straße"}, "Mit der Straßenbahn", false},
      {{"Müll"}, "MÜLL überall", true},
      {{"Müll"}, "Die Müllabfuhr kommt", false},
      {{"Müll"}, "Mu\xCC\x88ll, zerlegt geschrieben", true},  // u + combining diaeresis
      {{"über"}, "Übersee", false},
      {{"東京"}, "東京タワーに行った", true},
      {{"東京"}, "京都に行った", false},
      {{"タワー"}, "東京タワーに行った", true},
      {{"タワ"}, "東京タワーに行った", false},  // a run of Katakana is one word
      {{"ねこ"}, "うちのねこがかわいい", true},
      {{"die bahn"}, "Heute streikt   die\nBahn wieder", true},
      {{"die bahn"}, "Wo sind die Bahnhöfe?", false},
      {{"example.com"}, "Siehe https://example.com/seite", true},
      {{"bahn"}, "https://www.bahnhof.de/x", false},
      {{"bahn"}, "https://bahn.de/x", true},
      {{"c++"}, "I like c++ a lot", true},
      {{"c++"}, "abc++ is no word", false},
      {{"", "  "}, "Nothing is muted by blanks", false},
      {{"Zug", "Bahn"}, "Der Zug fällt aus", true},
      {{"Bahn"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new matcher is built for each case, so no state is carried from one case to the next.
    EXPECT_EQ(TWordMatcher(c.muted).Matches(c.text), c.matches);
  }
}

TEST(TweetFilter, MutedPeopleAndWordsHideTheAuthorAndARepeatsOriginal) {
  TTweetFilters filters;
  // By the cases, the leading "@" and the spaces around a name are dropped and the name is
  // compared without case, so "@Alice" hides "ALICE". The empty entry must hide no one, which the
  // carol case checks.
  filters.Settings.MutedPeople = {"@Alice", "  bob ", ""};
  filters.Settings.MutedWords = {"Bahn"};
  const TTweetFilter filter(filters);
  const struct {
    const char* what;
    std::unique_ptr<quillory::TTwitterTweet> tweet;
    bool hidden;
  } cases[] = {
      {"by a muted person", Tweet(1, "alice", "hello"), true},
      {"by a muted person in capitals", Tweet(2, "ALICE", "hello"), true},
      {"by the other muted person", Tweet(3, "Bob", "hello"), true},
      {"a repeat of a muted person's tweet", Repeat(4, "carol", 3, "alice"), true},
      {"a repeat by a muted person", Repeat(5, "alice", 3, "carol"), true},
      {"by someone else", Tweet(6, "carol", "hello alice"), false},
      {"with a muted word", Tweet(7, "carol", "Die Bahn streikt"), true},
      {"a repeat with a muted word", Repeat(8, "carol", 3, "dave", "Die Bahn streikt"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty context: no followed set is known and the tweet is not a repeat of a seen one, so
    // only the settings decide.
    EXPECT_EQ(filter.Judge(*c.tweet, {}).Hidden, c.hidden);
  }
}

TEST(TweetFilter, RepeatsAreHiddenWhenAskedAndARepeatOfASeenTweetAlways) {
  TTweetFilters hideRepeats;
  hideRepeats.Settings.HideRepeats = true;
  const auto repeat = Repeat(20, "carol", 10, "dave");
  const auto own = Tweet(21, "carol", "my own words");
  const struct {
    const char* what;
    // The filters are held by value and "{}" gives default settings with no filter turned on.
    const TTweetFilters filters;
    const quillory::TTwitterTweet& tweet;
    bool seen;
    bool hidden;
  } cases[] = {
      {"a repeat, repeats hidden", hideRepeats, *repeat, false, true},
      {"a tweet of its own, repeats hidden", hideRepeats, *own, false, false},
      {"a repeat, no filters", {}, *repeat, false, false},
      {"a repeat of a seen tweet, no filters", {}, *repeat, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFilterContext context;
    // RepeatOfSeen is given by the caller, and the last case expects it to hide a repeat even with
    // every setting off.
    context.RepeatOfSeen = c.seen;
    EXPECT_EQ(TTweetFilter(c.filters).Judge(c.tweet, context).Hidden, c.hidden);
  }
}

// Whether a repeat's original was seen before it: the original itself, or an earlier repeat of it,
// stored in the timeline.
TEST(TweetFilter, ARepeatOfASeenTweetIsKnownFromTheTimeline) {
  quillory::TTwitter twitter;
  quillory::TTwitterTimeline& following = twitter.Timelines().Following();
  // The order of these calls matters. Tweet 10 is stored first. Repeats 25 and 30 both repeat 15,
  // which is never stored, so only 30 has an earlier repeat of its original in the timeline.
  // Repeat 40 comes after its original 10.
  following.HandleTweet(quillory::ttFollowing, Tweet(10, "dave", "the original"));
  following.HandleTweet(quillory::ttFollowing, Repeat(25, "erin", 15, "frank"));
  following.HandleTweet(quillory::ttFollowing, Repeat(30, "carol", 15, "frank"));
  following.HandleTweet(quillory::ttFollowing, Repeat(40, "carol", 10, "dave"));
  const struct {
    std::int64_t id;
    bool seen;
  } cases[] = {
      {40, true},   // its original is stored
      {30, true},   // an earlier repeat of its original is stored
      {25, false},  // the first repeat of an original not stored
      {10, false},  // no repeat
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const quillory::TTwitterTweet* tweet = following.FindTweet(c.id);
    // Every case id was fed above, so a null here means the timeline did not keep that tweet; the
    // assertion stops the case before the dereference.
    ASSERT_NE(tweet, nullptr);
    EXPECT_EQ(RepeatOfSeen(*tweet, following), c.seen);
  }
}

TEST(TweetFilter, RepliesToStrangersAreHiddenOnlyOnceTheFollowedAreKnown) {
  TTweetFilters filters;
  filters.Settings.HideRepliesToStrangers = true;
  // The account's own id is 1 (set in the context below), so a reply to user 1 counts as a reply
  // to the account itself and is not hidden.
  const std::unordered_set<std::int64_t> followed{2, 3};
  const struct {
    const char* what;
    bool setting;
    std::unique_ptr<quillory::TTwitterTweet> tweet;
    bool known;
    bool hidden;
  } cases[] = {
      {"a reply to someone followed", true, Reply(1, 2), true, false},
      {"a reply to the account itself", true, Reply(2, 1), true, false},
      {"a reply to a stranger", true, Reply(3, 9), true, true},
      {"no reply", true, Tweet(4, "carol", "hello"), true, false},
      {"a reply to a stranger, the followed unknown", true, Reply(5, 9), false, false},
      {"a reply to a stranger, the setting off", false, Reply(6, 9), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same settings object is changed for each case, and a new TTweetFilter is built from it
    // afterwards, so every case sees its own setting.
    filters.Settings.HideRepliesToStrangers = c.setting;
    TFilterContext context;
    context.OwnID = 1;
    // A null Followed means the followed accounts are not yet known. The fifth case expects a
    // reply to stranger 9 to stay visible then.
    context.Followed = c.known ? &followed : nullptr;
    EXPECT_EQ(TTweetFilter(filters).Judge(*c.tweet, context).Hidden, c.hidden);
  }
}

TEST(TweetFilter, MentionsOfThePolledAccounts) {
  TTweetFilters filters;
  filters.Accounts = {{"alice", ""}, {"Bob", "social.example:8443/gnu"}};
  const TTweetFilter filter(filters);
  const struct {
    const char* what;
    std::unique_ptr<quillory::TTwitterTweet> tweet;
    bool mention;
  } cases[] = {
      {"@name", Tweet(1, "carol", "hi @alice"), true},
      {"@name in capitals, then punctuation", Tweet(2, "carol", "hi @ALICE!"), true},
      {"at the start", Tweet(3, "carol", "@alice: look"), true},
      {"a longer name", Tweet(4, "carol", "@alicex look"), false},
      {"an e-mail address", Tweet(5, "carol", "mail me at carol@alice.example"), false},
      {"inside a word", Tweet(6, "carol", "x@alice"), false},
      {"@name@host of its server", Tweet(7, "carol", "@bob@Social.example hi"), true},
      {"@name@host at a sentence's end", Tweet(8, "carol", "Ask @bob@social.example."), true},
      {"@name@host of another server", Tweet(9, "carol", "@bob@other.example hi"), false},
      {"@name@host for an account of the own service", Tweet(10, "carol", "@alice@x.example"),
       false},
      {"@name of an account elsewhere", Tweet(11, "carol", "hi @bob"), true},
      {"no mention", Tweet(12, "carol", "hello world"), false},
      {"the mention entities",
       Tweet(13, "carol", "hello",
             R"("entities":{"user_mentions":[{"screen_name":"Alice",)"
             R"("id":1,"indices":[0,6]}]})"),
       true},
      {"a repeat of an account's tweet", Repeat(14, "carol", 3, "alice"), false},
      {"a repeat whose text mentions an account", Repeat(15, "carol", 3, "dave", "hi @alice"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the direct check and the Mention flag of the verdict must agree on every case.
    EXPECT_EQ(filter.Mentions(*c.tweet), c.mention);
    EXPECT_EQ(filter.Judge(*c.tweet, {}).Mention, c.mention);
  }
}

// A mention passes the filters the user set for kinds of tweets, but not those for people and
// words, nor the rule against repeats already seen.
TEST(TweetFilter, AMentionIsHiddenOnlyByMutedPeopleAndWordsOrAsASeenRepeat) {
  TTweetFilters filters;
  filters.Accounts = {{"alice", ""}};
  // Aggregate order decides the meaning: the cases need "Bahn" as the muted word and "mallory" as
  // the muted person. The two true values turn on the two switches that follow them.
  filters.Settings = {{"Bahn"}, {"mallory"}, true, true};
  const std::unordered_set<std::int64_t> followed{2};
  const struct {
    const char* what;
    std::unique_ptr<quillory::TTwitterTweet> tweet;
    bool seen;
    bool hidden;
  } cases[] = {
      {"a repeat", Repeat(1, "carol", 3, "dave", "hi @alice"), false, false},
      {"a reply to a stranger", Tweet(2, "carol", "@alice @zed yes", R"("in_reply_to_user_id":9)"),
       false, false},
      {"by a muted person", Tweet(3, "mallory", "@alice hi"), false, true},
      {"with a muted word", Tweet(4, "carol", "@alice die Bahn"), false, true},
      {"a repeat already seen", Repeat(5, "carol", 3, "dave", "hi @alice"), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFilterContext context;
    context.OwnID = 1;
    context.Followed = &followed;
    context.RepeatOfSeen = c.seen;
    const TTweetVerdict verdict = TTweetFilter(filters).Judge(*c.tweet, context);
    // Each case mentions alice, so the Mention flag must be set even on the verdicts that hide the
    // tweet.
    EXPECT_TRUE(verdict.Mention);
    EXPECT_EQ(verdict.Hidden, c.hidden);
  }
}

}  // namespace
