/*
 * Builds the v1 API's request URLs and form parameters for one server, and splits and reorders
 * parameter texts. TTwitterURLAssembler takes every root from its TTwitterServer, so the layout
 * decides the "1/" or "api/" prefix, the OAuth paths and Friendica's favourite form. Methods that
 * send data append "key=value" entries to a caller-owned TTwitterParamFactory, created on demand,
 * and return the URL. Caller text placed in a URL query is percent-encoded the way the OAuth
 * signature encodes it. TTwitterStringSplitter parses token answers and query strings into pairs
 * it keeps for later lookups.
 */
#include "Twitter_StringComposer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

#include "Twitter_OAuth.h"
#include "Twitter_Text.h"

namespace quillory {
namespace {

// OAuth() indexes this table by TTwitterOAuthParams, so the order must match those values.
constexpr std::array<std::string_view, 4> kOAuthEndpoints = {"request_token", "access_token",
                                                             "authorize", "authenticate"};

// "%s" receives the query built by Timeline.
constexpr std::array<std::string_view, 10> kTimelineTemplates = {
    "",
    "statuses/friends_timeline.json%s",
    "statuses/home_timeline.json%s",
    "statuses/mentions.json%s",
    "statuses/public_timeline.json%s",
    "statuses/retweeted_by_me.json%s",
    "statuses/retweeted_to_me.json%s",
    "statuses/retweets_of_me.json%s",
    "statuses/user_timeline.json%s",
    "statuses/following_timeline.json%s",
};

// Tweets asked for at each poll of a home timeline that stands in for the following timeline.
constexpr std::int32_t kFollowedCount = 50;

// General form, up to 15 significant digits, always with "." whatever the locale.
std::string FormatCoordinate(double value) {
  std::array<char, 64> buf{};
  // Precision 15 keeps the fractional digits of a coordinate such as 52.520008 and drops trailing
  // zeros, so 13.4 stays "13.4".
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 15);
  // 64 bytes hold any general-format double at 15 digits, so this branch only guards the call.
  if (ec != std::errc()) return {};
  return std::string(buf.data(), end);
}

TTwitterParamFactory& EnsureList(std::unique_ptr<TTwitterParamFactory>& AParams) {
  // Created only when the caller passed none, so several calls can append to one list that the
  // caller owns.
  if (!AParams) AParams = std::make_unique<TTwitterParamFactory>();
  return *AParams;
}

// Caller texts in a query are encoded as the signature encodes them, so "&", "#", "%" or a
// space in a screen name cannot change the request, and the base string matches the URL.
std::string QueryValue(std::string_view AValue) { return TOAuthUtil::urlEncodeRFC3986(AValue); }

bool LessCaseInsensitive(const std::string& a, const std::string& b) {
  // Bytes are compared as unsigned values after ASCII lowering, so "a=1" sorts before "a_b=2" ('='
  // is below '_') and non-ASCII bytes sort after all ASCII ones.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
  });
}

}  // namespace

// --- TTwitterParamFactory ---

void TTwitterParamFactory::Add(std::string_view AKey, std::string_view AValue) {
  // The entry is stored as given, key and value unencoded; FCount moves in step with FParams.
  std::string entry;
  entry.reserve(AKey.size() + 1 + AValue.size());
  entry.append(AKey).append("=").append(AValue);
  FParams.push_back(std::move(entry));
  ++FCount;
}

const std::string& TTwitterParamFactory::Entry(std::int32_t Index) const {
  // An empty list reports the range as "0..-1".
  if (Index < 0 || Index >= FCount) {
    throw std::out_of_range("Parameter index " + std::to_string(Index) + " out of range 0.." +
                            std::to_string(FCount - 1));
  }
  return FParams[static_cast<std::size_t>(Index)];
}

// --- TTwitterStringSplitter ---

TTwitterStringArray TTwitterStringSplitter::Split(std::string_view Delimiter, std::string_view Text,
                                                  std::int32_t Limit) {
  TTwitterStringArray pieces;
  // An empty delimiter cannot split: the whole text is one piece, or there is no piece when the
  // text is empty too.
  if (Delimiter.empty()) {
    if (!Text.empty()) pieces.emplace_back(Text);
    return pieces;
  }
  // Empty middle pieces are kept ("a,,b" gives three), but a trailing delimiter adds no empty last
  // piece, because the loop stops once Text is empty.
  while (!Text.empty()) {
    const auto pos = Text.find(Delimiter);
    // Limit 0 or below means no limit; otherwise there are at most Limit pieces and the last holds
    // the rest: Split(",", "a,b,c", 2) gives "a" and "b,c".
    const bool below_limit = Limit <= 0 || static_cast<std::int64_t>(pieces.size()) + 1 < Limit;
    if (pos != std::string_view::npos && below_limit) {
      pieces.emplace_back(Text.substr(0, pos));
      Text.remove_prefix(pos + Delimiter.size());
    } else {
      pieces.emplace_back(Text);
      break;
    }
  }
  return pieces;
}

void TTwitterStringSplitter::ParseURLParams(std::string_view AURLParams) {
  // Token answers are application/x-www-form-urlencoded: a secret holding "+", "/" or "="
  // arrives escaped and is used decoded.
  FParams.clear();
  // Earlier pairs were dropped above, so the splitter holds only this answer's parameters.
  for (TOAuthParameter& p : TOAuthRequest::ParseFormParameters(AURLParams)) {
    FParams.push_back({std::move(p.Name), std::move(p.Value)});
  }
  // FCount mirrors FParams.size() after each parse.
  FCount = static_cast<std::int32_t>(FParams.size());
}

TTwitterParameterPairArray TTwitterStringSplitter::SplitPairs(std::string_view AText) {
  TTwitterParameterPairArray pairs;
  for (const std::string& piece : Split("&", AText)) {
    // Empty pieces from "&&" or a leading '&' are skipped.
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    if (eq == std::string::npos) {
      pairs.push_back({piece, {}});
    } else {
      // Split at the first '=', so "t=a=b" gives key "t" and value "a=b"; a piece without '=' has
      // an empty value.
      pairs.push_back({piece.substr(0, eq), piece.substr(eq + 1)});
    }
  }
  return pairs;
}

std::int32_t TTwitterStringSplitter::IndexOfKey(std::string_view Name) const {
  for (std::size_t i = 0; i < FParams.size(); ++i) {
    // Keys compare exactly, case included; for a repeated key the first one wins.
    if (FParams[i].Key == Name) return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::string TTwitterStringSplitter::ValueOf(std::string_view Name) const {
  const std::int32_t index = IndexOfKey(Name);
  // A missing key and a key with an empty value both give an empty text.
  return index < 0 ? std::string() : FParams[static_cast<std::size_t>(index)].Value;
}

std::string TTwitterStringSplitter::OrderURL(std::string_view AURL) {
  const auto q = AURL.find('?');
  // A URL with no query, or an empty one after '?', comes back unchanged and leaves FParams as it
  // was.
  if (q == std::string_view::npos || q + 1 == AURL.size()) return std::string(AURL);
  // The query is re-ordered as it stands, escapes included.
  FParams = SplitPairs(AURL.substr(q + 1));
  // FParams and FCount are replaced by this query's pairs, so later ValueOf calls read them.
  FCount = static_cast<std::int32_t>(FParams.size());
  TTwitterStringArray texts;
  texts.reserve(FParams.size());
  for (const auto& pair : FParams) texts.push_back(pair.Key + "=" + pair.Value);
  std::stable_sort(texts.begin(), texts.end(), LessCaseInsensitive);
  std::string result(AURL.substr(0, q + 1));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) result += '&';
    result += texts[i];
  }
  return result;
}

// --- TTwitterURLAssembler ---

TTwitterURLAssembler::TTwitterURLAssembler(std::string AApiHost)
    : TTwitterURLAssembler(TTwitterServer::FromApiHost(AApiHost)) {}

TTwitterURLAssembler::TTwitterURLAssembler(TTwitterServer AServer)
    : FServer(std::move(AServer)), FApiHost(FServer.HostId()) {
  // A default-constructed TTwitterServer has an empty base URL, which is refused here.
  if (FServer.BaseURL().empty()) throw std::invalid_argument("The API host is empty");
}

// Every REST resource hangs off the layout's API root.
std::string TTwitterURLAssembler::RestBase() const { return FServer.ApiRoot(); }

bool TTwitterURLAssembler::TimelineSigned(TTwitterTimelines ATimeline) const {
  // The following timeline is unsigned where the server has it; elsewhere Timeline serves it from
  // the signed home timeline, so it must be signed.
  if (ATimeline == ttFollowing) return !FServer.HasFollowingTimeline();
  // Public and user timelines go unsigned; every other timeline is signed.
  return ATimeline != ttPublic && ATimeline != ttUser;
}

std::string TTwitterURLAssembler::UsersShow(std::string_view Username,
                                            bool AIncludeEntities) const {
  std::string url = RestBase() + "users/show.json?screen_name=";
  // Encoded so that a name cannot add parameters or cut the query short.
  url += QueryValue(Username);
  if (AIncludeEntities) url += "&include_entities=true";
  return url;
}

std::string TTwitterURLAssembler::UsersShow(std::int64_t UserID, bool AIncludeEntities) const {
  std::string url = RestBase() + "users/show.json?user_id=" + std::to_string(UserID);
  if (AIncludeEntities) url += "&include_entities=true";
  return url;
}

std::string TTwitterURLAssembler::Timeline(TTwitterTimelines ATimeline, std::int32_t ACount,
                                           std::int64_t ASince_id, std::int64_t AMax_id,
                                           std::int32_t APage, std::string_view AScreenName,
                                           bool AIncludeEntities, bool ATrimUser, bool ARetweets,
                                           std::int64_t AUser_id) const {
  // The timeline value indexes kTimelineTemplates, so the table's order must match the timeline
  // constants.
  if (ATimeline >= kTimelineTemplates.size()) {
    throw std::invalid_argument("Unknown timeline " + std::to_string(ATimeline));
  }
  // Where the server lacks the following timeline, the signed home timeline is the timeline of
  // the people one follows: it knows the account, and asks for a count of its own.
  if (ATimeline == ttFollowing && !FServer.HasFollowingTimeline()) {
    ATimeline = ttHome;
    // The home timeline belongs to the signed account, so a user id is dropped.
    AUser_id = 0;
    // kFollowedCount applies only when the caller asked for no count.
    if (ACount <= 0) ACount = kFollowedCount;
  }
  std::string q;
  // Only positive numbers and set flags enter the query, and each part starts with '&'.
  if (ASince_id > 0) q += "&since_id=" + std::to_string(ASince_id);
  if (ACount > 0) q += "&count=" + std::to_string(ACount);
  if (APage > 0) q += "&page=" + std::to_string(APage);
  if (AMax_id > 0) q += "&max_id=" + std::to_string(AMax_id);
  if (!AScreenName.empty()) q.append("&screen_name=").append(QueryValue(AScreenName));
  if (AUser_id > 0) q += "&user_id=" + std::to_string(AUser_id);
  if (ATrimUser) q += "&trim_user=1";
  if (AIncludeEntities) q += "&include_entities=true";
  if (ARetweets) q += "&include_rts=true";
  // The first '&' becomes '?': since_id 5 and count 20 give "?since_id=5&count=20"; with no parts
  // q stays empty and the URL has no query.
  if (q.size() > 1) q[0] = '?';

  std::string resource(kTimelineTemplates[ATimeline]);
  const auto slot = resource.find("%s");
  // The template's "%s" slot takes the query, e.g. "statuses/home_timeline.json?count=50".
  if (slot != std::string::npos) resource.replace(slot, 2, q);
  return RestBase() + resource;
}

std::string TTwitterURLAssembler::RateLimitStatus() const {
  return RestBase() + "account/rate_limit_status.json";
}

std::string TTwitterURLAssembler::FriendsIds(std::string_view aScreenName) const {
  std::string url = RestBase() + "friends/ids.json?screen_name=";
  url += QueryValue(aScreenName);
  return url;
}

std::string TTwitterURLAssembler::VerifyCredentials() const {
  return RestBase() + "account/verify_credentials.json";
}

std::string TTwitterURLAssembler::OAuth(TTwitterOAuthParams OAuthParam) const {
  // Values outside the table are refused rather than read past its end.
  if (OAuthParam >= kOAuthEndpoints.size()) {
    throw std::invalid_argument("Unknown OAuth endpoint " + std::to_string(OAuthParam));
  }
  return FServer.OAuthRoot() + std::string(kOAuthEndpoints[OAuthParam]);
}

std::string TTwitterURLAssembler::RegisterApp(
    std::string_view AClientName, std::string_view ARedirectURI,
    std::unique_ptr<TTwitterParamFactory>& AParams) const {
  TTwitterParamFactory& params = EnsureList(AParams);
  params.Add("client_name", AClientName);
  params.Add("redirect_uris", ARedirectURI);
  params.Add("scopes", "read write");
  // App registration sits at the base URL itself, not under ApiRoot or OAuthRoot.
  return FServer.BaseURL() + "api/v1/apps";
}

// Client id, redirect address and state are percent-encoded; the scope is written already encoded,
// its space as %20.
std::string TTwitterURLAssembler::OAuth2Authorize(std::string_view AClientID,
                                                  std::string_view ARedirectURI,
                                                  std::string_view AState) const {
  // Without a scope the token could only read, whatever the application registered.
  return FServer.OAuthRoot() + "authorize?response_type=code&client_id=" + QueryValue(AClientID) +
         "&redirect_uri=" + QueryValue(ARedirectURI) +
         "&scope=read%20write&state=" + QueryValue(AState);
}

std::string TTwitterURLAssembler::OAuth2Token(
    std::string_view ACode, std::string_view ARedirectURI, const TTwitterAppCredentials& AClient,
    std::unique_ptr<TTwitterParamFactory>& AParams) const {
  TTwitterParamFactory& params = EnsureList(AParams);
  params.Add("grant_type", "authorization_code");
  params.Add("code", ACode);
  params.Add("redirect_uri", ARedirectURI);
  // The client's key and secret go in the parameter list alongside the code.
  params.Add("client_id", AClient.Key);
  params.Add("client_secret", AClient.Secret);
  return FServer.OAuthRoot() + "token";
}

std::string TTwitterURLAssembler::PostTweet(std::string_view AMsg, std::int64_t AReplyToStatusID,
                                            double ALat, double ALong, std::string_view APlaceID,
                                            bool ADisplayCoordinates, bool ATrimUser,
                                            bool AIncludeEntities,
                                            std::unique_ptr<TTwitterParamFactory>& AParams) const {
  TTwitterParamFactory& params = EnsureList(AParams);
  // The status text goes into the list unencoded, like every entry.
  params.Add("status", AMsg);
  // A reply id of 0 or below means the post is no reply.
  if (AReplyToStatusID > 0) params.Add("in_reply_to_status_id", std::to_string(AReplyToStatusID));
  // Written as range checks so that NaN is left out too.
  if (ALat >= -90 && ALat <= 90) params.Add("lat", FormatCoordinate(ALat));
  // A value outside its range, such as a longitude of 200, is left out, so lat and long can each
  // be sent without the other.
  if (ALong >= -180 && ALong <= 180) params.Add("long", FormatCoordinate(ALong));
  // An empty place id adds no place_id parameter.
  if (!APlaceID.empty()) params.Add("place_id", APlaceID);
  if (ADisplayCoordinates) params.Add("display_coordinates", "true");
  if (ATrimUser) params.Add("trim_user", "true");
  if (AIncludeEntities) params.Add("include_entities", "true");
  return RestBase() + "statuses/update.json";
}

std::string TTwitterURLAssembler::Retweet(std::int64_t TweetID,
                                          std::unique_ptr<TTwitterParamFactory>& AParams,
                                          bool AIncludeEntities) const {
  TTwitterParamFactory& params = EnsureList(AParams);
  if (AIncludeEntities) params.Add("include_entities", "true");
  // The tweet id goes in the path; the list only gets include_entities and may stay empty.
  return RestBase() + "statuses/retweet/" + std::to_string(TweetID) + ".json";
}

std::string TTwitterURLAssembler::AddFavorite(std::int64_t TweetID,
                                              std::unique_ptr<TTwitterParamFactory>& AParams,
                                              bool AIncludeEntities) const {
  TTwitterParamFactory& params = EnsureList(AParams);
  // For tweet 123, Friendica gets "favorites/create.json" with id=123 as a parameter; elsewhere
  // the URL is "favorites/create/123.json".
  if (FServer.FavoriteIdAsParameter()) {
    params.Add("id", std::to_string(TweetID));
    if (AIncludeEntities) params.Add("include_entities", "true");
    return RestBase() + "favorites/create.json";
  }
  if (AIncludeEntities) params.Add("include_entities", "true");
  return RestBase() + "favorites/create/" + std::to_string(TweetID) + ".json";
}

std::string TTwitterURLAssembler::UpdateProfile(std::string_view aName, std::string_view aURL,
                                                std::string_view aLocation,
                                                std::string_view aDescription,
                                                std::unique_ptr<TTwitterParamFactory>& AParams,
                                                bool AIncludeEntities) const {
  TTwitterParamFactory& params = EnsureList(AParams);
  // Empty texts are left out, so an empty argument sends nothing for that field.
  if (!aName.empty()) params.Add("name", aName);
  if (!aURL.empty()) params.Add("url", aURL);
  if (!aLocation.empty()) params.Add("location", aLocation);
  if (!aDescription.empty()) params.Add("description", aDescription);
  if (AIncludeEntities) params.Add("include_entities", "true");
  return RestBase() + "account/update_profile.json";
}

std::string TTwitterURLAssembler::UpdateProfileImage(std::string_view ImageData,
                                                     std::unique_ptr<TTwitterParamFactory>& AParams,
                                                     bool AIncludeEntities) const {
  TTwitterParamFactory& params = EnsureList(AParams);
  // The image data goes in as given; an empty one adds no image parameter.
  if (!ImageData.empty()) params.Add("image", ImageData);
  if (AIncludeEntities) params.Add("include_entities", "true");
  return RestBase() + "account/update_profile_image.json";
}

std::string TTwitterURLAssembler::Follow(std::int64_t aUserID, bool aFollow, bool AIncludeEntities,
                                         std::unique_ptr<TTwitterParamFactory>& AParams) const {
  TTwitterParamFactory& params = EnsureList(AParams);
  // This overload names the user by id, the one below by screen name; otherwise the two build the
  // same request.
  params.Add("user_id", std::to_string(aUserID));
  if (AIncludeEntities) params.Add("include_entities", "true");
  // follow=true is added only when aFollow is set.
  if (aFollow) params.Add("follow", "true");
  return RestBase() + "friendships/create.json";
}

std::string TTwitterURLAssembler::Follow(std::string_view ScreenName, bool aFollow,
                                         bool AIncludeEntities,
                                         std::unique_ptr<TTwitterParamFactory>& AParams) const {
  TTwitterParamFactory& params = EnsureList(AParams);
  params.Add("screen_name", ScreenName);
  if (AIncludeEntities) params.Add("include_entities", "true");
  if (aFollow) params.Add("follow", "true");
  return RestBase() + "friendships/create.json";
}

std::string TTwitterURLAssembler::UnFollow(std::string_view ScreenName, bool AIncludeEntities,
                                           std::unique_ptr<TTwitterParamFactory>& AParams) const {
  TTwitterParamFactory& params = EnsureList(AParams);
  // Unfollowing works by screen name only and sends no follow flag.
  params.Add("screen_name", ScreenName);
  if (AIncludeEntities) params.Add("include_entities", "true");
  return RestBase() + "friendships/destroy.json";
}

}  // namespace quillory
