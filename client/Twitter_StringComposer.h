// Composition of request URLs and POST parameter lists for the REST API version 1, and the
// key=value splitter that reads the service's OAuth token answers. POST parameters go in as they
// are (the transport encodes the body); texts of callers in GET queries are percent-encoded here,
// and token answers are form-decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Twitter_Common.h"
#include "Twitter_Server.h"

namespace quillory {

// The ordered, unencoded parameters of one POST request; each entry is key "=" value.
class TTwitterParamFactory {
 public:
  TTwitterParamFactory() = default;

  // Appends key "=" value. Duplicates are kept; nothing is ever removed.
  void Add(std::string_view AKey, std::string_view AValue);
  // The entry at 0 <= Index < Count(); throws std::out_of_range otherwise.
  const std::string& Entry(std::int32_t Index) const;
  std::int32_t Count() const { return FCount; }
  // All entries in the order they were added.
  const TTwitterStringArray& Entries() const { return FParams; }

 private:
  TTwitterStringArray FParams;
  std::int32_t FCount = 0;
};

struct TTwitterParameterPair {
  std::string Key;
  std::string Value;

  bool operator==(const TTwitterParameterPair&) const = default;
};
using TTwitterParameterPairArray = std::vector<TTwitterParameterPair>;

// Reads texts of key=value pieces joined by "&".
class TTwitterStringSplitter {
 public:
  TTwitterStringSplitter() = default;

  // Cuts Text at Delimiter. A trailing delimiter gives no empty last piece; a leading one gives an
  // empty first piece; Limit > 0 gives at most Limit pieces, the last holding the rest.
  static TTwitterStringArray Split(std::string_view Delimiter, std::string_view Text,
                                   std::int32_t Limit = 0);

  // Replaces every pair by those of AURLParams. Empty pieces ("&&", a leading "&") carry no
  // parameter and are skipped. A piece is split at its first "=": «a=b=c» gives (a, "b=c").
  // Keys and values are form-decoded ("%XX" an octet, "+" a space), as token answers are
  // application/x-www-form-urlencoded.
  void ParseURLParams(std::string_view AURLParams);
  // Value of the first pair whose key equals Name (case-sensitive); empty when there is none.
  std::string ValueOf(std::string_view Name) const;
  // Position of that pair, or -1.
  std::int32_t IndexOfKey(std::string_view Name) const;
  // AURL with the pieces of its query sorted case-insensitively (replaces the parsed pairs).
  std::string OrderURL(std::string_view AURL);

  std::int32_t Count() const { return FCount; }
  const TTwitterParameterPairArray& Params() const { return FParams; }

 private:
  // The pieces of AText split at "&" and at their first "=", undecoded; empty pieces skipped.
  static TTwitterParameterPairArray SplitPairs(std::string_view AText);

  std::int32_t FCount = 0;
  TTwitterParameterPairArray FParams;
};

// One operation per API call; returns the complete URL. POST operations also append their
// parameters to AParams, creating the list when it is empty on entry (the caller owns it).
class TTwitterURLAssembler {
 public:
  // AApiHost: the deployment's API host, optionally with ":port" (e.g. "api.example.com",
  // "127.0.0.1:8443"): our own layout at https://host/. Throws std::invalid_argument when it is
  // empty or is not a bare host.
  explicit TTwitterURLAssembler(std::string AApiHost);
  // The requests of AServer's layout.
  explicit TTwitterURLAssembler(TTwitterServer AServer);

  const TTwitterServer& Server() const { return FServer; }
  // "host[:port][/path]" of the server.
  const std::string& ApiHost() const { return FApiHost; }
  // The server's REST root: "https://" + host + "/1/" in our own layout, ".../api/" elsewhere.
  std::string RestBase() const;
  // Whether the timeline's request is signed: all but the public and user timelines, and the
  // following timeline on the servers that have it.
  bool TimelineSigned(TTwitterTimelines ATimeline) const;

  // GET operations.
  std::string UsersShow(std::string_view Username, bool AIncludeEntities) const;
  std::string UsersShow(std::int64_t UserID, bool AIncludeEntities) const;
  std::string Timeline(TTwitterTimelines ATimeline, std::int32_t ACount, std::int64_t ASince_id,
                       std::int64_t AMax_id, std::int32_t APage, std::string_view AScreenName,
                       bool AIncludeEntities, bool ATrimUser, bool ARetweets,
                       std::int64_t AUser_id) const;
  std::string RateLimitStatus() const;
  std::string FriendsIds(std::string_view aScreenName) const;
  // Who the signed-in token belongs to.
  std::string VerifyCredentials() const;
  // The server's OAuth endpoint: "https://" + host + "/oauth/" + endpoint name in our own layout.
  std::string OAuth(TTwitterOAuthParams OAuthParam) const;

  // OAuth 2 (Friendica): the application's registration (POST: client_name, redirect_uris,
  // scopes "read write"), the authorization page, the token exchange (POST).
  std::string RegisterApp(std::string_view AClientName, std::string_view ARedirectURI,
                          std::unique_ptr<TTwitterParamFactory>& AParams) const;
  std::string OAuth2Authorize(std::string_view AClientID, std::string_view ARedirectURI,
                              std::string_view AState) const;
  std::string OAuth2Token(std::string_view ACode, std::string_view ARedirectURI,
                          const TTwitterAppCredentials& AClient,
                          std::unique_ptr<TTwitterParamFactory>& AParams) const;

  // POST operations.
  std::string PostTweet(std::string_view AMsg, std::int64_t AReplyToStatusID, double ALat,
                        double ALong, std::string_view APlaceID, bool ADisplayCoordinates,
                        bool ATrimUser, bool AIncludeEntities,
                        std::unique_ptr<TTwitterParamFactory>& AParams) const;
  std::string Retweet(std::int64_t TweetID, std::unique_ptr<TTwitterParamFactory>& AParams,
                      bool AIncludeEntities) const;
  std::string AddFavorite(std::int64_t TweetID, std::unique_ptr<TTwitterParamFactory>& AParams,
                          bool AIncludeEntities) const;
  std::string UpdateProfile(std::string_view aName, std::string_view aURL,
                            std::string_view aLocation, std::string_view aDescription,
                            std::unique_ptr<TTwitterParamFactory>& AParams,
                            bool AIncludeEntities) const;
  std::string UpdateProfileImage(std::string_view ImageData,
                                 std::unique_ptr<TTwitterParamFactory>& AParams,
                                 bool AIncludeEntities) const;
  std::string Follow(std::int64_t aUserID, bool aFollow, bool AIncludeEntities,
                     std::unique_ptr<TTwitterParamFactory>& AParams) const;
  std::string Follow(std::string_view ScreenName, bool aFollow, bool AIncludeEntities,
                     std::unique_ptr<TTwitterParamFactory>& AParams) const;
  std::string UnFollow(std::string_view ScreenName, bool AIncludeEntities,
                       std::unique_ptr<TTwitterParamFactory>& AParams) const;

 private:
  TTwitterServer FServer;
  std::string FApiHost;
};

}  // namespace quillory
