// What the service knows: users (authors and signed-in accounts), tweets, tokens and the
// per-account rate counters. One mutex guards it all; handlers hold it for one request.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json_writer.h"
#include "layout.h"

namespace sandbox {

struct User {
  std::int64_t id = 0;
  std::string screenName;
  std::string name;
  std::string location;
  std::string description;
  std::string url;
  std::string avatarPath;  // path under the service, e.g. "/avatars/alice.png"
  std::string timeZone = "UTC";
  int utcOffset = 0;
  std::time_t created = 0;
  std::int64_t followersBase = 0;  // followers outside the sandbox's accounts
  std::int64_t friendsBase = 0;
  std::int64_t statusesBase = 0;
  bool verified = false;
  bool isProtected = false;
  bool geoEnabled = false;
  std::string lang = "en";
  std::string colorBackground = "C0DEED";
  std::string colorText = "333333";
  std::string colorLink = "0084B4";
  std::string colorSidebarFill = "DDEEF6";
  std::string colorSidebarBorder = "C0DEED";
  bool backgroundTile = false;

  // Accounts that can sign in.
  bool isAccount = false;
  std::string password;
  std::set<std::int64_t> following;  // user ids
  std::set<std::int64_t> favorites;  // tweet ids
};

struct Place {
  std::string id, name, fullName, country, countryCode, placeType;
  double west = 0, south = 0, east = 0, north = 0;
};

struct Tweet {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::string text;
  std::string source = "web";
  std::time_t created = 0;
  std::int64_t replyToStatus = 0;
  std::int64_t replyToUser = 0;
  std::string replyToScreenName;
  bool hasCoordinates = false;
  double lat = 0, lon = 0;
  std::string placeId;
  std::int64_t retweetOf = 0;  // the original's id when this is a retweet
  bool notice = false;         // a notice of the server's own ("X started following Y")
  std::string html;            // a notice's HTML (a status's is made from its text)
};

struct RequestToken {
  std::string secret;
  std::string callback;  // confirmed at request_token (1.0a), or empty
  std::string verifier;  // set when the user authorized
  std::string csrf;      // check value of the sign-in form last shown for it
  std::string consumerKey;
  std::int64_t userId = 0;
  bool denied = false;
  std::time_t created = 0;
};

struct AccessToken {
  std::string secret;
  std::int64_t userId = 0;
  std::string consumerKey;  // the application it was given to
};

// OAuth 2: a registered application, an authorization code and a bearer token.
struct App {
  std::string secret;
  std::string name;
  std::string redirectUri;
  std::string scopes;
};

struct AuthCode {
  std::string clientId;
  std::int64_t userId = 0;
  std::string redirectUri;
  std::string scope;
  std::time_t created = 0;
};

struct BearerToken {
  std::int64_t userId = 0;
  std::string clientId;
  std::string scope;  // "read" or "read write"
  std::time_t created = 0;
};

struct RenderOptions {
  std::string baseUrl;                 // "https://127.0.0.1:PORT", for picture addresses
  std::optional<std::int64_t> viewer;  // signed-in account, for favorited/retweeted/following
  bool trimUser = false;
  bool includeEntities = false;
  bool omitUser = false;  // the status inside a user object carries no user
  BodyShape shape = BodyShape::Design;
  std::string profileRoot;  // a user's page: profileRoot + screen name
};

enum class TimelineKind {
  Public,
  User,
  Following,
  Home,
  Friends,
  Mentions,
  RetweetedByMe,
  RetweetedToMe,
  RetweetsOfMe
};

struct TimelineQuery {
  TimelineKind kind = TimelineKind::Public;
  std::int64_t target = 0;  // whose timeline (user, following) or the viewer (the others)
  std::int64_t sinceId = 0;
  std::int64_t maxId = 0;
  int count = 20;
  int page = 1;
  bool includeRetweets = false;
};

class Store {
 public:
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

  // --- everything below expects the lock to be held ---
  User& addUser(User user);
  User* userById(std::int64_t id);
  User* userByScreenName(std::string_view screenName);  // letter case ignored
  const User* userNamed(std::string_view screenName) const;
  std::vector<User*> accounts();
  std::vector<User*> authors();  // users that are not accounts

  // A new tweet with a fresh id (above 2^53, growing with time).
  Tweet& addTweet(Tweet tweet);
  Tweet* tweetById(std::int64_t id);
  // Removes a status and the repeats of it.
  void removeTweet(std::int64_t id);
  const Tweet* latestBy(std::int64_t userId) const;
  // The account's latest status with this text made at `since` or later.
  const Tweet* sameTextSince(std::int64_t userId, const std::string& text, std::time_t since) const;
  // The first status of the conversation a status belongs to.
  std::int64_t conversationOf(const Tweet& tweet) const;
  std::int64_t retweetCount(std::int64_t tweetId) const;
  const Tweet* retweetBy(std::int64_t userId, std::int64_t originalId) const;
  std::vector<const Tweet*> timeline(const TimelineQuery& query) const;
  std::size_t tweetCount() const { return tweets_.size(); }

  const Place* placeById(std::string_view id) const;
  void addPlace(Place place) { places_.push_back(std::move(place)); }

  // Status ids 1, 2, 3 instead of large ones that grow with time; set before the first status.
  bool sequentialIds = false;

  std::map<std::string, RequestToken> requestTokens;
  // Forgets request tokens older than their lifetime.
  void purgeRequestTokens(std::time_t now);
  std::map<std::string, AccessToken> accessTokens;
  std::map<std::string, App> apps;  // by client id
  std::map<std::string, AuthCode> authCodes;
  std::map<std::string, BearerToken> bearerTokens;
  struct Session {
    std::int64_t userId = 0;
    std::string csrf;  // check value of the form last shown in it
  };
  std::map<std::string, Session> sessions;  // a signed-in browser's cookie: its session

  // Rendering in the service's JSON shapes.
  void writeTweet(JsonWriter& w, const Tweet& tweet, const RenderOptions& options) const;
  void writeUser(JsonWriter& w, const User& user, const RenderOptions& options,
                 bool withStatus) const;

 private:
  std::int64_t followersOf(const User& user) const;
  std::int64_t statusesOf(const User& user) const;
  const User* viewerOf(const RenderOptions& options) const;
  // "status": the user's latest status, when there is one.
  void writeLatestStatus(JsonWriter& w, const User& user, const RenderOptions& options) const;
  void writeEntities(JsonWriter& w, const std::string& text) const;
  // The shapes of StatusNet-style servers and Friendica.
  void writeNetworkTweet(JsonWriter& w, const Tweet& tweet, const RenderOptions& options) const;
  void writeNetworkUser(JsonWriter& w, const User& user, const RenderOptions& options,
                        bool withStatus) const;
  std::string statusHtml(const Tweet& tweet, const RenderOptions& options) const;

  mutable std::mutex mutex_;
  std::map<std::int64_t, User> users_;
  std::map<std::int64_t, Tweet> tweets_;  // ordered by id = by time
  std::vector<Place> places_;
  std::int64_t lastTweetId_ = 0;
};

}  // namespace sandbox
