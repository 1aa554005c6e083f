// Timelines and the user cache of the client component: each timeline fetches one kind of
// timeline, keeps every tweet it has seen (oldest first) and hands each tweet to the client's
// OnAsyncTimeline; the user manager caches user records by screen name.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Twitter_Common.h"

namespace quillory {

class TTwitter;
class TTwitterTweet;
class TTwitterUser;
class TTwitterTimelineManager;

// How far one catch-up may page back toward the previous newest tweet.
struct TTwitterCatchUpLimits {
  std::int32_t PageSize = 200;  // the most the service sends in one answer
  // At most this many tweets; once they are in, an answer of one tells whether more were left.
  std::int32_t MaxTweets = 800;
  std::int32_t MaxExtraRequests = 4;
  // Requests of the announced allowance left for everything else (posts, the next polls).
  std::int64_t KeepRequests = 2;
};

// What one catch-up did.
struct TTwitterCatchUp {
  std::int32_t Requests = 0;
  std::int32_t Received = 0;
  // Older new tweets were left unfetched: between SinceID and the oldest one received.
  bool Gap = false;
};

class TTwitterTimeline {
 public:
  TTwitterTimeline(TTwitterTimelineManager* ATimelineManager, TTwitterTimelines ATimeline);
  virtual ~TTwitterTimeline();
  TTwitterTimeline(const TTwitterTimeline&) = delete;
  TTwitterTimeline& operator=(const TTwitterTimeline&) = delete;

  // Fetches this kind with the timeline's request values and delivers each tweet, oldest first,
  // through HandleTweet. Changes neither SinceID nor MaxID. Failures propagate.
  void GetTimeline();
  // Fetches every tweet newer than SinceID: PageSize at a time, and while an answer is full,
  // pages back (max_id) toward SinceID within ALimits and the allowance the service announced.
  // Then delivers them oldest first through HandleTweet, so a handler that follows SinceID
  // moves it only past what was received. With SinceID 0, one answer. Changes neither SinceID
  // nor MaxID; a failure propagates before any tweet is delivered.
  TTwitterCatchUp GetNewTweets(const TTwitterCatchUpLimits& ALimits);
  // Releases the stored tweets; request values such as SinceID stay.
  void Clear();
  // The stored tweet at AIndex (0 is the earliest stored), nullptr outside 0..TweetCount()-1.
  // The timeline keeps ownership.
  const TTwitterTweet* Tweets(std::int32_t AIndex) const;
  // The stored tweet with that id, or nullptr.
  const TTwitterTweet* FindTweet(std::int64_t AID) const;
  // The parser's callback: stores a tweet not yet held and raises the client's OnAsyncTimeline.
  void HandleTweet(TTwitterTimelines ATimeline, std::unique_ptr<TTwitterTweet> ATweet);

  TTwitterTimelines TimelineType() const { return FTimelineType; }
  std::int32_t TweetCount() const { return FTotal; }
  bool Cache() const { return FCache; }
  void SetCache(bool value) { FCache = value; }
  // 0 (the default): every tweet seen is kept. Otherwise only the newest MaxStore stored tweets
  // are kept and the oldest are released as new ones arrive; duplicates are then recognised
  // among those kept only.
  std::int32_t MaxStore() const { return FMaxStore; }
  void SetMaxStore(std::int32_t value);
  bool IncludeEntities() const { return FIncludeEntities; }
  void SetIncludeEntities(bool value) { FIncludeEntities = value; }
  bool TrimUser() const { return FTrimUser; }
  void SetTrimUser(bool value) { FTrimUser = value; }
  std::int64_t SinceID() const { return FSinceID; }
  void SetSinceID(std::int64_t value) { FSinceID = value; }
  std::int32_t NumberToGet() const { return FNumberToGet; }
  void SetNumberToGet(std::int32_t value) { FNumberToGet = value; }
  std::int64_t UserID() const { return FUserID; }
  void SetUserID(std::int64_t value) { FUserID = value; }

 private:
  bool FCache = true;
  std::int32_t FMaxStore = 0;
  TTwitterTimelineManager* FTimelineManager;
  TTwitterTimelines FTimelineType;
  std::int64_t FSinceID = 0;
  std::int64_t FMaxID = 0;
  std::int32_t FNumberToGet = 0;
  std::int32_t FPage = 0;
  bool FIncludeEntities = false;
  bool FTrimUser = false;
  bool FRetweets = true;
  std::string FScreenName;
  std::int64_t FUserID = 0;
  std::int32_t FTotal = 0;
  std::deque<std::unique_ptr<TTwitterTweet>> FTweets;
  // Id -> stored tweet, so a delivery costs the same however many tweets are held.
  std::unordered_map<std::int64_t, const TTwitterTweet*> FIndex;

  // Releases the oldest stored tweets beyond MaxStore.
  void Trim();
  // One request with the timeline's values but ACount and AMaxID; its tweets, oldest first, to
  // ASink.
  void Fetch(std::int32_t ACount, std::int64_t AMaxID,
             const std::function<void(TTwitterTimelines, std::unique_ptr<TTwitterTweet>)>& ASink);
};

class TTwitterUserTimeline : public TTwitterTimeline {
 public:
  using TTwitterTimeline::TTwitterTimeline;
};

using TTwitterUserTimelineArray = std::vector<std::unique_ptr<TTwitterUserTimeline>>;

// Per-user timelines; nothing adds any yet, so it stays empty.
class TTwitterMultiTimeline {
 public:
  TTwitterMultiTimeline(TTwitterTimelineManager* ATimelineManager, TTwitterTimelines ATimeline);
  ~TTwitterMultiTimeline();
  TTwitterMultiTimeline(const TTwitterMultiTimeline&) = delete;
  TTwitterMultiTimeline& operator=(const TTwitterMultiTimeline&) = delete;

  bool Cache() const { return FCache; }
  void SetCache(bool value) { FCache = value; }
  TTwitterTimelines TimelineType() const { return FTimelineType; }
  std::size_t Count() const { return FTimelines.size(); }

 private:
  bool FCache = false;
  TTwitterUserTimelineArray FTimelines;
  TTwitterTimelines FTimelineType;
  TTwitterTimelineManager* FTimelineManager;
};

class TTwitterTimelineManager {
 public:
  explicit TTwitterTimelineManager(TTwitter* ATwitter);
  ~TTwitterTimelineManager();
  TTwitterTimelineManager(const TTwitterTimelineManager&) = delete;
  TTwitterTimelineManager& operator=(const TTwitterTimelineManager&) = delete;

  TTwitterTimeline& Public() { return *FPublic; }
  TTwitterTimeline& Home() { return *FHome; }
  TTwitterTimeline& Friends() { return *FFriends; }
  TTwitterTimeline& Mentions() { return *FMentions; }
  TTwitterTimeline& RetweetedByMe() { return *FRetweetedByMe; }
  TTwitterTimeline& RetweetedToMe() { return *FRetweetedToMe; }
  TTwitterTimeline& RetweetsOfMe() { return *FRetweetsOfMe; }
  TTwitterTimeline& Following() { return *FFollowing; }
  TTwitterMultiTimeline& Users() { return *FUser; }
  // The manager's timeline of that kind; nullptr for ttNone and ttUser, which have none.
  TTwitterTimeline* Timeline(TTwitterTimelines AKind);

  bool NoDuplicates() const { return FNoDuplicates; }
  void SetNoDuplicates(bool value) { FNoDuplicates = value; }
  // The owning client component, or nullptr.
  TTwitter* Twitter() const { return FTwitter; }

 private:
  std::unique_ptr<TTwitterTimeline> FPublic;
  std::unique_ptr<TTwitterTimeline> FHome;
  std::unique_ptr<TTwitterTimeline> FFriends;
  std::unique_ptr<TTwitterTimeline> FMentions;
  std::unique_ptr<TTwitterTimeline> FRetweetedByMe;
  std::unique_ptr<TTwitterTimeline> FRetweetedToMe;
  std::unique_ptr<TTwitterTimeline> FRetweetsOfMe;
  std::unique_ptr<TTwitterTimeline> FFollowing;
  TTwitter* FTwitter;
  std::unique_ptr<TTwitterMultiTimeline> FUser;
  bool FNoDuplicates = true;
};

// The client's cache of user records by screen name.
class TTwitterUserManager {
 public:
  explicit TTwitterUserManager(TTwitter* ATwitter);
  ~TTwitterUserManager();
  TTwitterUserManager(const TTwitterUserManager&) = delete;
  TTwitterUserManager& operator=(const TTwitterUserManager&) = delete;

  // With Cache, the record fetched earlier under exactly this screen name; otherwise (or on a
  // miss) fetched from the service and kept. The manager keeps ownership. nullptr without a
  // client component. Failures of the fetch propagate.
  const TTwitterUser* GetUser(const std::string& AUsername);

  bool Cache() const { return FCache; }
  void SetCache(bool value) { FCache = value; }
  bool IncludeEntities() const { return FIncludeEntities; }
  void SetIncludeEntities(bool value) { FIncludeEntities = value; }
  // Number of slots, failed fetches included.
  std::size_t Count() const { return FUsers.size(); }

 private:
  TTwitter* FTwitter;
  std::vector<std::unique_ptr<TTwitterUser>> FUsers;
  bool FCache = true;
  bool FIncludeEntities = true;
  // Screen name -> first record kept under it.
  std::unordered_map<std::string, const TTwitterUser*> FByName;
};

}  // namespace quillory
