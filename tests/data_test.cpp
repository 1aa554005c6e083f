// Records, their copies, and the parser's date, zone and colour helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Twitter_Data.h"

namespace quillory {
namespace {

// A tweet with a user (whose latest tweet has a user of its own) and all three entity lists.
constexpr const char* kFullTweet = R"({
  "id": 9007199254740993, "created_at": "Tue Jul 13 17:38:21 +0000 2010", "text": "hello",
  "source": "web", "truncated": true, "in_reply_to_status_id": 7, "in_reply_to_user_id": 8,
  "in_reply_to_screen_name": "bob", "favorited": true, "retweeted": true, "retweet_count": 3,
  "geo": {"type": "Point", "coordinates": [48.5, 16.25]},
  "coordinates": {"type": "Point", "coordinates": [16.25, 48.5]},
  "place": {"id": "abc", "name": "Vienna", "bounding_box": {"coordinates": [[[1, 2], [3, 4], [5, 6]]]}},
  "user": {"id": 42, "screen_name": "alice", "created_at": "Fri Jun 05 17:07:09 +0000 2009",
           "profile_link_color": "C0DEED",
           "status": {"id": 5, "created_at": "Fri Jun 05 17:18:51 +0000 2009",
                      "user": {"id": 43, "created_at": "Fri Jun 05 17:07:09 +0000 2009"}}},
  "entities": {"urls": [{"url": "u", "indices": [1, 2]}], "hashtags": [{"text": "h"}],
               "user_mentions": [{"screen_name": "m", "id": 11}]}
})";

// A default-constructed tweet or user holds zero numbers, empty strings, false flags and no owned
// children; geo and place report absence through their Has flags, not through null.
TEST(Records, NewTweetAndUserAreEmpty) {
  const TTwitterTweet tweet;
  EXPECT_EQ(tweet.ID(), 0);
  EXPECT_EQ(tweet.Created(), 0);
  EXPECT_TRUE(tweet.Msg().empty());
  EXPECT_FALSE(tweet.Favorited());
  EXPECT_EQ(tweet.User(), nullptr);
  EXPECT_EQ(tweet.Entities(), nullptr);
  EXPECT_FALSE(tweet.Geo().HasCoordinates);
  EXPECT_FALSE(tweet.Place().HasPlace);

  const TTwitterUser user;
  EXPECT_EQ(user.ID(), 0);
  EXPECT_TRUE(user.ScreenName().empty());
  EXPECT_EQ(user.ProfileStyle().ColorLink, 0u);
  EXPECT_EQ(user.TweetLatest(), nullptr);
}

// AddNew stores a copy on each call, so changing tag afterwards leaves earlier elements as they
// were; Items throws std::out_of_range for negative and past-the-end indices alike.
TEST(EntityLists, AddNewAppendsCopiesInCallOrder) {
  TTwitterHashTagFactory list;
  TTwitterHashTag tag{1, 2, "a"};
  list.AddNew(tag);
  tag.Tag = "b";
  list.AddNew(tag);
  tag.Tag = "c";
  list.AddNew(tag);
  EXPECT_EQ(tag.Tag, "c");  // the argument is unchanged
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0).Tag, "a");
  EXPECT_EQ(list[1].Tag, "b");
  EXPECT_EQ(list.Items(2).Tag, "c");
  EXPECT_THROW(list.Items(3), std::out_of_range);
  EXPECT_THROW(list.Items(-1), std::out_of_range);
}

TEST(EntityLists, CopyTakesCountAndElements) {
  TTwitterMentionsFactory source;
  source.AddNew({3, 9, "ann", "Ann", 77});
  TTwitterMentionsFactory copy;
  // The static copy takes the source first and the destination second.
  TTwitterMentionsFactory::CopyMentionsFactory(&source, &copy);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy[0].ID, 77);
  EXPECT_EQ(copy[0].Name, "Ann");

  TTwitterURLFactory empty;
  TTwitterURLFactory emptyCopy;
  TTwitterURLFactory::CopyURLFactory(&empty, &emptyCopy);
  EXPECT_EQ(emptyCopy.Count(), 0);

  // A null source or destination makes the copy return without changes, so copy keeps its one
  // element instead of being cleared.
  TTwitterMentionsFactory::CopyMentionsFactory(nullptr, &copy);
  TTwitterMentionsFactory::CopyMentionsFactory(&source, nullptr);
  EXPECT_EQ(copy.Count(), 1);
}

TEST(Copies, TweetCopyIsADistinctTreeWithEqualContent) {
  TTwitterParser parser;
  // kFullTweet nests a user, that user's latest tweet and that tweet's own user, so the copy has
  // to recurse through every level.
  auto source = parser.ParseTweet(kFullTweet);
  ASSERT_NE(source, nullptr);
  auto copy = std::make_unique<TTwitterTweet>();
  TTwitterTweet::CopyTweet(source.get(), copy.get());

  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the ID must be read as an integer
  // to come through unchanged.
  EXPECT_EQ(copy->ID(), 9007199254740993);
  EXPECT_EQ(copy->Created(), source->Created());
  EXPECT_EQ(copy->Msg(), "hello");
  EXPECT_EQ(copy->ReplyTo_ScreenName(), "bob");
  EXPECT_EQ(copy->RetweetCount(), 3);
  EXPECT_EQ(copy->Geo().Lat, 48.5);
  EXPECT_EQ(copy->Place().ID, "abc");
  // The only 6 in the bounding box is the second number of its last corner pair.
  EXPECT_EQ(copy->Place().BoundingBox.Bottom, 6);
  ASSERT_NE(copy->User(), nullptr);
  // Unequal pointers show the user was duplicated rather than shared; the same check follows for
  // the latest tweet and the entity lists.
  EXPECT_NE(copy->User(), source->User());
  EXPECT_EQ(copy->User()->ScreenName(), "alice");
  // The text C0DEED becomes 0x00EDDEC0: the pairs read as red, green, blue and are packed with red
  // in the lowest byte.
  EXPECT_EQ(copy->User()->ProfileStyle().ColorLink, 0x00EDDEC0u);
  // The user's latest tweet and its own user come along.
  ASSERT_NE(copy->User()->TweetLatest(), nullptr);
  EXPECT_NE(copy->User()->TweetLatest(), source->User()->TweetLatest());
  ASSERT_NE(copy->User()->TweetLatest()->User(), nullptr);
  EXPECT_EQ(copy->User()->TweetLatest()->User()->ID(), 43);
  ASSERT_NE(copy->Entities(), nullptr);
  EXPECT_NE(copy->Entities(), source->Entities());
  EXPECT_NE(copy->Entities()->URLs(), source->Entities()->URLs());
  EXPECT_EQ(copy->Entities()->URLs()->Items(0).EndPos, 2);
  EXPECT_EQ(copy->Entities()->HashTags()->Items(0).Tag, "h");
  EXPECT_EQ(copy->Entities()->Mentions()->Items(0).ID, 11);

  // Either may go first; the other stays whole.
  source.reset();
  // The source tree is gone by now, so this read passes only if nothing in the copy points into
  // it.
  EXPECT_EQ(copy->User()->TweetLatest()->User()->ID(), 43);
  // Clone gives a fresh owned tree, which must stay readable after copy is destroyed next.
  auto again = copy->Clone();
  copy.reset();
  EXPECT_EQ(again->Entities()->Mentions()->Items(0).ScreenName, "m");
}

// The source may live inside the destination: here it is the destination's author's latest
// tweet, which replacing the author frees (AddressSanitizer catches a read after that).
TEST(Copies, ATweetMayBeCopiedOntoTheTweetThatHoldsIt) {
  TTwitterParser parser;
  auto tweet = parser.ParseTweet(kFullTweet);
  ASSERT_NE(tweet, nullptr);
  TTwitterTweet::CopyTweet(tweet->User()->TweetLatest(), tweet.get());
  EXPECT_EQ(tweet->ID(), 5);
  // Fields missing from the nested tweet overwrite the outer tweet's values with empty ones: the
  // copy replaces the whole tweet rather than merging into it.
  EXPECT_EQ(tweet->Msg(), "");
  EXPECT_EQ(tweet->RetweetCount(), 0);
  EXPECT_EQ(tweet->Entities(), nullptr);
  EXPECT_EQ(tweet->Place().ID, "");
  ASSERT_NE(tweet->User(), nullptr);
  EXPECT_EQ(tweet->User()->ID(), 43);
  // The nested tweet's user has no latest tweet of its own, so after the copy the chain ends one
  // level down.
  EXPECT_EQ(tweet->User()->TweetLatest(), nullptr);
}

TEST(Copies, AbsentPartsStayAbsent) {
  TTwitterParser parser;
  // With only an ID and a date, the parser leaves user and entities null, and the copy keeps them
  // null instead of creating empty objects.
  auto bare = parser.ParseTweet(R"({"id": 1, "created_at": "Tue Jul 13 17:38:21 +0000 2010"})");
  ASSERT_NE(bare, nullptr);
  TTwitterTweet copy;
  TTwitterTweet::CopyTweet(bare.get(), &copy);
  EXPECT_EQ(copy.ID(), 1);
  EXPECT_EQ(copy.User(), nullptr);
  EXPECT_EQ(copy.Entities(), nullptr);

  // An entities object holding only an empty hashtag array gives a present but empty hashtag list
  // and no URL or mention lists; the copy keeps that exact shape.
  auto partial = parser.ParseTweet(
      R"({"created_at": "Tue Jul 13 17:38:21 +0000 2010", "entities": {"hashtags": []}})");
  TTwitterEntities entities;
  TTwitterEntities::CopyEntities(partial->Entities(), &entities);
  EXPECT_EQ(entities.URLs(), nullptr);
  ASSERT_NE(entities.HashTags(), nullptr);
  EXPECT_EQ(entities.HashTags()->Count(), 0);
  EXPECT_EQ(entities.Mentions(), nullptr);
}

TEST(Copies, AbsentSourceOrDestinationChangesNothing) {
  TTwitterParser parser;
  auto tweet = parser.ParseTweet(kFullTweet);
  TTwitterTweet target;
  // Each call with a null side returns without touching the other side; the checks that follow
  // show both target and source unchanged.
  TTwitterTweet::CopyTweet(nullptr, &target);
  EXPECT_EQ(target.ID(), 0);
  TTwitterTweet::CopyTweet(tweet.get(), nullptr);
  TTwitterUser user;
  TTwitterUser::CopyUser(nullptr, &user);
  TTwitterUser::CopyUser(tweet->User(), nullptr);
  EXPECT_EQ(user.ID(), 0);
  TTwitterEntities::CopyEntities(nullptr, nullptr);
  EXPECT_EQ(tweet->ID(), 9007199254740993);
}

TEST(Copies, UserCopyCarriesEveryField) {
  TTwitterParser parser;
  auto tweet = parser.ParseTweet(kFullTweet);
  TTwitterUser copy;
  TTwitterUser::CopyUser(tweet->User(), &copy);
  EXPECT_EQ(copy.ID(), 42);
  EXPECT_EQ(copy.Created(), tweet->User()->Created());
  // The profile has no background colour, so the field keeps clNone.
  EXPECT_EQ(copy.ProfileStyle().ColorBackground, clNone);
  ASSERT_NE(copy.TweetLatest(), nullptr);
  EXPECT_EQ(copy.TweetLatest()->ID(), 5);
}

// --- dates ---

struct DateCase {
  const char* text;
  int year, month, day, hour, minute, second;
};

class ParseDateOk : public testing::TestWithParam<DateCase> {};

// ParseDate returns a UTC TDateTime; decoding it checks each field, and milliseconds stay zero
// because the layout has none.
TEST_P(ParseDateOk, GivesTheUtcFields) {
  const DateCase& c = GetParam();
  const TDateTimeParts p = DecodeDateTime(TTwitterParser::ParseDate(c.text));
  EXPECT_EQ(p.Year, c.year);
  EXPECT_EQ(p.Month, c.month);
  EXPECT_EQ(p.Day, c.day);
  EXPECT_EQ(p.Hour, c.hour);
  EXPECT_EQ(p.Minute, c.minute);
  EXPECT_EQ(p.Second, c.second);
  EXPECT_EQ(p.Millisecond, 0);
}

// Pieces are taken by character position: weekday, month name, day, time, offset, year. The cases
// show that the weekday and offset pieces are not checked, and that month names are matched
// case-sensitively, with anything else falling back to January.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ParseDateOk,
    testing::Values(DateCase{"Sun Apr 04 19:45:13 +0000 2010", 2010, 4, 4, 19, 45, 13},
                    DateCase{"Mon Nov 14 18:40:55 +0000 2011", 2011, 11, 14, 18, 40, 55},
                    DateCase{"Wed Feb 29 00:00:00 +0000 2012", 2012, 2, 29, 0, 0, 0},
                    DateCase{"Fri Dec 31 23:59:59 +0000 9999", 9999, 12, 31, 23, 59, 59},
                    // the offset and the weekday are not used
                    DateCase{"Xyz Jul 13 17:38:21 -0700 2010", 2010, 7, 13, 17, 38, 21},
                    DateCase{" \t\x01 Jul 13 17:38:21 ~~~~~ 2010", 2010, 7, 13, 17, 38, 21},
                    DateCase{"Tue \x01ul 13 17:38:21 +0000 2010", 2010, 1, 13, 17, 38, 21},
                    // an unknown or wrongly cased month reads as January
                    DateCase{"Tue Foo 13 17:38:21 +0000 2010", 2010, 1, 13, 17, 38, 21},
                    DateCase{"Tue jul 13 17:38:21 +0000 2010", 2010, 1, 13, 17, 38, 21},
                    // positions count characters, not bytes
                    DateCase{"S\xC3\xBCn Apr 04 19:45:13 +0000 2010", 2010, 4, 4, 19, 45, 13},
                    // pieces are trimmed; the year may run past four characters' room
                    DateCase{"Tue Jul  3 17:38:21 +0000 2010\n", 2010, 7, 3, 17, 38, 21}));

class ParseDateFails : public testing::TestWithParam<const char*> {};

// The error message must contain the whole input text, which lets a caller see what failed to
// parse.
TEST_P(ParseDateFails, WithAConversionErrorNamingTheText) {
  try {
    TTwitterParser::ParseDate(GetParam());
    FAIL() << "no error for " << GetParam();
  } catch (const ETwitterConvertError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam()), std::string::npos) << e.what();
  }
}

// Besides wrong layouts, out-of-range values count as malformed: February 30, day 0, hour 24,
// minute or second 60, year 0 and a five-digit year.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ParseDateFails,
    testing::Values("", "Sun Apr xx 19:45:13 +0000 2010", "Sun Apr 04 19-45:1x +0000 2010",
                    "Sun Apr 04 19:45:13 +0000", "Sun Feb 30 10:00:00 +0000 2011",
                    "Sun Apr 04 24:00:00 +0000 2010", "Sun Apr 04 23:60:00 +0000 2010",
                    "Sun Apr 04 23:00:60 +0000 2010", "Sun Apr 00 10:00:00 +0000 2010",
                    "Sun Apr 04 10:00:00 +0000 0000", "Sun Apr 04 10:00:00 +0000 10000",
                    "2010-04-04T19:45:13Z", "Sün Apr 04 19:45:13 +0000 201x"));

// --- time zones ---

class ScopedZone {
 public:
  // Any existing TZ is saved before being replaced, so the destructor can restore the environment
  // exactly.
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) FOld = old;
    setenv("TZ", zone, 1);
  }
  ~ScopedZone() {
    // An unset TZ and an empty TZ are read differently by the C library, so an absent old value is
    // restored by unsetting rather than by setting an empty string.
    if (FOld) {
      setenv("TZ", FOld->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> FOld;
};

struct ZoneCase {
  const char* zone;
  const char* utc;  // in the service's layout
  int hour, day;    // local
};

class UtcToLocal : public testing::TestWithParam<ZoneCase> {};

// ParseDate gives UTC, and UTCToLocal applies the offset of the zone in TZ at that instant. The
// minute stays 30 in every case, including the half-hour zone: 23:00 UTC plus 5:30 is 04:30 on the
// next day.
TEST_P(UtcToLocal, FollowsTheZoneAndItsDaylightSaving) {
  const ZoneCase& c = GetParam();
  ScopedZone zone(c.zone);
  const TDateTimeParts p =
      DecodeDateTime(TTwitterParser::UTCToLocal(TTwitterParser::ParseDate(c.utc)));
  EXPECT_EQ(p.Hour, c.hour) << c.zone << " " << c.utc;
  EXPECT_EQ(p.Day, c.day) << c.zone << " " << c.utc;
  EXPECT_EQ(p.Minute, 30);
}

// The Vienna pair straddles the spring change at 01:00 UTC: 00:30 UTC is 01:30 at +1, while 01:30
// UTC is already 03:30 at +2, so no local 02:xx appears.
INSTANTIATE_TEST_SUITE_P(
    Zones, UtcToLocal,
    testing::Values(
        ZoneCase{"UTC0", "Mon Jan 15 12:30:00 +0000 2024", 12, 15},
        // POSIX rules: no zone database needed
        ZoneCase{"CET-1CEST,M3.5.0,M10.5.0/3", "Mon Jan 15 12:30:00 +0000 2024", 13, 15},
        ZoneCase{"CET-1CEST,M3.5.0,M10.5.0/3", "Mon Jul 15 12:30:00 +0000 2024", 14, 15},
        ZoneCase{"EST5EDT,M3.2.0,M11.1.0", "Mon Jan 15 02:30:00 +0000 2024", 21, 14},
        ZoneCase{"EST5EDT,M3.2.0,M11.1.0", "Mon Jul 15 02:30:00 +0000 2024", 22, 14},
        ZoneCase{"IST-5:30", "Mon Jan 15 23:00:00 +0000 2024", 4, 16},
        // the zone database, around the spring change of 2024-03-31 01:00 UTC
        ZoneCase{"Europe/Vienna", "Sun Mar 31 00:30:00 +0000 2024", 1, 31},
        ZoneCase{"Europe/Vienna", "Sun Mar 31 01:30:00 +0000 2024", 3, 31}));

// A timeline's dates crowd into a few hours and are converted with offsets remembered per hour:
// every date must still come out as it does alone, also in an hour where the offset changes
// (Lord Howe Island moves by half an hour at 15:30 UTC; Vienna by an hour at 01:00 UTC).
TEST(UtcToLocalValue, ManyDatesOfOneHourInATimelineMatchEachDateAlone) {
  struct HourCase {
    const char* zone;
    const char* day;  // "Sat Oct 05" and the like
    int year;
    int hour;  // UTC
  };
  for (const HourCase& c : {HourCase{"Australia/Lord_Howe", "Sat Oct 05", 2024, 15},
                            HourCase{"Europe/Vienna", "Sun Mar 31", 2024, 0},
                            HourCase{"Europe/Vienna", "Sun Mar 31", 2024, 1}}) {
    ScopedZone zone(c.zone);
    std::vector<std::string> dates;
    std::string json = "[";
    // Builds twenty dates, minute 59 down to 2 in steps of 3, each with its second equal to its
    // minute, listed newest first as a timeline lists them.
    for (int minute = 59; minute >= 0; minute -= 3) {
      char date[40];
      std::snprintf(date, sizeof date, "%s %02d:%02d:%02d +0000 %d", c.day, c.hour, minute,
                    minute % 60, c.year);
      dates.emplace_back(date);
      if (json.size() > 1) json += ',';
      json += std::string(R"({"id": 1, "created_at": ")") + date + "\"}";
    }
    json += ']';
    std::vector<TDateTime> created;
    TTwitterParser parser;
    // The callback receives each parsed tweet with ownership and keeps only its Created value.
    parser.ParseTimeline(
        json,
        [&](TTwitterTimelines, std::unique_ptr<TTwitterTweet> tweet) {
          created.push_back(tweet->Created());
        },
        ttHome);
    ASSERT_EQ(created.size(), dates.size());
    for (std::size_t i = 0; i < dates.size(); ++i) {
      const std::string& date = dates[dates.size() - 1 - i];  // delivered oldest first
      // Each date converted on its own is the reference, and the timeline value must equal it
      // exactly, also for dates after a mid-hour offset change.
      EXPECT_EQ(created[i], TTwitterParser::UTCToLocal(TTwitterParser::ParseDate(date)))
          << c.zone << " " << date;
    }
  }
}

// The very second the clocks change: Vienna goes from 02:00 to 03:00 at 01:00:00 UTC, so that
// instant is 03:00:00 local, in a tweet and alone; the second before is still 01:59:59.
TEST(UtcToLocalValue, TheSecondOfAChangeHasTheNewOffset) {
  ScopedZone zone("Europe/Vienna");
  struct Case {
    const char* utc;
    int hour, minute, second;
  };
  for (const Case& c : {Case{"Sun Mar 31 01:00:00 +0000 2024", 3, 0, 0},
                        Case{"Sun Mar 31 00:59:59 +0000 2024", 1, 59, 59}}) {
    const TDateTimeParts alone =
        DecodeDateTime(TTwitterParser::UTCToLocal(TTwitterParser::ParseDate(c.utc)));
    TTwitterParser parser;
    const auto tweet =
        parser.ParseTweet(std::string(R"({"id": 1, "created_at": ")") + c.utc + "\"}");
    ASSERT_NE(tweet, nullptr);
    const TDateTimeParts inTweet = DecodeDateTime(tweet->Created());
    // A bare conversion and a parsed tweet must agree on every field.
    for (const TDateTimeParts& p : {alone, inTweet}) {
      EXPECT_EQ(p.Hour, c.hour) << c.utc;
      EXPECT_EQ(p.Minute, c.minute) << c.utc;
      EXPECT_EQ(p.Second, c.second) << c.utc;
    }
  }
}

// Dates and offsets are remembered between parses: a change of zone must still show at once,
// also for a date text met before.
TEST(UtcToLocalValue, AZoneChangeBetweenParsesShowsAtOnce) {
  const std::string json = R"({"id": 1, "created_at": "Mon Jan 15 12:30:00 +0000 2024",
      "user": {"id": 2, "created_at": "Mon Jan 15 12:30:00 +0000 2024"}})";
  TTwitterParser parser;
  // EST5 is five hours behind, so 12:30 UTC becomes 07:30. The final UTC0 repeats the first zone
  // after two others, so a value kept from an earlier pass cannot pass unnoticed.
  for (const auto& [name, hour] : {std::pair{"UTC0", 12}, std::pair{"CET-1", 13},
                                   std::pair{"EST5", 7}, std::pair{"UTC0", 12}}) {
    ScopedZone zone(name);
    const auto tweet = parser.ParseTweet(json);
    ASSERT_NE(tweet, nullptr);
    EXPECT_EQ(DecodeDateTime(tweet->Created()).Hour, hour) << name;
    // The user's creation date has the same text as the tweet's, and both must follow the zone in
    // force now.
    EXPECT_EQ(DecodeDateTime(tweet->User()->Created()).Hour, hour) << name;
  }
}

TEST(UtcToLocalValue, KeepsTheFractionOfASecond) {
  // CET-1 is one hour ahead with no daylight saving, so 07:08:09.250 UTC becomes 08:08:09.250,
  // with the fraction kept.
  ScopedZone zone("CET-1");
  const TDateTime utc = EncodeDateTime(2020, 5, 6, 7, 8, 9, 250);
  const TDateTimeParts p = DecodeDateTime(TTwitterParser::UTCToLocal(utc));
  EXPECT_EQ(p.Hour, 8);
  EXPECT_EQ(p.Millisecond, 250);
}

// --- colours ---

struct ColorCase {
  const char* text;
  TColor expected;
};

class HexToColorOk : public testing::TestWithParam<ColorCase> {};

TEST_P(HexToColorOk, ReadsRedGreenBlue) {
  EXPECT_EQ(TTwitterParser::HexToColor(GetParam().text), GetParam().expected) << GetParam().text;
}

// Six characters are read as RRGGBB in either case and packed as 0x00BBGGRR; any other length,
// counted in characters rather than bytes, gives clNone instead of an error.
INSTANTIATE_TEST_SUITE_P(Colours, HexToColorOk,
                         testing::Values(ColorCase{"C0DEED", 0x00EDDEC0},
                                         ColorCase{"c0deed", 0x00EDDEC0}, ColorCase{"000000", 0},
                                         ColorCase{"FF0000", 0xFF}, ColorCase{"00ff00", 0xFF00},
                                         ColorCase{"0000Ff", 0xFF0000}, ColorCase{"FFF", clNone},
                                         ColorCase{"", clNone}, ColorCase{"C0DEED0", clNone},
                                         // three characters of two bytes each
                                         ColorCase{"\xC3\xA9\xC3\xA9\xC3\xA9", clNone}));

TEST(HexToColorBad, SixCharactersThatAreNotHexAreAConversionError) {
  // With exactly six characters, a single non-hex one raises ETwitterConvertError rather than
  // giving clNone.
  for (const char* text : {"C0DEEG", "  C0DE", "#C0DEE", "C0DEE\xC3\xA9"}) {
    EXPECT_THROW(TTwitterParser::HexToColor(text), ETwitterConvertError) << text;
  }
}

}  // namespace
}  // namespace quillory
