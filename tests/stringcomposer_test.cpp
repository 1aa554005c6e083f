/*
 * Pins down the request strings the composer builds and the answers its splitter reads.
 * TTwitterURLAssembler turns an API host into REST and OAuth URLs and builds GET queries itself.
 * For POST operations it returns only the resource URL and appends form entries to a
 * TTwitterParamFactory, creating one when the caller's pointer is empty and extending it when one
 * is given. TTwitterParamFactory keeps "name=value" entries in the order they were added,
 * duplicates and raw characters included. TTwitterStringSplitter splits text on a delimiter,
 * parses form-encoded answers into decoded pairs that replace any earlier parse, and sorts a URL's
 * query by name.
 */
#include "Twitter_StringComposer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace quillory {
namespace {

// Every expected REST URL starts with this: the https scheme, the host and port exactly as
// Assembler gives them, and the /1/ prefix.
const std::string kBase = "https://api.example.test:8443/1/";

// One assembler shared by most tests; the port stays in the authority of every URL it builds.
TTwitterURLAssembler Assembler() { return TTwitterURLAssembler("api.example.test:8443"); }

// Add joins name and value with '=' and escapes neither, so an '=' or '&' inside a value stays as
// written. A repeated name gives a second entry, and an empty value still leaves "name=". Entry is
// zero-based and throws std::out_of_range on either side of [0, Count()).
TEST(ParamFactory, KeepsEntriesInOrderWithDuplicatesAndRawValues) {
  TTwitterParamFactory params;
  EXPECT_EQ(params.Count(), 0);
  params.Add("k", "a=b");
  params.Add("k", "x y&z");
  params.Add("empty", "");
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(params.Entry(0), "k=a=b");
  EXPECT_EQ(params.Entry(1), "k=x y&z");
  EXPECT_EQ(params.Entry(2), "empty=");
  EXPECT_THROW(params.Entry(3), std::out_of_range);
  EXPECT_THROW(params.Entry(-1), std::out_of_range);
}

// The constructor takes a bare host with an optional port. An empty text, or one holding a path,
// user part, space, query or scheme, throws std::invalid_argument, so no URL is ever built from
// it.
TEST(URLAssembler, TakesTheApiHostFromTheDeployment) {
  EXPECT_EQ(TTwitterURLAssembler("api.example.test").RestBase(), "https://api.example.test/1/");
  EXPECT_EQ(TTwitterURLAssembler("127.0.0.1:43117").OAuth(oaRequestToken),
            "https://127.0.0.1:43117/oauth/request_token");
  for (const char* bad : {"", "host/path", "user@host", "host name", "host?x", "https://host"}) {
    EXPECT_THROW(TTwitterURLAssembler{bad}, std::invalid_argument) << bad;
  }
}

// OAuth endpoints sit under /oauth/ at the host root, outside the /1/ REST prefix.
TEST(URLAssembler, OAuthEndpoints) {
  const auto a = Assembler();
  EXPECT_EQ(a.OAuth(oaRequestToken), "https://api.example.test:8443/oauth/request_token");
  EXPECT_EQ(a.OAuth(oaAccessToken), "https://api.example.test:8443/oauth/access_token");
  EXPECT_EQ(a.OAuth(oaAuthorize), "https://api.example.test:8443/oauth/authorize");
  EXPECT_EQ(a.OAuth(oaAuthenticate), "https://api.example.test:8443/oauth/authenticate");
}

// One row of Timeline's arguments, in call order, with the resource and query expected after
// kBase.
struct TimelineCase {
  TTwitterTimelines kind;
  std::int32_t count;
  std::int64_t since_id;
  std::int64_t max_id;
  std::int32_t page;
  const char* screen_name;
  bool entities, trim, retweets;
  std::int64_t user_id;
  const char* resource;
};

// Timeline adds a parameter only when it carries something: a positive count, since_id, max_id,
// page or user_id, a non-empty screen_name, and each flag when true. Zero and negative numbers are
// both dropped, as the mentions and retweets-of-me rows show. The query keeps one fixed order
// whichever arguments are set: since_id, count, page, max_id, screen_name, user_id, trim_user,
// include_entities, include_rts. trim_user is written as 1, not true.
TEST(URLAssembler, TimelineQueries) {
  const TimelineCase cases[] = {
      {ttHome, 0, 0, 0, 0, "", false, false, false, 0, "statuses/home_timeline.json"},
      {ttFollowing, 20, 0, 0, 0, "", true, false, false, 12,
       "statuses/following_timeline.json?count=20&user_id=12&include_entities=true"},
      {ttFriends, 0, 12345678901234, 0, 0, "", false, false, false, 0,
       "statuses/friends_timeline.json?since_id=12345678901234"},
      {ttMentions, 0, -5, -6, 0, "", false, false, false, -7, "statuses/mentions.json"},
      {ttUser, 5, 100, 200, 3, "bob_1", true, true, true, 9,
       "statuses/user_timeline.json?since_id=100&count=5&page=3&max_id=200&screen_name=bob_1"
       "&user_id=9&trim_user=1&include_entities=true&include_rts=true"},
      {ttPublic, 0, 0, 0, 0, "", false, true, false, 0,
       "statuses/public_timeline.json?trim_user=1"},
      {ttRetweetedByMe, 0, 0, std::numeric_limits<std::int64_t>::max(), 0, "", false, false, false,
       0, "statuses/retweeted_by_me.json?max_id=9223372036854775807"},
      {ttRetweetedToMe, 0, 0, 0, 0, "", false, false, true, 0,
       "statuses/retweeted_to_me.json?include_rts=true"},
      {ttRetweetsOfMe, -1, 0, 0, -1, "", false, false, false, 0, "statuses/retweets_of_me.json"},
      {ttNone, 20, 0, 0, 0, "", false, false, false, 0, ""},
  };
  const auto a = Assembler();
  // The ttNone row expects kBase with nothing after it: without a resource, count=20 is not
  // appended either. A max_id at the int64 maximum comes out with all 19 digits.
  for (const auto& c : cases) {
    EXPECT_EQ(a.Timeline(c.kind, c.count, c.since_id, c.max_id, c.page, c.screen_name, c.entities,
                         c.trim, c.retweets, c.user_id),
              kBase + c.resource)
        << c.resource;
  }
}

// GET builders put their parameters straight into the URL. UsersShow chooses screen_name or
// user_id by overload, and a user_id of 0 is still sent, unlike Timeline's zero ids. FriendsIds
// sends screen_name even when it is empty.
TEST(URLAssembler, GetOperations) {
  const auto a = Assembler();
  EXPECT_EQ(a.UsersShow("abc", true),
            kBase + "users/show.json?screen_name=abc&include_entities=true");
  EXPECT_EQ(a.UsersShow("abc", false), kBase + "users/show.json?screen_name=abc");
  EXPECT_EQ(a.UsersShow(std::int64_t{0}, false), kBase + "users/show.json?user_id=0");
  EXPECT_EQ(a.UsersShow(std::int64_t{12345678901234}, true),
            kBase + "users/show.json?user_id=12345678901234&include_entities=true");
  EXPECT_EQ(a.RateLimitStatus(), kBase + "account/rate_limit_status.json");
  EXPECT_EQ(a.FriendsIds("alice"), kBase + "friends/ids.json?screen_name=alice");
  EXPECT_EQ(a.FriendsIds(""), kBase + "friends/ids.json?screen_name=");
  // Texts of callers are encoded in the query as the signature encodes them.
  EXPECT_EQ(a.UsersShow("a&b#c%d e", false),
            kBase + "users/show.json?screen_name=a%26b%23c%25d%20e");
  // '=' and '+' are encoded as well, so the value cannot split into another parameter or be read
  // back as a space when it is form-decoded.
  EXPECT_EQ(a.FriendsIds("x=y+z"), kBase + "friends/ids.json?screen_name=x%3Dy%2Bz");
  // A screen name carrying "&count=1" stays one encoded value instead of adding a count parameter
  // to the query.
  EXPECT_EQ(a.Timeline(ttUser, 0, 0, 0, 0, "a&count=1", false, false, false, 0),
            kBase + "statuses/user_timeline.json?screen_name=a%26count%3D1");
}

// A POST operation under test: call gets the assembler and the caller's list, resource is the URL
// it should return, and entries are the form entries it should leave, in order.
struct PostCase {
  const char* name;
  std::function<std::string(const TTwitterURLAssembler&, std::unique_ptr<TTwitterParamFactory>&)>
      call;
  const char* resource;
  TTwitterStringArray entries;
};

// POST builders return only the resource URL, and their arguments go into the parameter list
// instead. Unlike Timeline and the GET queries, these entries stay unencoded ("status=hi there").
TEST(URLAssembler, PostOperationsAppendTheirParametersInOrder) {
  // NaN coordinates must be dropped just like out-of-range ones.
  const double nan = std::nan("");
  const PostCase cases[] = {
      {"empty tweet",
       [](auto& a, auto& p) { return a.PostTweet("", 0, 181, 181, "", false, false, false, p); },
       "statuses/update.json",
       {"status="}},
      {"every tweet parameter",
       [](auto& a, auto& p) {
         // With every argument set, the order is status, in_reply_to_status_id, lat, long,
         // place_id, display_coordinates, trim_user, include_entities. 90 and -180 are the
         // inclusive edges of latitude and longitude, so both are kept. The empty-tweet row shows
         // that status is always sent, even when empty, while a reply id of 0 and a coordinate of
         // 181 are not.
         return a.PostTweet("hi there", 12345678901234, 90, -180, "pl1", true, true, true, p);
       },
       "statuses/update.json",
       {"status=hi there", "in_reply_to_status_id=12345678901234", "lat=90", "long=-180",
        "place_id=pl1", "display_coordinates=true", "trim_user=true", "include_entities=true"}},
      {"coordinates out of range",
       [](auto& a, auto& p) { return a.PostTweet("x", -3, 90.5, 181, "", false, false, false, p); },
       "statuses/update.json",
       {"status=x"}},
      {"NaN coordinates",
       [nan](auto& a, auto& p) {
         // NaN for both coordinates leaves both out, as the 90.5 and 181 in the row before do;
         // there a negative reply id of -3 is dropped as well.
         return a.PostTweet("x", 0, nan, nan, "", false, false, false, p);
       },
       "statuses/update.json",
       {"status=x"}},
      {"fractional coordinates",
       [](auto& a, auto& p) {
         // Coordinates keep enough digits for -33.8688197 to survive whole, but 151.20929550000002
         // comes out as 151.2092955.
         return a.PostTweet("x", 0, -33.8688197, 151.20929550000002, "", false, false, false, p);
       },
       "statuses/update.json",
       {"status=x", "lat=-33.8688197", "long=151.2092955"}},
      {"retweet",
       [](auto& a, auto& p) { return a.Retweet(987654321012, p, true); },
       "statuses/retweet/987654321012.json",
       {"include_entities=true"}},
      {"retweet without entities",
       [](auto& a, auto& p) { return a.Retweet(5, p, false); },
       "statuses/retweet/5.json",
       {}},
      {"favorite",
       [](auto& a, auto& p) { return a.AddFavorite(77, p, true); },
       "favorites/create/77.json",
       {"include_entities=true"}},
      {"profile",
       [](auto& a, auto& p) { return a.UpdateProfile("N", "", "Here", "", p, true); },
       "account/update_profile.json",
       {"name=N", "location=Here", "include_entities=true"}},
      {"full profile",
       [](auto& a, auto& p) { return a.UpdateProfile("N", "http://u", "L", "D", p, false); },
       "account/update_profile.json",
       {"name=N", "url=http://u", "location=L", "description=D"}},
      {"profile image",
       [](auto& a, auto& p) { return a.UpdateProfileImage("DATA", p, true); },
       "account/update_profile_image.json",
       {"image=DATA", "include_entities=true"}},
      {"empty profile image",
       [](auto& a, auto& p) { return a.UpdateProfileImage("", p, false); },
       "account/update_profile_image.json",
       {}},
      {"follow by id 0",
       [](auto& a, auto& p) { return a.Follow(std::int64_t{0}, false, false, p); },
       "friendships/create.json",
       {"user_id=0"}},
      {"follow by id",
       [](auto& a, auto& p) { return a.Follow(std::int64_t{42}, true, true, p); },
       "friendships/create.json",
       {"user_id=42", "include_entities=true", "follow=true"}},
      {"follow by name",
       [](auto& a, auto& p) { return a.Follow("bob", true, false, p); },
       "friendships/create.json",
       {"screen_name=bob", "follow=true"}},
      {"unfollow",
       [](auto& a, auto& p) { return a.UnFollow("bob", true, p); },
       "friendships/destroy.json",
       {"screen_name=bob", "include_entities=true"}},
  };
  // Each case starts from an empty pointer, so the builder must create the list, and Count must
  // agree with the entries. Retweet and AddFavorite put the id in the path. UpdateProfile and
  // UpdateProfileImage drop empty texts, Follow keeps a user_id of 0, and false flags are left out
  // everywhere.
  const auto a = Assembler();
  for (const auto& c : cases) {
    std::unique_ptr<TTwitterParamFactory> params;
    EXPECT_EQ(c.call(a, params), kBase + c.resource) << c.name;
    ASSERT_NE(params, nullptr) << c.name;
    EXPECT_EQ(params->Entries(), c.entries) << c.name;
    EXPECT_EQ(params->Count(), static_cast<std::int32_t>(c.entries.size())) << c.name;
  }
}

// A list the caller already holds is extended, not replaced: the same object comes back with its
// earlier entry first and the new one after it.
TEST(URLAssembler, AppendsToAListTheCallerGives) {
  auto params = std::make_unique<TTwitterParamFactory>();
  params->Add("first", "1");
  const TTwitterParamFactory* given = params.get();
  Assembler().UnFollow("bob", false, params);
  EXPECT_EQ(params.get(), given);
  EXPECT_EQ(params->Entries(), (TTwitterStringArray{"first=1", "screen_name=bob"}));
}

// One Split call: delimiter, text and limit, with the pieces it should give.
struct SplitCase {
  const char* delimiter;
  const char* text;
  std::int32_t limit;
  TTwitterStringArray pieces;
};

// Split keeps empty pieces before and between delimiters but drops one trailing empty piece, so
// "&" gives a single empty string and "" gives none. A limit above 1 caps the number of pieces,
// and the last piece holds the rest of the text unsplit, so "a&b&c" with limit 2 gives "a" and
// "b&c". A limit of 1 returns the whole text, 0 means no cap, and a limit above the piece count
// changes nothing. Delimiters may be longer than one character.
TEST(StringSplitter, Split) {
  const SplitCase cases[] = {
      {"&", "", 0, {}},
      {"&", "a", 0, {"a"}},
      {"&", "a&b", 0, {"a", "b"}},
      {"&", "a&", 0, {"a"}},
      {"&", "&a", 0, {"", "a"}},
      {"&", "a&&b", 0, {"a", "", "b"}},
      {"&", "&", 0, {""}},
      {"&", "a&b&c", 2, {"a", "b&c"}},
      {"&", "a&b&c", 1, {"a&b&c"}},
      {"&", "a&b&c", 5, {"a", "b", "c"}},
      {"::", "a::b::", 0, {"a", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TTwitterStringSplitter::Split(c.delimiter, c.text, c.limit), c.pieces)
        << "'" << c.text << "' limit " << c.limit;
  }
}

struct ParseCase {
  const char* text;
  TTwitterParameterPairArray pairs;
};

// A piece with no '=' gives its name with an empty value. A malformed escape such as %zz is kept
// as written, not rejected.
TEST(StringSplitter, ParseURLParams) {
  const ParseCase cases[] = {
      {"a=b", {{"a", "b"}}},
      {"a", {{"a", ""}}},
      {"a=", {{"a", ""}}},
      {"=b", {{"", "b"}}},
      // The value runs from the first "=" on, so padded secrets survive.
      {"a=b=c", {{"a", "b=c"}}},
      {"s=abc==", {{"s", "abc=="}}},
      {"a=1&", {{"a", "1"}}},
      {"", {}},
      // Empty pieces carry no parameter.
      {"&a=1", {{"a", "1"}}},
      {"a=1&&b=2", {{"a", "1"}, {"b", "2"}}},
      {"&&", {}},
      // Token answers are form-encoded: names and values are decoded.
      {"k=%2F+x", {{"k", "/ x"}}},
      {"oauth_token_secret=a%2Bb%2Fc%3D&n%61me=%zz",
       {{"oauth_token_secret", "a+b/c="}, {"name", "%zz"}}},
  };
  // The splitter is reused across rows, so each ParseURLParams must drop the pairs of the call
  // before it, or Count would grow from row to row.
  TTwitterStringSplitter splitter;
  for (const auto& c : cases) {
    splitter.ParseURLParams(c.text);
    EXPECT_EQ(splitter.Params(), c.pairs) << c.text;
    EXPECT_EQ(splitter.Count(), static_cast<std::int32_t>(c.pairs.size())) << c.text;
  }
}

// Pairs keep the answer's order. ValueOf and IndexOfKey match keys case-sensitively and answer ""
// and -1 when a key is absent, including a key that only the earlier, replaced parse had.
TEST(StringSplitter, ReadsATokenAnswer) {
  TTwitterStringSplitter splitter;
  splitter.ParseURLParams("x=stale");
  splitter.ParseURLParams(
      "oauth_token=12-abc&oauth_token_secret=s3cr3t&user_id=12&screen_name=alice");
  ASSERT_EQ(splitter.Count(), 4);
  EXPECT_EQ(splitter.Params()[0].Key, "oauth_token");
  EXPECT_EQ(splitter.Params()[1].Key, "oauth_token_secret");
  EXPECT_EQ(splitter.Params()[2].Key, "user_id");
  EXPECT_EQ(splitter.Params()[3].Key, "screen_name");
  EXPECT_EQ(splitter.ValueOf("user_id"), "12");
  EXPECT_EQ(splitter.ValueOf("oauth_token"), "12-abc");
  EXPECT_EQ(splitter.IndexOfKey("screen_name"), 3);
  EXPECT_EQ(splitter.ValueOf("USER_ID"), "");
  EXPECT_EQ(splitter.IndexOfKey("USER_ID"), -1);
  EXPECT_EQ(splitter.ValueOf("x"), "");
  EXPECT_EQ(splitter.IndexOfKey("x"), -1);
}

// When a key is duplicated, both lookups stop at its first occurrence.
TEST(StringSplitter, ValueOfTakesTheFirstOfDuplicates) {
  TTwitterStringSplitter splitter;
  splitter.ParseURLParams("a=1&a=2");
  EXPECT_EQ(splitter.ValueOf("a"), "1");
  EXPECT_EQ(splitter.IndexOfKey("a"), 0);
}

// OrderURL sorts the query by name regardless of case (a, B, c), leaves the text before '?' alone,
// and writes each parameter as name=value, so a bare name gains an '='. Values are neither decoded
// nor split again at a second '=', and a trailing '?' with no query is kept.
TEST(StringSplitter, OrderURL) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/x?b=2&A=1", "http://h/x?A=1&b=2"},
      {"http://h/x", "http://h/x"},
      {"http://h/x?", "http://h/x?"},
      {"http://h/x?c=3&a=1&B=2", "http://h/x?a=1&B=2&c=3"},
      {"http://h/x?b&a=", "http://h/x?a=&b="},
      {"http://h/x?k=v=w&a=1", "http://h/x?a=1&k=v=w"},
      {"http://h/x?k=%2F+x&a=1", "http://h/x?a=1&k=%2F+x"},
  };
  TTwitterStringSplitter splitter;
  for (const auto& [in, out] : cases) EXPECT_EQ(splitter.OrderURL(in), out) << in;
}

}  // namespace
}  // namespace quillory
