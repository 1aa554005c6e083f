// The response parser against the bodies of the other servers that speak the API: real answers of
// a GNU social server and Friendica-shaped synthetic ones, and odd records inside a timeline.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Twitter_Data.h"
#include "parser_support.h"

namespace quillory {
namespace {

using parser_support::ExpectDate;
using parser_support::Fixture;
using parser_support::TweetWith;

// The parser member used by every test below comes from parser_support::ParserFixture; this
// subclass only gathers the server tests under one fixture name.
class ServerBodies : public parser_support::ParserFixture {};

// --- GNU social (recorded) ---

TEST_F(ServerBodies, StatusNetHomeTimelineReadsWhole) {
  // Timeline fills problems with per-record trouble: Any() says whether anything was counted,
  // First holds the first message, and later tests read the Incomplete and Skipped counts
  // separately.
  TTwitterTimelineProblems problems;
  auto tweets = Timeline(Fixture("statusnet/home_timeline.json"), &problems);
  EXPECT_FALSE(problems.Any()) << problems.First;
  // Four notices are expected, and the loop requires index i to carry id i+1, so the list comes
  // back oldest first.
  ASSERT_EQ(tweets.size(), 4u);
  for (std::size_t i = 0; i < tweets.size(); ++i) {
    ASSERT_NE(tweets[i], nullptr);
    EXPECT_EQ(tweets[i]->ID(), static_cast<std::int64_t>(i + 1));  // oldest first
    // These records leave Entities null rather than empty, and RetweetCount reads 0.
    EXPECT_EQ(tweets[i]->Entities(), nullptr);
    EXPECT_EQ(tweets[i]->RetweetCount(), 0);
    ASSERT_NE(tweets[i]->User(), nullptr);
    EXPECT_EQ(tweets[i]->User()->UTCOffset(), 0);  // given as the text "0"
    EXPECT_EQ(tweets[i]->User()->TimeZone(), "UTC");
    // Every author in this timeline carries the same account creation time, so it is checked once
    // per record inside the loop.
    ExpectDate(tweets[i]->User()->Created(), Utc(2026, 12, 16, 4, 42, 25));
  }

  // A system notice, with the follower as its author.
  const TTwitterTweet& notice = *tweets[0];
  // The follow notice is an ordinary record whose author is the follower (alice, id 2), not the
  // account that was followed.
  EXPECT_EQ(notice.Msg(),
            "Alice Tester (https://127.0.0.1:8443/alice) started following admin "
            "(https://127.0.0.1:8443/admin).");
  EXPECT_EQ(notice.Source(), "activity");
  EXPECT_EQ(notice.User()->ID(), 2);
  EXPECT_EQ(notice.User()->ScreenName(), "alice");
  EXPECT_EQ(notice.User()->Name(), "Alice Tester");

  // Attachments and the HTML copy are not read: the text is the plain "text".
  EXPECT_EQ(tweets[2]->Msg(),
            "Second notice by the admin, with a #tag and a link https://example.org/");

  // The last element is the newest record, because the result runs oldest first.
  const TTwitterTweet& newest = *tweets[3];
  EXPECT_EQ(newest.Msg(), "Fixture notice by admin e0351e75");
  EXPECT_EQ(newest.Source(), "");  // null
  ExpectDate(newest.Created(), Utc(2026, 12, 16, 4, 42, 28));
  EXPECT_EQ(newest.ReplyTo_TweetID(), 0);
  EXPECT_FALSE(newest.Retweeted());
  const TTwitterUser& admin = *newest.User();
  EXPECT_EQ(admin.ID(), 1);
  EXPECT_EQ(admin.ScreenName(), "admin");
  EXPECT_EQ(admin.Location(), "");  // null
  EXPECT_EQ(admin.URL(), "");       // null
  EXPECT_EQ(admin.ProfileImage(),
            "https://127.0.0.1:8443/theme/neo-quitter/default-avatar-stream.png");
  EXPECT_EQ(admin.Followers(), 1);
  EXPECT_EQ(admin.TweetCount(), 3);
  EXPECT_TRUE(admin.Following());
  EXPECT_EQ(admin.ProfileStyle().ColorLink, clNone);  // "linkcolor": false is not a colour member
}

// One recorded single-status body and what the parser must read from it; the reply ids are 0 when
// the status answers nothing.
struct StatusCase {
  const char* file;
  std::int64_t id;
  std::int64_t author;
  std::int64_t replyToTweet;
  std::int64_t replyToUser;
  bool favorited;
  bool retweeted;  // StatusNet's "repeated"
  const char* source;
  const char* text;
};

// Runs the test once per StatusCase row given at the instantiation below.
class StatusNetStatuses : public ServerBodies, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusNetStatuses, ReadAsTheServerSentThem) {
  const StatusCase& c = GetParam();
  // A single-object body goes through ParseTweet; a null result would mean the body was not JSON
  // at all, as the refusal test shows.
  const auto tweet = parser.ParseTweet(Fixture(std::string("statusnet/") + c.file));
  ASSERT_NE(tweet, nullptr);
  EXPECT_EQ(tweet->ID(), c.id);
  ASSERT_NE(tweet->User(), nullptr);
  EXPECT_EQ(tweet->User()->ID(), c.author);
  EXPECT_EQ(tweet->ReplyTo_TweetID(), c.replyToTweet);
  EXPECT_EQ(tweet->ReplyTo_UserID(), c.replyToUser);
  EXPECT_EQ(tweet->Favorited(), c.favorited);
  EXPECT_EQ(tweet->Retweeted(), c.retweeted);
  EXPECT_EQ(tweet->Source(), c.source);
  EXPECT_EQ(tweet->Msg(), c.text);
  EXPECT_EQ(tweet->Entities(), nullptr);
  // Only asserts that the date was read into a time later than the start of the fixture's day,
  // rather than left at 0.
  EXPECT_GT(tweet->Created(), Utc(2026, 12, 16, 0, 0, 0));
  // A deep copy carries the same.
  const auto copy = tweet->Clone();
  EXPECT_EQ(copy->ID(), c.id);
  EXPECT_EQ(copy->User()->ID(), c.author);
}

// Each row gives file, id, author, reply-to tweet and user, favorited, retweeted, source and text.
// statuses_show and favorites_create carry the same notice and differ only in the retweeted flag.
INSTANTIATE_TEST_SUITE_P(
    Files, StatusNetStatuses,
    testing::Values(
        StatusCase{"statuses_show.json", 4, 1, 0, 0, true, true, "",
                   "Fixture notice by admin e0351e75"},
        StatusCase{"favorites_create.json", 4, 1, 0, 0, true, false, "",
                   "Fixture notice by admin e0351e75"},
        StatusCase{"update.json", 5, 2, 0, 0, false, false, "oauth_flow.py",
                   "Hello from the OAuth flow test 04:42:29 \xC3\xA9\xC3\xA8 \xE2\x9C\x93 #test"},
        // "in_reply_to_status_id" is the text "4"; the text is plain: "<&>" as typed, never the
        // escaped HTML copy.
        StatusCase{"update_reply.json", 8, 2, 4, 1, false, false, "", "@admin a reply <&> 60d2aa"},
        // The new notice; the original in "retweeted_status" is not read.
        StatusCase{"retweet.json", 7, 2, 0, 0, false, false, "TestDesktopClient",
                   "RT @admin Fixture notice by admin e0351e75"}));

// latest is the id of the status the user object embeds, which the parser exposes as TweetLatest.
struct UserCase {
  const char* file;
  std::int64_t id;
  const char* screenName;
  std::int64_t followers;
  std::int64_t friends;
  bool following;
  std::int64_t latest;
};

class StatusNetUsers : public ServerBodies, public testing::WithParamInterface<UserCase> {};

TEST_P(StatusNetUsers, ReadAsTheServerSentThem) {
  const UserCase& c = GetParam();
  // ParseUserInfo reads a user object; its embedded status becomes TweetLatest.
  const auto user = parser.ParseUserInfo(Fixture(std::string("statusnet/") + c.file));
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->ID(), c.id);
  EXPECT_EQ(user->ScreenName(), c.screenName);
  EXPECT_EQ(user->Followers(), c.followers);
  EXPECT_EQ(user->Friends(), c.friends);
  EXPECT_EQ(user->Following(), c.following);
  EXPECT_EQ(user->UTCOffset(), 0);
  EXPECT_EQ(user->Description(), "");
  ExpectDate(user->Created(), Utc(2026, 12, 16, 4, 42, 25));
  ASSERT_NE(user->TweetLatest(), nullptr);
  EXPECT_EQ(user->TweetLatest()->ID(), c.latest);
}

// The same admin account appears twice with different follower counts and following flags, since
// friendships_destroy answers after the unfollow.
INSTANTIATE_TEST_SUITE_P(
    Files, StatusNetUsers,
    testing::Values(UserCase{"users_show.json", 1, "admin", 1, 0, true, 4},
                    UserCase{"verify_credentials.json", 2, "alice", 0, 1, true, 1},
                    UserCase{"friendships_destroy.json", 1, "admin", 0, 0, false, 4}));

// A refusal never passes for a record: JSON without a date fails, a page is not JSON.
TEST_F(ServerBodies, StatusNetRefusalsAreNoRecords) {
  // These bodies must be rejected by all three readers with ETwitterConvertError, never turned
  // into a record.
  for (const char* file :
       {"error_favorites_create_again.json", "error_friendships_create_duplicate.json",
        "error_users_show_unknown.json", "error_bad_signature.txt", "error_no_auth.txt",
        "error_stale_timestamp.txt"}) {
    const std::string body = Fixture(std::string("statusnet/") + file);
    EXPECT_THROW(parser.ParseTweet(body), ETwitterConvertError) << file;
    EXPECT_THROW(parser.ParseUserInfo(body), ETwitterConvertError) << file;
    EXPECT_THROW(Timeline(body), ETwitterConvertError) << file;
  }
  // On these bodies the single-record readers return null instead of throwing, while Timeline
  // throws ETwitterParseError, so a caller must handle both outcomes.
  for (const char* file : {"error_unknown_endpoint.html", "authorize_form.html",
                           "error_request_token_unknown_consumer.txt", "access_token.txt"}) {
    const std::string body = Fixture(std::string("statusnet/") + file);
    EXPECT_EQ(parser.ParseTweet(body), nullptr) << file;
    EXPECT_EQ(parser.ParseUserInfo(body), nullptr) << file;
    EXPECT_THROW(Timeline(body), ETwitterParseError) << file;
  }
}

// --- Friendica-shaped (synthetic) ---

TEST_F(ServerBodies, FriendicaHomeTimelineWithASystemNotice) {
  // Three records come back, including the one whose author could be read only in part.
  TTwitterTimelineProblems problems;
  auto tweets = Timeline(Fixture("friendica/home_timeline_SYNTHETIC.json"), &problems);
  ASSERT_EQ(tweets.size(), 3u);

  // The notice's author has an id as text and empty texts for its date and offset: delivered,
  // with what could be read, and counted.
  const TTwitterTweet& notice = *tweets[0];
  EXPECT_EQ(notice.ID(), 103);
  EXPECT_EQ(notice.Msg(), "Dave Remote is now following carol");
  ExpectDate(notice.Created(), Utc(2026, 12, 16, 5, 0, 0));
  ASSERT_NE(notice.User(), nullptr);
  EXPECT_EQ(notice.User()->ID(), 9);
  EXPECT_EQ(notice.User()->Name(), "Dave Remote");
  EXPECT_EQ(notice.User()->ScreenName(), "");
  EXPECT_EQ(notice.User()->Created(), 0);
  EXPECT_EQ(notice.User()->UTCOffset(), 0);
  EXPECT_EQ(notice.User()->ProfileImage(), "https://friendica.example/images/person-300.jpg");
  // Incomplete counts records delivered with some members unread, Skipped counts records left out,
  // and First names the member that failed.
  EXPECT_EQ(problems.Incomplete, 1);
  EXPECT_EQ(problems.Skipped, 0);
  EXPECT_NE(problems.First.find("\"created_at\""), std::string::npos) << problems.First;

  const TTwitterTweet& reply = *tweets[1];
  EXPECT_EQ(reply.ID(), 104);
  // The reply fields are read from this record as given: tweet 103, user 4 and screen name carol.
  EXPECT_EQ(reply.ReplyTo_TweetID(), 103);
  EXPECT_EQ(reply.ReplyTo_UserID(), 4);
  EXPECT_EQ(reply.ReplyTo_ScreenName(), "carol");
  EXPECT_EQ(reply.Source(), "");
  EXPECT_TRUE(reply.Favorited());
  EXPECT_EQ(reply.User()->UTCOffset(), 0);

  const TTwitterTweet& newest = *tweets[2];
  EXPECT_EQ(newest.ID(), 105);
  // The text is kept exactly as sent: entities such as &amp; are not unescaped and markup is not
  // stripped.
  EXPECT_EQ(newest.Msg(), "Plain text as typed: &amp; stays, and so do <b> and \"quotes\"");
  EXPECT_EQ(newest.Entities(), nullptr);
  EXPECT_FALSE(newest.Retweeted());
  EXPECT_EQ(newest.RetweetCount(), 0);
  EXPECT_EQ(newest.User()->ScreenName(), "bob");
  ExpectDate(newest.User()->Created(), Utc(2026, 11, 2, 9, 0, 0));
}

// The body of a Friendica retweet is the original status, so the parser reads that: id 101, author
// carol, Retweeted false.
TEST_F(ServerBodies, FriendicaRetweetAnswersWithTheOriginal) {
  const auto tweet = parser.ParseTweet(Fixture("friendica/retweet_SYNTHETIC.json"));
  ASSERT_NE(tweet, nullptr);
  EXPECT_EQ(tweet->ID(), 101);
  EXPECT_EQ(tweet->Msg(), "The original post, shared");
  EXPECT_FALSE(tweet->Retweeted());
  ASSERT_NE(tweet->User(), nullptr);
  EXPECT_EQ(tweet->User()->ScreenName(), "carol");
  EXPECT_EQ(tweet->Clone()->User()->ID(), 4);
}

// When a body carries entities they are read: hashtag, URL and mention, with positions taken from
// their indices (start 13, end 48).
TEST_F(ServerBodies, FriendicaEntitiesWhenAskedFor) {
  const auto tweet = parser.ParseTweet(Fixture("friendica/update_SYNTHETIC_entities.json"));
  ASSERT_NE(tweet, nullptr);
  const TTwitterEntities* entities = tweet->Entities();
  ASSERT_NE(entities, nullptr);
  ASSERT_EQ(entities->HashTags()->Count(), 1);
  EXPECT_EQ(entities->HashTags()->Items(0).Tag, "fediverse");
  EXPECT_EQ(entities->HashTags()->Items(0).StartPos, 13);
  ASSERT_EQ(entities->URLs()->Count(), 1);
  EXPECT_EQ(entities->URLs()->Items(0).URLExpanded, "https://example.org/page");
  EXPECT_EQ(entities->URLs()->Items(0).EndPos, 48);
  ASSERT_EQ(entities->Mentions()->Count(), 1);
  EXPECT_EQ(entities->Mentions()->Items(0).ScreenName, "carol");
  EXPECT_EQ(entities->Mentions()->Items(0).ID, 4);
}

// A Friendica account: the description is taken as sent, an absent language reads as empty, and
// the embedded latest status comes without entities.
TEST_F(ServerBodies, FriendicaUser) {
  const auto user = parser.ParseUserInfo(Fixture("friendica/verify_credentials_SYNTHETIC.json"));
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->ID(), 3);
  EXPECT_EQ(user->ScreenName(), "bob");
  EXPECT_EQ(user->Description(), "Testing & more");
  EXPECT_EQ(user->Language(), "");
  EXPECT_EQ(user->Favorites(), 1);
  ASSERT_NE(user->TweetLatest(), nullptr);
  EXPECT_EQ(user->TweetLatest()->ID(), 105);
  EXPECT_EQ(user->TweetLatest()->Entities(), nullptr);
}

// --- ids and flags as the servers give them ---

struct MemberCase {
  // members is raw JSON member text that TweetWith places into a record; userId -1 in a row means
  // no author is expected.
  const char* members;
  std::int64_t id;
  std::int64_t replyToTweet;
  std::int64_t replyToUser;
  std::int64_t userId;
  bool retweeted;
};

class ServerMembers : public ServerBodies, public testing::WithParamInterface<MemberCase> {};

TEST_P(ServerMembers, AreRead) {
  const MemberCase& c = GetParam();
  const auto tweet = parser.ParseTweet(TweetWith(c.members));
  ASSERT_NE(tweet, nullptr) << c.members;
  EXPECT_EQ(tweet->ID(), c.id) << c.members;
  EXPECT_EQ(tweet->ReplyTo_TweetID(), c.replyToTweet) << c.members;
  EXPECT_EQ(tweet->ReplyTo_UserID(), c.replyToUser) << c.members;
  // -1 stands for a missing author, so a row can assert either an author's id or its absence.
  EXPECT_EQ(tweet->User() ? tweet->User()->ID() : -1, c.userId) << c.members;
  EXPECT_EQ(tweet->Retweeted(), c.retweeted) << c.members;
}

// Precedence of the id members: id_str wins over a number at or above 2^53, where a double may
// have dropped digits, as with 9.007199254740993e15 or 1.0e17; below 2^53 the number wins even
// when the two disagree, as with 4 against "5". An integer literal above 2^53 with no id_str is
// still read exactly, and reply ids and author ids are accepted as text.
INSTANTIATE_TEST_SUITE_P(
    Values, ServerMembers,
    testing::Values(
        // The id as text wins where the number may have lost its last digits in a float.
        MemberCase{R"("id": 9.007199254740993e15, "id_str": "9007199254740993")", 9007199254740993,
                   0, 0, -1, false},
        MemberCase{R"("id_str": "9223372036854775807", "id": 9223372036854775807)", INT64_MAX, 0, 0,
                   -1, false},
        MemberCase{R"("id": 100000000000000001, "id_str": "100000000000000002")",
                   100000000000000002, 0, 0, -1, false},
        // Below 2^53 a number is exact, however the server made it.
        MemberCase{R"("id": 4, "id_str": "5")", 4, 0, 0, -1, false},
        MemberCase{R"("id_str": "12")", 12, 0, 0, -1, false},
        MemberCase{R"("id": 9007199254740993)", 9007199254740993, 0, 0, -1, false},
        // A text that is no integer leaves the number.
        MemberCase{R"("id": 7, "id_str": "x")", 7, 0, 0, -1, false},
        MemberCase{R"("id": 7, "id_str": null)", 7, 0, 0, -1, false},
        MemberCase{R"("id": 7, "id_str": "")", 7, 0, 0, -1, false},
        MemberCase{R"("in_reply_to_status_id": "4", "in_reply_to_user_id": "1")", 0, 4, 1, -1,
                   false},
        MemberCase{R"("in_reply_to_status_id": null, "in_reply_to_status_id_str": "5",
                      "in_reply_to_user_id": 2.0e0, "in_reply_to_user_id_str": "3")",
                   0, 5, 3, -1, false},
        MemberCase{R"("user": {"id": 1.0e17, "id_str": "100000000000000001"})", 0, 0, 0,
                   100000000000000001, false},
        MemberCase{R"("user": {"id": "42"})", 0, 0, 0, 42, false},
        // Anything but an object is no author.
        MemberCase{R"("user": false)", 0, 0, 0, -1, false},
        MemberCase{R"("user": [])", 0, 0, 0, -1, false},
        MemberCase{R"("user": "alice")", 0, 0, 0, -1, false},
        // "repeated" stands in for a missing or null "retweeted".
        MemberCase{R"("repeated": true)", 0, 0, 0, -1, true},
        MemberCase{R"("retweeted": null, "repeated": true)", 0, 0, 0, -1, true},
        MemberCase{R"("retweeted": false, "repeated": true)", 0, 0, 0, -1, false},
        MemberCase{R"("retweeted": true, "repeated": false)", 0, 0, 0, -1, true}));

// --- one odd record in a timeline ---

struct OddCase {
  // record is raw JSON placed between two good records in one timeline.
  const char* record;
  bool delivered;  // with what could be read, else left out
};

class OddRecords : public ServerBodies, public testing::WithParamInterface<OddCase> {};

// The timeline is sent as ids 3, odd, 1; since results run oldest first, the odd record lands at
// index 1 when it is delivered.
TEST_P(OddRecords, CostOnlyThemselves) {
  const OddCase& c = GetParam();
  TTwitterTimelineProblems problems;
  const auto tweets = Timeline(
      "[" + TweetWith(R"("id": 3)") + ", " + c.record + ", " + TweetWith(R"("id": 1)") + "]",
      &problems);
  // A delivered odd record adds a third tweet; a skipped one leaves only the two good records.
  ASSERT_EQ(tweets.size(), c.delivered ? 3u : 2u) << c.record;
  EXPECT_EQ(tweets.front()->ID(), 1) << c.record;
  EXPECT_EQ(tweets.back()->ID(), 3) << c.record;
  // Exactly one of the two counters is raised for the single odd record, and First must hold a
  // message either way.
  EXPECT_EQ(problems.Incomplete, c.delivered ? 1 : 0) << c.record;
  EXPECT_EQ(problems.Skipped, c.delivered ? 0 : 1) << c.record;
  EXPECT_FALSE(problems.First.empty()) << c.record;
  if (c.delivered) {
    EXPECT_EQ(tweets[1]->ID(), 2) << c.record;
    ExpectDate(tweets[1]->Created(), Utc(2010, 7, 13, 17, 38, 21));
  }
  // Read on its own, the same record is an error, as any single record that does not convert.
  EXPECT_THROW(parser.ParseTweet(c.record), ETwitterParseError) << c.record;
}

// The first five rows carry a readable id and created_at, so they are delivered with their other
// odd members dropped. The rest have no readable created_at (missing, a non-date text, or a number
// such as 1279042701) or are not objects at all, so they are skipped.
INSTANTIATE_TEST_SUITE_P(
    Records, OddRecords,
    testing::Values(OddCase{R"({"id": 2, "created_at": "Tue Jul 13 17:38:21 +0000 2010",
                    "in_reply_to_status_id": "none"})",
                            true},
                    OddCase{R"({"id": 2, "created_at": "Tue Jul 13 17:38:21 +0000 2010",
                    "retweet_count": "many", "truncated": "maybe"})",
                            true},
                    OddCase{R"({"id": 2, "created_at": "Tue Jul 13 17:38:21 +0000 2010",
                    "user": {"id": 5, "created_at": "yesterday", "utc_offset": "+01:00",
                             "profile_link_color": "GGGGGG", "followers_count": 1e300}})",
                            true},
                    OddCase{R"({"id": 2, "created_at": "Tue Jul 13 17:38:21 +0000 2010",
                    "user": {"id": 5, "status": {"id": 6}}})",
                            true},
                    OddCase{R"({"id": 2, "created_at": "Tue Jul 13 17:38:21 +0000 2010",
                    "entities": {"hashtags": [{"text": "a", "indices": [0, 99999999999]}]},
                    "geo": {"coordinates": ["north", 1]}})",
                            true},
                    OddCase{R"({"id": 2})", false},
                    OddCase{R"({"id": 2, "created_at": "soon"})", false},
                    OddCase{R"({"id": 2, "created_at": 1279042701})", false},
                    OddCase{R"({"error": "Not found.", "request": "/api/statuses/show/2.json"})",
                            false},
                    OddCase{"{}", false}, OddCase{"5", false}, OddCase{R"("tweet")", false},
                    OddCase{"[]", false}, OddCase{"true", false}));

// A record with several unreadable members at once keeps every member that could be read.
TEST_F(ServerBodies, AnOddRecordReadsWhatItCan) {
  TTwitterTimelineProblems problems;
  const auto tweets =
      Timeline("[" + TweetWith(R"("id": 2, "text": "kept", "in_reply_to_status_id": "none",
                       "user": {"id": 5, "screen_name": "dave", "created_at": "yesterday",
                                "utc_offset": "+01:00", "statuses_count": 4,
                                "profile_link_color": "GGGGGG", "profile_text_color": "C0DEED"},
                       "entities": {"hashtags": [{"text": "a", "indices": [1, 99999999999]}]})") +
                   "]",
               &problems);
  ASSERT_EQ(tweets.size(), 1u);
  const TTwitterTweet& t = *tweets[0];
  EXPECT_EQ(t.ID(), 2);
  EXPECT_EQ(t.Msg(), "kept");
  // The reply id "none" is no integer, so it reads as 0.
  EXPECT_EQ(t.ReplyTo_TweetID(), 0);
  ASSERT_NE(t.User(), nullptr);
  EXPECT_EQ(t.User()->ScreenName(), "dave");
  // The date "yesterday" and the offset "+01:00" cannot be read, so Created and UTCOffset stay 0
  // while statuses_count is still taken.
  EXPECT_EQ(t.User()->Created(), 0);
  EXPECT_EQ(t.User()->UTCOffset(), 0);
  EXPECT_EQ(t.User()->TweetCount(), 4);
  // "GGGGGG" is not hex, so the link colour is left as clNone.
  EXPECT_EQ(t.User()->ProfileStyle().ColorLink, clNone);
  // "C0DEED" is stored with its byte pairs reversed: C0 in the low byte and ED in the high one,
  // giving 0x00EDDEC0.
  EXPECT_EQ(t.User()->ProfileStyle().ColorText, 0x00EDDEC0u);
  ASSERT_NE(t.Entities(), nullptr);
  ASSERT_EQ(t.Entities()->HashTags()->Count(), 1);
  EXPECT_EQ(t.Entities()->HashTags()->Items(0).StartPos, 1);
  // The end index 99999999999 is out of range, so EndPos stays 0 while StartPos 1 is kept.
  EXPECT_EQ(t.Entities()->HashTags()->Items(0).EndPos, 0);
  // Only one record is counted, however many of its members failed.
  EXPECT_EQ(problems.Incomplete, 1);
  // The first failure as reading it strictly met it.
  EXPECT_NE(problems.First.find("\"in_reply_to_status_id\""), std::string::npos) << problems.First;
}

// Reading a record leniently does not leak into the next parse.
TEST_F(ServerBodies, TheNextSingleRecordIsStrictAgain) {
  // Read strictly on its own, this record throws because of the reply id "none".
  const std::string odd = TweetWith(R"("id": 2, "in_reply_to_status_id": "none")");
  std::vector<bool> threw;
  // The callback runs once for each delivered record while the lenient timeline parse is still
  // under way, and calls ParseTweet on the same parser from inside it.
  parser.ParseTimeline(
      "[" + odd + ", " + TweetWith(R"("id": 1)") + "]",
      [&](TTwitterTimelines, std::unique_ptr<TTwitterTweet>) {
        try {
          parser.ParseTweet(odd);
          threw.push_back(false);
        } catch (const ETwitterConvertError&) {
          threw.push_back(true);
        }
      },
      ttHome);
  // Both calls inside the callbacks threw, so the lenient reading of the surrounding timeline did
  // not reach the nested single-record parse.
  EXPECT_EQ(threw, (std::vector<bool>{true, true}));
  // After ParseTimeline returns, the parser is still strict.
  EXPECT_THROW(parser.ParseTweet(odd), ETwitterConvertError);
}

}  // namespace
}  // namespace quillory
