// The response parser against real response bodies and the edge cases of each conversion.
#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Twitter_Data.h"
#include "parser_support.h"

namespace quillory {
namespace {

using parser_support::ExpectDate;
using parser_support::Fixture;
using parser_support::kDate;
using parser_support::TweetWith;

// Dates in these tests are checked in UTC.
class Parser : public parser_support::ParserFixture {};

// --- the fixtures ---

TEST_F(Parser, TimelineTestiverseDeliversOldestFirst) {
  // The fixture lists two statuses newest first, and Timeline hands them back reversed, so the
  // older one by both date and ID comes first.
  auto tweets = Timeline(Fixture("user_timeline_v1_2009_twitter4j_testiverse.json"));
  ASSERT_EQ(tweets.size(), 2u);
  const TTwitterTweet& first = *tweets[0];  // the array's last element
  EXPECT_EQ(first.ID(), 2045153422);
  EXPECT_EQ(first.Msg(), "The dawning of a new era: The era of the Testiverse");
  EXPECT_EQ(first.Source(), "web");
  ExpectDate(first.Created(), Utc(2009, 6, 5, 17, 18, 51));
  // No geo or place member leaves both flags false and the coordinate and place fields at their
  // defaults.
  EXPECT_FALSE(first.Geo().HasCoordinates);
  EXPECT_FALSE(first.Place().HasPlace);
  // With no entities member, Entities() is a null pointer rather than an empty entities object.
  // EntityListsAbsentEmptyOrFilled separates these two cases.
  EXPECT_EQ(first.Entities(), nullptr);
  EXPECT_EQ(first.RetweetCount(), 0);

  const TTwitterTweet& second = *tweets[1];
  // This ID is above the 32-bit unsigned range, so the assertion only holds because IDs are kept
  // as 64-bit integers.
  EXPECT_EQ(second.ID(), 3296814485);
  EXPECT_EQ(second.Msg(), "Testing");
  EXPECT_EQ(second.Source(),
            R"(<a href="http://twitterrific.com" rel="nofollow">Twitterrific</a>)");
  ExpectDate(second.Created(), Utc(2009, 8, 13, 23, 54, 48));
  // A tweet that is not a reply reads as reply ID 0 and an empty screen name, not as an error.
  EXPECT_EQ(second.ReplyTo_TweetID(), 0);
  EXPECT_TRUE(second.ReplyTo_ScreenName().empty());

  const TTwitterUser* user = second.User();
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->ID(), 44940026);
  EXPECT_EQ(user->Name(), "Anita Doller");
  EXPECT_EQ(user->ScreenName(), "testiverse");
  EXPECT_TRUE(user->URL().empty());
  EXPECT_EQ(user->Followers(), 14);
  EXPECT_EQ(user->Friends(), 25);
  EXPECT_EQ(user->Favorites(), 1);
  EXPECT_EQ(user->TweetCount(), 15);
  // The UTC offset is in seconds, so -28800 is eight hours west of UTC.
  EXPECT_EQ(user->UTCOffset(), -28800);
  EXPECT_EQ(user->TimeZone(), "Pacific Time (US & Canada)");
  EXPECT_FALSE(user->Following());  // null
  EXPECT_TRUE(user->Language().empty());
  ExpectDate(user->Created(), Utc(2009, 6, 5, 17, 7, 9));
  // A colour is stored with the byte order of its hex text reversed and a zero top byte. For
  // example, the text C0DEED becomes 0x00EDDEC0.
  EXPECT_EQ(user->ProfileStyle().ColorBackground, 0x00E8E49Au);
  EXPECT_EQ(user->ProfileStyle().ColorText, 0u);
  EXPECT_EQ(user->ProfileStyle().ColorLink, 0x00FF0000u);
  EXPECT_EQ(user->ProfileStyle().ColorSidebarFill, 0x0092FFE0u);
  EXPECT_EQ(user->ProfileStyle().ColorSidebarBorder, 0x0044BC87u);
  EXPECT_EQ(user->ProfileStyle().ImageBackground,
            "http://s.twimg.com/a/1258674567/images/themes/theme1/bg.png");
  EXPECT_FALSE(user->ProfileStyle().HasBackgroundTitle);
  EXPECT_EQ(user->TweetLatest(), nullptr);
}

TEST_F(Parser, TimelineTwitterRuby) {
  auto tweets = Timeline(Fixture("user_timeline_v1_2010_twitter-ruby.json"));
  ASSERT_EQ(tweets.size(), 1u);
  const TTwitterTweet& t = *tweets[0];
  EXPECT_EQ(t.ID(), 28416898759);
  EXPECT_EQ(t.ReplyTo_TweetID(), 28416708070);
  EXPECT_EQ(t.ReplyTo_UserID(), 14565733);
  EXPECT_EQ(t.ReplyTo_ScreenName(), "chriskottom");
  EXPECT_EQ(t.RetweetCount(), 0);  // null
  EXPECT_NE(t.Msg().find("I'll fix it"), std::string::npos);
  ExpectDate(t.Created(), Utc(2010, 10, 22, 15, 50, 35));
  ASSERT_NE(t.User(), nullptr);
  EXPECT_EQ(t.User()->ScreenName(), "sferik");
  EXPECT_EQ(t.User()->Location(), "San Francisco");
  EXPECT_TRUE(t.User()->Following());
  EXPECT_TRUE(t.User()->GeoEnabled());
  EXPECT_EQ(t.User()->Language(), "en");
  EXPECT_EQ(t.User()->ProfileStyle().ColorSidebarBorder, 0x00EDDEC0u);  // C0DEED
  // By the same byte reversal, 0x00B48400 comes from the link colour text 0084B4.
  EXPECT_EQ(t.User()->ProfileStyle().ColorLink, 0x00B48400u);
  ExpectDate(t.User()->Created(), Utc(2007, 7, 16, 12, 59, 1));
}

TEST_F(Parser, TimelineWithEntitiesAndTrimmedUsers) {
  auto tweets = Timeline(Fixture("timeline_SYNTHETIC_spring_entities.json"));
  ASSERT_EQ(tweets.size(), 2u);
  const TTwitterTweet& older = *tweets[0];
  EXPECT_EQ(older.ID(), 54321);
  EXPECT_EQ(older.ReplyTo_UserID(), 112233);  // given as text
  ASSERT_NE(older.Entities(), nullptr);
  // This older record has an entities object whose lists are all present but empty. So each list
  // factory exists and counts zero, unlike an absent entities member, which gives null.
  EXPECT_EQ(older.Entities()->URLs()->Count(), 0);
  EXPECT_EQ(older.Entities()->HashTags()->Count(), 0);
  EXPECT_EQ(older.Entities()->Mentions()->Count(), 0);

  const TTwitterTweet& t = *tweets[1];
  EXPECT_EQ(t.ID(), 12345);
  EXPECT_EQ(t.Msg(), "Tweet 1");
  EXPECT_EQ(t.ReplyTo_UserID(), 332211);
  EXPECT_EQ(t.ReplyTo_TweetID(), 123123123123);
  EXPECT_EQ(t.RetweetCount(), 12);
  EXPECT_TRUE(t.Retweeted());
  EXPECT_TRUE(t.Favorited());
  ExpectDate(t.Created(), Utc(2010, 7, 13, 17, 38, 21));
  ASSERT_NE(t.User(), nullptr);
  EXPECT_EQ(t.User()->ID(), 112233);
  EXPECT_EQ(t.User()->ScreenName(), "habuma");
  EXPECT_EQ(t.User()->Created(), 0);  // the user carries no date
  const TTwitterEntities* e = t.Entities();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->URLs()->Count(), 1);
  // StartPos and EndPos come from the element's two-number indices array, here 10 and 30.
  EXPECT_EQ(e->URLs()->Items(0).URL, "http://t.co/t35tur1");
  EXPECT_EQ(e->URLs()->Items(0).URLExpanded, "http://fb.me/t35tur1");
  EXPECT_EQ(e->URLs()->Items(0).StartPos, 10);
  EXPECT_EQ(e->URLs()->Items(0).EndPos, 30);
  ASSERT_EQ(e->HashTags()->Count(), 1);
  EXPECT_EQ(e->HashTags()->Items(0).Tag, "testhash");
  EXPECT_EQ(e->HashTags()->Items(0).StartPos, 89);
  ASSERT_EQ(e->Mentions()->Count(), 2);
  EXPECT_EQ(e->Mentions()->Items(0).ScreenName, "ukuleleman");
  EXPECT_EQ(e->Mentions()->Items(0).Name, "Bucky Greenhorn");
  EXPECT_EQ(e->Mentions()->Items(0).ID, 11223344);
  EXPECT_EQ(e->Mentions()->Items(1).ID, 44332211);
  EXPECT_EQ(e->Mentions()->Items(1).StartPos, 23);
  EXPECT_EQ(e->Mentions()->Items(1).EndPos, 37);
}

TEST_F(Parser, StatusWithGeoAndPlace) {
  auto t = parser.ParseTweet(Fixture("status_v1_2012_geo_place_quac.json"));
  ASSERT_NE(t, nullptr);
  // This ID is above 2^53, where a double can no longer hold every integer, so exact equality
  // shows it was not read through a double.
  EXPECT_EQ(t->ID(), 186339941163339776);
  EXPECT_EQ(t->Msg(), "Guantes, bufanda, tenis y chamarra :) #Viena");
  EXPECT_EQ(
      t->Source(),
      R"(<a href="http://twitter.com/#!/download/iphone" rel="nofollow">Twitter for iPhone</a>)");
  ExpectDate(t->Created(), Utc(2012, 4, 1, 6, 31, 18));
  // Geo and Coordinates are read separately but agree here. Latitude comes before longitude in
  // both.
  EXPECT_TRUE(t->Geo().HasCoordinates);
  EXPECT_DOUBLE_EQ(t->Geo().Lat, 48.24424304);
  EXPECT_DOUBLE_EQ(t->Geo().Long, 16.37778864);
  EXPECT_TRUE(t->Coordinates().HasCoordinates);
  EXPECT_DOUBLE_EQ(t->Coordinates().Lat, 48.24424304);
  EXPECT_DOUBLE_EQ(t->Coordinates().Long, 16.37778864);
  const TTwitterPlaceData& p = t->Place();
  EXPECT_TRUE(p.HasPlace);
  EXPECT_EQ(p.PlaceType, "city");
  EXPECT_EQ(p.CountryCode, "AT");
  EXPECT_EQ(p.URL, "http://api.twitter.com/1/geo/id/9f659d51e5c5deae.json");
  EXPECT_EQ(p.FullName, "Vienna, Vienna");
  EXPECT_EQ(p.Name, "Vienna");
  EXPECT_EQ(p.Country, "Austria");
  EXPECT_EQ(p.ID, "9f659d51e5c5deae");
  // The box takes Left and Top from the first corner and Right from the second. Bottom comes from
  // the third corner's latitude, so Top is the smaller latitude here.
  EXPECT_DOUBLE_EQ(p.BoundingBox.Left, 16.182302);
  EXPECT_DOUBLE_EQ(p.BoundingBox.Top, 48.117666);
  EXPECT_DOUBLE_EQ(p.BoundingBox.Right, 16.577511);
  EXPECT_DOUBLE_EQ(p.BoundingBox.Bottom, 48.322574);
  ASSERT_NE(t->Entities(), nullptr);
  EXPECT_EQ(t->Entities()->URLs()->Count(), 0);
  ASSERT_EQ(t->Entities()->HashTags()->Count(), 1);
  EXPECT_EQ(t->Entities()->HashTags()->Items(0).Tag, "Viena");
  EXPECT_EQ(t->Entities()->HashTags()->Items(0).StartPos, 38);
  EXPECT_EQ(t->Entities()->HashTags()->Items(0).EndPos, 44);
  const TTwitterUser* u = t->User();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->ID(), 249409866);
  // Texts are kept as given, including a trailing space and repeated spaces; nothing is trimmed or
  // collapsed.
  EXPECT_EQ(u->Name(), "Montse Alcaraz ");
  // Non-ASCII characters in the description come back as raw UTF-8 bytes in the std::string.
  EXPECT_EQ(u->Description(), "you  It's exhausting being this Juicy \xE2\x9D\xA4");
  EXPECT_TRUE(u->ProfileStyle().HasBackgroundTitle);
  EXPECT_EQ(u->ProfileStyle().ColorBackground, 0x002B548Bu);
  EXPECT_EQ(u->ProfileStyle().ColorSidebarFill, 0x00FFFFFFu);
  EXPECT_EQ(u->ProfileStyle().ColorSidebarBorder, 0x006833F0u);
  // -21600 seconds is six hours west of UTC.
  EXPECT_EQ(u->UTCOffset(), -21600);
  EXPECT_EQ(u->TweetCount(), 5252);
  EXPECT_EQ(u->Favorites(), 415);
  EXPECT_EQ(u->Language(), "es");
  EXPECT_TRUE(u->GeoEnabled());
  EXPECT_FALSE(u->Notifications());
  ExpectDate(u->Created(), Utc(2011, 2, 9, 0, 21, 15));
}

TEST_F(Parser, UserWithLatestTweetAndEscapes) {
  auto u = parser.ParseUserInfo(Fixture("users_show_v1_2011_entities_jeremie_laval.json"));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->ID(), 78638939);
  // Non-ASCII letters in the name arrive as two-byte UTF-8 sequences, whatever escaping the body
  // used for them.
  EXPECT_EQ(u->Name(), "J\xC3\xA9r\xC3\xA9mie Laval");
  EXPECT_EQ(u->URL(), "http://neteril.org");
  EXPECT_EQ(u->ProfileImage(),
            "http://a0.twimg.com/profile_images/704431243/twitter_med_normal.png");
  EXPECT_EQ(u->Location(), "Dublin");
  // A zero offset is read as a real value of 0, just like a missing one would be.
  EXPECT_EQ(u->UTCOffset(), 0);
  EXPECT_EQ(u->Followers(), 147);
  EXPECT_EQ(u->Friends(), 156);
  EXPECT_EQ(u->ProfileStyle().ColorBackground, 0x001F1B1Au);
  EXPECT_EQ(u->ProfileStyle().ColorLink, 0x00EFC22Fu);
  ExpectDate(u->Created(), Utc(2009, 9, 30, 16, 6, 47));
  const TTwitterTweet* s = u->TweetLatest();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ID(), 27377622015025152);
  // Reply IDs go through the same exact 64-bit path as tweet IDs; both values here exceed 2^53.
  EXPECT_EQ(s->ReplyTo_TweetID(), 27333417410498560);
  EXPECT_EQ(s->ReplyTo_UserID(), 6501992);
  EXPECT_EQ(s->ReplyTo_ScreenName(), "silverSpoon");
  // The status nested in a user has no author of its own, so code walking from a user to its
  // latest tweet must not expect User() to be set there.
  EXPECT_EQ(s->User(), nullptr);
  ExpectDate(s->Created(), Utc(2011, 1, 18, 14, 51, 48));
  ASSERT_NE(s->Entities(), nullptr);
  EXPECT_EQ(s->Entities()->HashTags()->Count(), 0);
  ASSERT_EQ(s->Entities()->Mentions()->Count(), 1);
  EXPECT_EQ(s->Entities()->Mentions()->Items(0).ScreenName, "silverSpoon");
  EXPECT_EQ(s->Entities()->Mentions()->Items(0).Name, "roundcrisis");
  EXPECT_EQ(s->Entities()->Mentions()->Items(0).ID, 6501992);
  EXPECT_EQ(s->Entities()->Mentions()->Items(0).EndPos, 12);
  const TTwitterURLFactory* urls = s->Entities()->URLs();
  ASSERT_EQ(urls->Count(), 3);
  EXPECT_EQ(urls->Items(0).URL, "http://ur1.ca/2wkqu");
  // A URL entity without an expanded form leaves URLExpanded empty.
  EXPECT_TRUE(urls->Items(0).URLExpanded.empty());
  EXPECT_EQ(urls->Items(2).URL, "http://ur1.ca/2wkud");
  EXPECT_EQ(urls->Items(2).StartPos, 106);
  EXPECT_EQ(urls->Items(2).EndPos, 125);
}

TEST_F(Parser, UserPengwynn) {
  auto u = parser.ParseUserInfo(Fixture("users_show_v1_2011_twitter-ruby_pengwynn.json"));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->ID(), 14100886);
  EXPECT_EQ(u->ScreenName(), "pengwynn");
  EXPECT_NE(u->Description().find("design & development"), std::string::npos);
  EXPECT_EQ(u->Followers(), 2902);
  EXPECT_EQ(u->Favorites(), 67);
  EXPECT_EQ(u->TweetCount(), 4160);
  EXPECT_TRUE(u->Following());
  EXPECT_EQ(u->ProfileStyle().ColorBackground, 0x00EFEFEFu);
  EXPECT_EQ(u->ProfileStyle().ColorLink, 0x00E9AB35u);
  ASSERT_NE(u->TweetLatest(), nullptr);
  EXPECT_EQ(u->TweetLatest()->ID(), 26745802235842561);
  EXPECT_EQ(
      u->TweetLatest()->Source(),
      R"(<a href="http://itunes.apple.com/us/app/X/id409789998?mt=12" rel="nofollow">X for Mac</a>)");
  // This latest tweet carries no entities member, so Entities() is null rather than an empty
  // object.
  EXPECT_EQ(u->TweetLatest()->Entities(), nullptr);
}

TEST_F(Parser, WrappedUserIsNotJson) {
  // ParseUserInfo gives null, without throwing, when the body does not parse as JSON. JSON that
  // parses but is not a user object throws instead, as the Errors cases show.
  EXPECT_EQ(parser.ParseUserInfo(Fixture("users_show_v1_tweetable_flippyhead_WRAPPED.json")),
            nullptr);
}

TEST_F(Parser, RateLimitFixtures) {
  struct Case {
    const char* file;
    TDateTime reset;
    // resetUnix is the same instant as reset in Unix seconds: 1262304000 for the start of 2010,
    // plus 93 days and 19:45:13, gives 1270410313.
    std::int64_t resetUnix;
  };
  for (const Case& c :
       {Case{"rate_limit_status_v1_tweetable.json", Utc(2010, 4, 4, 19, 45, 13), 1270410313},
        Case{"rate_limit_status_v1_spring_unauthenticated.json", Utc(2011, 11, 14, 18, 40, 55),
             1321296055}}) {
    // The clock is read before the parse, so the parser's own reading is at most a moment later.
    // The two-second tolerance covers that gap and the rounding to whole seconds.
    const double before = static_cast<double>(::time(nullptr));
    const TTwitterRateLimitData data = parser.ParseRateLimit(Fixture(c.file));
    EXPECT_EQ(data.HourlyLimit, 150) << c.file;
    EXPECT_EQ(data.RemainingHits, 149) << c.file;
    ExpectDate(data.ResetTime, c.reset);
    // These reset times lie years in the past, so the seconds until the reset come out negative.
    EXPECT_LT(data.ResetInSeconds, 0);
    EXPECT_NEAR(data.ResetInSeconds, static_cast<double>(c.resetUnix) - before, 2.0) << c.file;
  }
}

TEST_F(Parser, FriendFixtures) {
  const auto bare = parser.ParseFriends(Fixture("friends_ids_v1_bare_array_tweetable.json"));
  ASSERT_TRUE(bare.has_value());
  // A bare JSON array of IDs is accepted as well as the cursored object form below.
  ASSERT_EQ(bare->size(), 339u);
  EXPECT_EQ(bare->front(), 17333183);
  EXPECT_EQ((*bare)[2], 12685);
  // The smallest value lies deep inside the list, so this checks that every element was read, not
  // just the first few.
  EXPECT_EQ(*std::min_element(bare->begin(), bare->end()), 586);

  const auto paged =
      parser.ParseFriends(Fixture("friends_ids_cursored_page1_twitter-ruby_ids_list.json"));
  ASSERT_TRUE(paged.has_value());
  // For the cursored form, only the "ids" member is taken, in its original order.
  EXPECT_EQ(*paged, (TTwitterFriendIDs{14100886, 22469930, 351223419}));
}

// --- the worked values ---

TEST_F(Parser, TimelineOrderAndAbsentTweets) {
  // An empty array gives no tweets, no callback calls and no error.
  EXPECT_TRUE(Timeline("[]").empty());

  // The array holds IDs 3, 2, 1 and the callbacks arrive as 1, 2, 3: records are delivered from
  // the last array element to the first.
  auto three = Timeline("[" + TweetWith(R"("id": 3)") + "," + TweetWith(R"("id": 2)") + "," +
                        TweetWith(R"("id": 1)") + "]");
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0]->ID(), 1);
  EXPECT_EQ(three[1]->ID(), 2);
  EXPECT_EQ(three[2]->ID(), 3);

  // A null element is still delivered, as a null pointer in its reversed place, not dropped. So
  // callers must check each tweet before using it.
  auto withNull =
      Timeline("[" + TweetWith(R"("id": 2)") + ", null, " + TweetWith(R"("id": 1)") + "]");
  ASSERT_EQ(withNull.size(), 3u);
  EXPECT_EQ(withNull[0]->ID(), 1);
  EXPECT_EQ(withNull[1], nullptr);
  EXPECT_EQ(withNull[2]->ID(), 2);
}

TEST_F(Parser, TimelineRootsThatAreNotArrays) {
  // A root that is not an array gives an empty timeline without throwing. Whitespace around an
  // empty array is accepted.
  for (const char* root : {"{}", "5", "\"text\"", "true", "null", " [ ] "}) {
    EXPECT_TRUE(Timeline(root).empty()) << root;
  }
  // A single tweet object as the root is not ignored like {}; it fails with a conversion error.
  EXPECT_THROW(Timeline(TweetWith("")), ETwitterConvertError);
  // Text that is not complete JSON, including an empty body and a trailing comma, throws
  // ETwitterParseError rather than giving an empty timeline.
  for (const char* bad : {"", "[", "not json", "[1,]", "{\"a\":1"}) {
    EXPECT_THROW(Timeline(bad), ETwitterParseError) << bad;
  }
}

TEST_F(Parser, TimelineWithoutCallbackStillReads) {
  // A null callback is allowed: the timeline is still read and checked, and the tweets are simply
  // dropped.
  EXPECT_NO_THROW(parser.ParseTimeline("[" + TweetWith("") + "]", nullptr, ttHome));
  // A record without a date is no tweet: left out and counted, not a failed timeline.
  const TTwitterTimelineProblems problems = parser.ParseTimeline("[{}]", nullptr, ttHome);
  // The undated record is counted in Skipped, and First holds a message naming the missing member.
  EXPECT_EQ(problems.Skipped, 1);
  EXPECT_NE(problems.First.find("\"created_at\""), std::string::npos) << problems.First;
}

TEST_F(Parser, TimelineLeavesOutARecordWithoutADateAndGoesOn) {
  std::vector<std::unique_ptr<TTwitterTweet>> got;
  // The kind passed in is handed to the callback unchanged. Here it is ttUser, which is why this
  // test does not go through the Timeline helper.
  const TTwitterTimelineProblems problems = parser.ParseTimeline(
      "[" + TweetWith(R"("id": 3)") + R"(, {"id": 2}, )" + TweetWith(R"("id": 1)") + "]",
      [&](TTwitterTimelines, std::unique_ptr<TTwitterTweet> t) { got.push_back(std::move(t)); },
      ttUser);
  // The middle record has no date, so only the two dated ones arrive, still newest-last. The skip
  // does not count as Incomplete.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->ID(), 1);
  EXPECT_EQ(got[1]->ID(), 3);
  EXPECT_EQ(problems.Skipped, 1);
  EXPECT_EQ(problems.Incomplete, 0);
  EXPECT_NE(problems.First.find("\"created_at\""), std::string::npos) << problems.First;
}

TEST_F(Parser, CallbackMayParseAgain) {
  std::vector<std::int64_t> ids;
  // Each callback runs a nested ParseTweet and ParseFriends on the same parser. The interleaved
  // result 1, 100, 7, 2, 100, 7 shows the outer timeline resumes at its next element after each
  // nested parse.
  parser.ParseTimeline(
      "[" + TweetWith(R"("id": 2)") + "," + TweetWith(R"("id": 1)") + "]",
      [&](TTwitterTimelines, std::unique_ptr<TTwitterTweet> t) {
        ids.push_back(t->ID());
        auto inner = parser.ParseTweet(TweetWith(R"("id": 100)"));
        ids.push_back(inner->ID());
        const auto friends = parser.ParseFriends("[7]");
        ids.push_back(friends->at(0));
      },
      ttHome);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 100, 7, 2, 100, 7}));
}

// Of a repeat's original the record keeps its id and author: enough to know the repeat for what it
// is; anything but an object with an id is no original.
TEST_F(Parser, ARepeatKnowsItsOriginal) {
  // A null screenName marks a case where no original is expected; the other fields are then
  // unused.
  const struct {
    const char* members;
    std::int64_t id;
    std::int64_t userId;
    const char* screenName;
  } cases[] = {
      {R"("id": 9, "retweeted_status": {"id": 5, "user": {"id": 7, "screen_name": "ada"}})", 5, 7,
       "ada"},
      {R"("id": 9, "retweeted_status": {"id_str": "9007199254740993", "user": {"id_str": "8"}})",
       9007199254740993, 8, ""},
      {R"("id": 9, "retweeted_status": {"id": 5})", 5, 0, ""},
      {R"("id": 9, "retweeted_status": null)", 0, 0, nullptr},
      {R"("id": 9, "retweeted_status": false)", 0, 0, nullptr},
      {R"("id": 9, "retweeted_status": {"text": "no id"})", 0, 0, nullptr},
      {R"("id": 9)", 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    auto tweet = parser.ParseTweet(TweetWith(c.members));
    ASSERT_NE(tweet, nullptr);
    const TTwitterRetweetedStatus* original = tweet->RetweetedStatus();
    if (!c.screenName) {
      EXPECT_EQ(original, nullptr);
      continue;
    }
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->ID, c.id);
    EXPECT_EQ(original->UserID, c.userId);
    EXPECT_EQ(original->ScreenName, c.screenName);
    // A copy keeps it.
    EXPECT_EQ(tweet->Clone()->RetweetedStatus()->ID, c.id);
  }
}

struct IdCase {
  const char* json;
  std::int64_t expected;
};

// Ids combines the UTC fixture with a parameter, so each IdCase below runs as its own test.
class Ids : public Parser, public testing::WithParamInterface<IdCase> {};

TEST_P(Ids, AreExactOverTheSigned64BitRange) {
  auto tweet = parser.ParseTweet(TweetWith(std::string(R"("id": )") + GetParam().json));
  ASSERT_NE(tweet, nullptr);
  EXPECT_EQ(tweet->ID(), GetParam().expected) << GetParam().json;
}

// 9007199254740993 is 2^53+1, the first integer a double cannot hold. Quoted IDs may carry a sign
// and surrounding spaces. null, [] and {} read as 0, and booleans as 1 or 0. Fractions round to
// the nearest integer with halves going to even: 2.5 gives 2, 3.5 gives 4, and -0.5 gives 0.
INSTANTIATE_TEST_SUITE_P(Values, Ids,
                         testing::Values(IdCase{"9007199254740993", 9007199254740993},
                                         IdCase{"9223372036854775807", INT64_MAX},
                                         IdCase{"9223372036854775806", 9223372036854775806},
                                         IdCase{"-9223372036854775808", INT64_MIN},
                                         IdCase{"\"9007199254740993\"", 9007199254740993},
                                         IdCase{"\"9223372036854775807\"", INT64_MAX},
                                         IdCase{"\" -42 \"", -42}, IdCase{"\"+7\"", 7},
                                         IdCase{"null", 0}, IdCase{"[]", 0}, IdCase{"{}", 0},
                                         IdCase{"true", 1}, IdCase{"false", 0},
                                         // a fraction: nearest, halves to even
                                         IdCase{"2.5", 2}, IdCase{"3.5", 4}, IdCase{"-2.5", -2},
                                         IdCase{"2.4999", 2}, IdCase{"1e3", 1000},
                                         IdCase{"-0.5", 0}));

struct ErrorCase {
  // The input is a whole response body, so a case can test a missing date as well as a bad member.
  std::string json;       // a whole response for ParseTweet or ParseUserInfo
  bool user;              // read as a user
  bool range;             // range error, else conversion error
  std::string mentioned;  // in the message
};

class Errors : public Parser, public testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, NameTheMemberAndTheValue) {
  const ErrorCase& c = GetParam();
  // ETwitterRangeError is caught before ETwitterConvertError, so each error type is told apart
  // whether or not one derives from the other. Any other exception type escapes and fails the
  // test.
  try {
    if (c.user) {
      parser.ParseUserInfo(c.json);
    } else {
      parser.ParseTweet(c.json);
    }
    FAIL() << "no error for " << c.json;
  } catch (const ETwitterRangeError& e) {
    EXPECT_TRUE(c.range) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.mentioned), std::string::npos) << e.what();
  } catch (const ETwitterConvertError& e) {
    EXPECT_FALSE(c.range) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.mentioned), std::string::npos) << e.what();
  }
}

// The smallest date member that lets a user object parse, so each user case can break exactly one
// other member.
const std::string kUserDate = R"("created_at": "Fri Jun 05 17:07:09 +0000 2009")";

INSTANTIATE_TEST_SUITE_P(
    Values, Errors,
    testing::Values(
        ErrorCase{R"({"id": 1})", false, false, "\"created_at\""},
        ErrorCase{R"({"created_at": null})", false, false, "\"created_at\": cannot convert null"},
        ErrorCase{R"({"created_at": "Tue Jul xx 17:38:21 +0000 2010"})", false, false,
                  "Tue Jul xx"},
        ErrorCase{R"({"created_at": 5})", false, false, "\"created_at\""},
        ErrorCase{TweetWith(R"("id": "12a")"), false, false, "\"id\": cannot convert \"12a\""},
        ErrorCase{TweetWith(R"("id": "")"), false, false, "\"id\""},
        ErrorCase{TweetWith(R"("id": "1.5")"), false, false, "\"1.5\""},
        ErrorCase{TweetWith(R"("retweet_count": "five")"), false, false, "\"retweet_count\""},
        // Only digits followed by "+" read as a capped count.
        ErrorCase{TweetWith(R"("retweet_count": "+")"), false, false, "\"retweet_count\""},
        ErrorCase{TweetWith(R"("retweet_count": "1+2")"), false, false, "\"retweet_count\""},
        ErrorCase{TweetWith(R"("retweet_count": "-5+")"), false, false, "\"retweet_count\""},
        ErrorCase{TweetWith(R"("retweet_count": "100++")"), false, false, "\"retweet_count\""},
        ErrorCase{TweetWith(R"("retweet_count": "99999999999999999999+")"), false, true,
                  "\"retweet_count\""},
        ErrorCase{TweetWith(R"("id": "100+")"), false, false, "\"id\""},
        // A user lookup whose answer is not a user object.
        ErrorCase{"{}", true, false, "\"created_at\""},
        ErrorCase{"[]", true, false, "a user object"}, ErrorCase{"5", true, false, "a user object"},
        ErrorCase{R"("alice")", true, false, "a user object"},
        ErrorCase{R"({"id": 7})", true, false, "\"created_at\""},
        ErrorCase{TweetWith(R"("id": 9223372036854775808)"), false, true, "9223372036854775808"},
        ErrorCase{TweetWith(R"("id": "9223372036854775808")"), false, true, "\"id\""},
        ErrorCase{TweetWith(R"("id": -1e19)"), false, true, "\"id\""},
        ErrorCase{TweetWith(R"("id": 1e300)"), false, true, "\"id\""},
        ErrorCase{TweetWith(R"("truncated": "maybe")"), false, false, "\"truncated\""},
        ErrorCase{TweetWith(R"("geo": {"coordinates": ["north", 1]})"), false, false, "\"geo\""},
        ErrorCase{TweetWith(R"("entities": {"urls": [{"indices": [2147483648, 1]}]})"), false, true,
                  "\"indices\": 2147483648"},
        ErrorCase{TweetWith(R"("entities": {"hashtags": [{"indices": [0, -2147483649]}]})"), false,
                  true, "\"indices\""},
        ErrorCase{TweetWith(R"("entities": {"user_mentions": [{"id": "x"}]})"), false, false,
                  "\"id\""},
        ErrorCase{TweetWith(R"("user": {"created_at": "bad"})"), false, false, "\"bad\""},
        ErrorCase{TweetWith(R"("user": {"created_at": "Fri Jun 05 17:07:09 +0000 20x9"})"), false,
                  false, "20x9"},
        ErrorCase{"{" + kUserDate + R"(, "utc_offset": 2147483648})", true, true,
                  "\"utc_offset\": 2147483648"},
        ErrorCase{"{" + kUserDate + R"(, "utc_offset": "-2147483649"})", true, true,
                  "\"utc_offset\""},
        ErrorCase{"{" + kUserDate + R"(, "profile_text_color": "C0DEEG"})", true, false,
                  "\"profile_text_color\": cannot convert \"C0DEEG\""},
        ErrorCase{"{" + kUserDate + R"(, "status": {"id": 1}})", true, false, "\"created_at\""},
        ErrorCase{R"({"created_at": "nonsense"})", true, false, "nonsense"}));

// Members are matched by their whole name: a key one character off, in any part of a name of
// any length, or a name with something after it, is not that member; of two equal keys the
// first counts.
TEST_F(Parser, MemberNamesMatchExactlyAndTheFirstCounts) {
  // Each key differs from a real member by case, one letter, a prefix, a suffix or a trailing
  // space, or is empty. The second "Location" only differs by case. None of them may fill a field.
  const std::string nearMisses = "{" + kUserDate + R"(,
      "iD": 1, "ie": 2, "uRl": "x", "namE": "x", "nam": "x", "names": "x",
      "locatioN": "x", "Location": "x", "followers_cuont": 3,
      "profile_tExt_color": "C0DEED", "profile_text_colour": "C0DEED",
      "profile_sidEbar_border_color": "C0DEED", "profile_sidebar_bordEr_color": "C0DEED",
      "profile_sidebar_border_colOr": "C0DEED", "profile_background_image_url_https": "x",
      "": "x", "statuses_count ": 4})";
  const auto missed = parser.ParseUserInfo(nearMisses);
  ASSERT_NE(missed, nullptr);
  EXPECT_EQ(missed->ID(), 0);
  EXPECT_EQ(missed->URL(), "");
  EXPECT_EQ(missed->Name(), "");
  EXPECT_EQ(missed->Location(), "");
  EXPECT_EQ(missed->Followers(), 0);
  EXPECT_EQ(missed->TweetCount(), 0);
  // Colour members that were not matched leave clNone, not zero.
  EXPECT_EQ(missed->ProfileStyle().ColorText, clNone);
  EXPECT_EQ(missed->ProfileStyle().ColorSidebarBorder, clNone);
  EXPECT_EQ(missed->ProfileStyle().ImageBackground, "");

  // id, name and border colour each appear twice. The first value, 7, "first" and C0DEED, must win
  // over the later ones.
  const auto first = parser.ParseUserInfo("{" + kUserDate + R"(, "id": 7, "name": "first",
      "profile_sidebar_border_color": "C0DEED", "id": 8, "name": "second",
      "profile_sidebar_border_color": "000000", "profile_background_image_url": "u"})");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ID(), 7);
  EXPECT_EQ(first->Name(), "first");
  EXPECT_EQ(first->ProfileStyle().ColorSidebarBorder, 0xEDDEC0u);
  EXPECT_EQ(first->ProfileStyle().ImageBackground, "u");
}

TEST_F(Parser, ThirtyTwoBitFieldsTakeTheirWholeRange) {
  // The exact 32-bit extremes are accepted, both as a number and as text.
  auto user = parser.ParseUserInfo("{" + kUserDate + R"(, "utc_offset": -2147483648})");
  EXPECT_EQ(user->UTCOffset(), INT32_MIN);
  user = parser.ParseUserInfo("{" + kUserDate + R"(, "utc_offset": "2147483647"})");
  EXPECT_EQ(user->UTCOffset(), INT32_MAX);
  // -3600.5 lies halfway between -3601 and -3600, and rounding a half to even gives -3600.
  user = parser.ParseUserInfo("{" + kUserDate + R"(, "utc_offset": -3600.5})");
  EXPECT_EQ(user->UTCOffset(), -3600);
}

// The service answered "100+" for tweets retweeted more than a hundred times.
TEST_F(Parser, ACappedRetweetCountReadsAsItsDigits) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {R"("100+")", 100}, {R"(" 100+ ")", 100}, {R"("0+")", 0}, {R"("5")", 5}, {"7", 7}};
  for (const auto& [json, count] : cases) {
    const auto tweet = parser.ParseTweet(TweetWith(std::string(R"("retweet_count": )") + json));
    ASSERT_NE(tweet, nullptr) << json;
    EXPECT_EQ(tweet->RetweetCount(), count) << json;
  }
  const auto timeline = Timeline("[" + TweetWith(R"("id": 2, "retweet_count": "100+")") + "," +
                                 TweetWith(R"("id": 1, "retweet_count": 3)") + "]");
  ASSERT_EQ(timeline.size(), 2u);
  // The timeline is reversed, so the capped record, ID 2, is the second one delivered.
  EXPECT_EQ(timeline[1]->RetweetCount(), 100);
}

// A body far above the usual size is read whole, and the next small one still reads.
TEST_F(Parser, ALargeBodyIsReadWhole) {
  std::string large = "[";
  // The body grows to at least 3 MiB (3 << 20 bytes). With each record a little over 1000 bytes,
  // that is nearly three thousand tweets.
  while (large.size() < (std::size_t{3} << 20)) {
    // A size of 1 means only "[" has been written, so no comma goes before the first record.
    if (large.size() > 1) large += ',';
    large += TweetWith(R"("id": 5, "text": ")" + std::string(1000, 'x') + "\"");
  }
  large += "]";
  std::size_t delivered = 0;
  parser.ParseTimeline(
      large,
      [&](TTwitterTimelines, std::unique_ptr<TTwitterTweet> t) { delivered += t != nullptr; },
      ttHome);
  EXPECT_GT(delivered, 1000u);
  // Parsing a small body right after the large one checks that the parser's state after a large
  // body does not break the next read.
  EXPECT_EQ(Timeline("[" + TweetWith(R"("id": 1)") + "]").size(), 1u);
}

TEST_F(Parser, ValueRuleForTextsAndFlags) {
  // This checks how each value becomes text or a flag. Numbers and booleans become their JSON
  // text, arrays and null give an empty string, 1 and "true" count as true, and {} counts as
  // false. The number 123 becomes "123" and 1.5 becomes "1.5".
  auto t = parser.ParseTweet(TweetWith(
      R"("text": 12, "source": true, "in_reply_to_screen_name": ["a"], "favorited": 1,
         "retweeted": "true", "truncated": {}, "retweet_count": "5",
         "place": {"id": 123, "name": null, "country": 1.5})"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Msg(), "12");
  EXPECT_EQ(t->Source(), "true");
  EXPECT_TRUE(t->ReplyTo_ScreenName().empty());
  EXPECT_TRUE(t->Favorited());
  EXPECT_TRUE(t->Retweeted());
  EXPECT_FALSE(t->IsTruncated());
  EXPECT_EQ(t->RetweetCount(), 5);
  EXPECT_EQ(t->Place().ID, "123");
  EXPECT_TRUE(t->Place().Name.empty());
  EXPECT_EQ(t->Place().Country, "1.5");
}

TEST_F(Parser, TextsKeepTheirEscapesResolvedAndNothingElse) {
  // JSON escapes are resolved, and the surrogate pair becomes one four-byte UTF-8 sequence. HTML
  // entities such as &amp; are left exactly as written.
  auto t =
      parser.ParseTweet(TweetWith(R"("text": "a &amp; b \u003Cb\u003E \ud83d\ude00 \"q\"\n")"));
  EXPECT_EQ(t->Msg(), "a &amp; b <b> \xF0\x9F\x98\x80 \"q\"\n");
}

TEST_F(Parser, EntityListsAbsentEmptyOrFilled) {
  auto none = parser.ParseTweet(TweetWith(""));
  EXPECT_EQ(none->Entities(), nullptr);
  auto nulls = parser.ParseTweet(TweetWith(R"("entities": null)"));
  EXPECT_EQ(nulls->Entities(), nullptr);
  // An entities object with an empty urls list gives an empty factory. A list that is absent or
  // null gives a null factory, so callers must check each list pointer.
  auto some = parser.ParseTweet(TweetWith(R"("entities": {"urls": [], "user_mentions": null})"));
  ASSERT_NE(some->Entities(), nullptr);
  ASSERT_NE(some->Entities()->URLs(), nullptr);
  EXPECT_EQ(some->Entities()->URLs()->Count(), 0);
  EXPECT_EQ(some->Entities()->HashTags(), nullptr);
  EXPECT_EQ(some->Entities()->Mentions(), nullptr);
}

TEST_F(Parser, EntityElementsWithoutIndicesRepeatThePreviousPositions) {
  // Indices are copied only when present. An element without them keeps the previous element's
  // positions, and the first keeps 0,0. The null element adds a copy of the element before it. [7]
  // sets start 7 with end 0, and a null indices value resets both to 0.
  auto t = parser.ParseTweet(TweetWith(R"("entities": {"hashtags": [
      {"text": "first"}, {"text": "b", "indices": [5, 9]}, {"text": "c"},
      null, {"text": "e", "indices": [7]}, {"text": "f", "indices": null}]})"));
  const TTwitterHashTagFactory* tags = t->Entities()->HashTags();
  ASSERT_EQ(tags->Count(), 6);
  struct Expected {
    std::int32_t start, end;
    const char* tag;
  };
  const Expected expected[] = {{0, 0, "first"}, {5, 9, "b"},
                               {5, 9, "c"},     {5, 9, "c"},  // a null element writes nothing
                               {7, 0, "e"},     {0, 0, "f"}};
  for (std::int32_t i = 0; i < tags->Count(); ++i) {
    EXPECT_EQ(tags->Items(i).StartPos, expected[i].start) << i;
    EXPECT_EQ(tags->Items(i).EndPos, expected[i].end) << i;
    EXPECT_EQ(tags->Items(i).Tag, expected[i].tag) << i;
  }
}

TEST_F(Parser, GeoAndPlaceShapes) {
  struct Case {
    const char* members;
    bool has;
    double lat, lon;
  };
  // A bare geo array is read as longitude then latitude, while an object's coordinates are read as
  // latitude then longitude. A geo object without coordinates, or a string, still sets
  // HasCoordinates with 0,0.
  for (const Case& c :
       {Case{R"("geo": null)", false, 0, 0}, Case{"", false, 0, 0},
        Case{R"("geo": [16.5, 48.25])", true, 48.25, 16.5},
        Case{R"("geo": {"coordinates": [48.25, 16.5]})", true, 48.25, 16.5},
        Case{R"("geo": {"type": "Point"})", true, 0, 0}, Case{R"("geo": "here")", true, 0, 0}}) {
    auto t = parser.ParseTweet(TweetWith(c.members));
    EXPECT_EQ(t->Geo().HasCoordinates, c.has) << c.members;
    EXPECT_EQ(t->Geo().Lat, c.lat) << c.members;
    EXPECT_EQ(t->Geo().Long, c.lon) << c.members;
  }
  auto place = parser.ParseTweet(
      TweetWith(R"("place": {"bounding_box": {"coordinates": [[[1, 2], [3, 4]]]}})"));
  EXPECT_TRUE(place->Place().HasPlace);
  EXPECT_EQ(place->Place().BoundingBox.Left, 0);  // corner 2 missing
  auto box = parser.ParseTweet(
      TweetWith(R"("place": {"bounding_box": {"coordinates": [[[1], [3], [5, 6]]]}})"));
  EXPECT_EQ(box->Place().BoundingBox.Left, 1);
  EXPECT_EQ(box->Place().BoundingBox.Top, 0);
  EXPECT_EQ(box->Place().BoundingBox.Right, 3);
  EXPECT_EQ(box->Place().BoundingBox.Bottom, 6);
}

TEST_F(Parser, ColoursOfAUser) {
  // Only six-digit hex text gives a colour. Three digits, an empty string, null and an absent
  // member all give clNone, while a non-hex digit throws, as in the Errors cases.
  auto u =
      parser.ParseUserInfo("{" + kUserDate +
                           R"(, "profile_background_color": "C0DEED", "profile_text_color": "FFF",
      "profile_link_color": "", "profile_sidebar_fill_color": null})");
  EXPECT_EQ(u->ProfileStyle().ColorBackground, 0x00EDDEC0u);
  EXPECT_EQ(u->ProfileStyle().ColorText, clNone);
  EXPECT_EQ(u->ProfileStyle().ColorLink, clNone);
  EXPECT_EQ(u->ProfileStyle().ColorSidebarFill, clNone);
  EXPECT_EQ(u->ProfileStyle().ColorSidebarBorder, clNone);  // missing
}

TEST_F(Parser, TextThatIsNotJson) {
  // ParseTweet and ParseUserInfo return null for text that is not JSON; the other three throw
  // ETwitterParseError. Trailing text after a complete value and invalid UTF-8 bytes count as not
  // JSON.
  for (const char* text : {"", "<html>", "{", "[1, 2", "{\"id\": 1} trailing", "\xFF\xFE"}) {
    EXPECT_EQ(parser.ParseTweet(text), nullptr) << text;
    EXPECT_EQ(parser.ParseUserInfo(text), nullptr) << text;
    EXPECT_THROW(parser.ParseRateLimit(text), ETwitterParseError) << text;
    EXPECT_THROW(parser.ParseFriends(text), ETwitterParseError) << text;
    EXPECT_THROW(Timeline(text), ETwitterParseError) << text;
  }
  // JSON null also gives a null pointer for a single tweet or user, without an error.
  EXPECT_EQ(parser.ParseTweet("null"), nullptr);
  EXPECT_EQ(parser.ParseUserInfo("null"), nullptr);
}

TEST_F(Parser, Friends) {
  struct Case {
    const char* json;
    std::optional<TTwitterFriendIDs> expected;
  };
  // "6" reads as 6, 7.5 rounds half to even to 8, and null reads as 0. An object without a usable
  // ids array, a null root or a number root gives nullopt, not an empty list.
  for (const Case& c :
       {Case{R"({"ids": [1, 2, 3]})", TTwitterFriendIDs{1, 2, 3}},
        Case{"[4, 5]", TTwitterFriendIDs{4, 5}}, Case{"[]", TTwitterFriendIDs{}},
        Case{R"({"ids": ["6", 7.5, null]})", TTwitterFriendIDs{6, 8, 0}},
        Case{R"({"next_cursor": 0})", std::nullopt}, Case{R"({"ids": null})", std::nullopt},
        Case{"null", std::nullopt}, Case{"17", std::nullopt}}) {
    EXPECT_EQ(parser.ParseFriends(c.json), c.expected) << c.json;
  }
  // Friend IDs are 32-bit here, so one past either end of that range throws a range error.
  EXPECT_THROW(parser.ParseFriends("[2147483648]"), ETwitterRangeError);
  EXPECT_THROW(parser.ParseFriends(R"({"ids": [-2147483649]})"), ETwitterRangeError);
  EXPECT_THROW(parser.ParseFriends(R"({"ids": ["x"]})"), ETwitterConvertError);
}

// This builds the service's date text for a given instant. gmtime_r makes it independent of TZ,
// and the default C locale gives English day and month names.
std::string ServiceDate(time_t when) {
  tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  strftime(text, sizeof text, "%a %b %d %H:%M:%S +0000 %Y", &utc);
  return text;
}

// The wall clock with its fraction kept, so that the caller can round it to the nearest second.
double NowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The reset time is whole seconds; rounding to the nearest whole second gives exactly the
// offset as long as the parse happens within half a second of the moment the text was made
// for. Try again in the rare case it straddles that.
std::int32_t ResetInSecondsFor(TTwitterParser& parser, int offset, std::string* text = nullptr) {
  // If before is 100.4, the base is 100. If after is 100.6, it rounds to 101, so the parse may
  // have straddled a second boundary and the loop tries again. After six attempts the last result
  // is returned anyway.
  for (int attempt = 0;; ++attempt) {
    const double before = NowSeconds();
    const auto base = static_cast<time_t>(std::llround(before));
    const std::string date = ServiceDate(base + offset);
    const TTwitterRateLimitData data = parser.ParseRateLimit(
        R"({"hourly_limit": 350, "remaining_hits": "12", "reset_time": ")" + date + "\"}");
    const double after = NowSeconds();
    if (std::llround(after) == base || attempt == 5) {
      if (text) *text = date;
      return data.ResetInSeconds;
    }
  }
}

TEST_F(Parser, RateLimitResetAheadAndInThePast) {
  std::string date;
  // The text for the +90 case is kept so that the same body can be parsed once more below and its
  // other fields checked.
  EXPECT_EQ(ResetInSecondsFor(parser, 90, &date), 90) << date;
  EXPECT_EQ(ResetInSecondsFor(parser, -90), -90);
  EXPECT_EQ(ResetInSecondsFor(parser, 0), 0);

  const TTwitterRateLimitData data = parser.ParseRateLimit(
      R"({"hourly_limit": 350, "remaining_hits": "12", "reset_time": ")" + date + "\"}");
  EXPECT_EQ(data.HourlyLimit, 350);
  // The count "12" is given as a string and still reads as the integer 12.
  EXPECT_EQ(data.RemainingHits, 12);
  // ParseDate is static, so the same conversion can be used here without a parser object; the
  // fixture's TZ is UTC at this point.
  ExpectDate(data.ResetTime, TTwitterParser::ParseDate(date));
}

TEST_F(Parser, RateLimitResetTimeIsLocal) {
  // POSIX TZ signs are reversed, so CET-1 means one hour east of UTC. TearDown restores the
  // previous zone afterwards.
  setenv("TZ", "CET-1", 1);
  const TTwitterRateLimitData data =
      parser.ParseRateLimit(R"({"reset_time": "Sun Apr 04 19:45:13 +0000 2010"})");
  // ResetTime is local time: 19:45:13 UTC comes out as 20:45:13 in this zone.
  ExpectDate(data.ResetTime, Utc(2010, 4, 4, 20, 45, 13));
}

TEST_F(Parser, RateLimitFailures) {
  // The reset time is required; every other member may be missing, but it may not be missing, null
  // or unreadable.
  EXPECT_THROW(parser.ParseRateLimit("{}"), ETwitterConvertError);
  EXPECT_THROW(parser.ParseRateLimit(R"({"reset_time": null})"), ETwitterConvertError);
  EXPECT_THROW(parser.ParseRateLimit(R"({"reset_time": "soon"})"), ETwitterConvertError);
  // 1e10 is above the 32-bit range of the hourly limit.
  EXPECT_THROW(parser.ParseRateLimit(
                   R"({"hourly_limit": 1e10, "reset_time": "Sun Apr 04 19:45:13 +0000 2010"})"),
               ETwitterRangeError);
  EXPECT_THROW(parser.ParseRateLimit(
                   R"({"remaining_hits": "x", "reset_time": "Sun Apr 04 19:45:13 +0000 2010"})"),
               ETwitterConvertError);
  // Further than 68 years away does not fit 32 bits of seconds.
  EXPECT_THROW(parser.ParseRateLimit(R"({"reset_time": "Sun Apr 04 19:45:13 +0000 1900"})"),
               ETwitterRangeError);
}

TEST_F(Parser, DeepNestingIsRefusedOrRead) {
  // A chain of users and their latest tweets, deeper than any real response.
  std::string json;
  // Each level nests a tweet and a user, so 300 levels make about 600 nested objects. A real
  // response never goes this deep.
  const int depth = 300;
  for (int i = 0; i < depth; ++i)
    json += "{" + std::string(kDate) + R"(, "user": {)" + kUserDate + R"(, "status": )";
  // The innermost user's status is null, which ends the chain.
  json += "null";
  for (int i = 0; i < depth; ++i) json += "}}";
  auto t = parser.ParseTweet(json);
  ASSERT_NE(t, nullptr);
  // The clone has to copy the whole chain; its first user must still have a latest tweet.
  auto copy = t->Clone();
  EXPECT_NE(copy->User()->TweetLatest(), nullptr);
  // Past the reader's depth limit the text counts as not JSON.
  EXPECT_EQ(parser.ParseTweet(std::string(5000, '[') + std::string(5000, ']')), nullptr);
}

}  // namespace
}  // namespace quillory
