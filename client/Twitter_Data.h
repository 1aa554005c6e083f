// Tweet, user and entity records, and the parser that builds them from the service's JSON.
// Records hold data only; every field is written by TTwitterParser and read through accessors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Twitter_Common.h"

namespace quillory {

// Parse failures. The message names the member and the value that failed.
class ETwitterParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that cannot be read as the field's type (a non-numeric text, a malformed date or colour).
class ETwitterConvertError : public ETwitterParseError {
 public:
  using ETwitterParseError::ETwitterParseError;
};

// A number outside the range of its field.
class ETwitterRangeError : public ETwitterParseError {
 public:
  using ETwitterParseError::ETwitterParseError;
};

struct TTwitterRateLimitData {
  std::int32_t HourlyLimit = 0;
  std::int32_t ResetInSeconds = 0;  // negative when ResetTime lies in the past
  TDateTime ResetTime = 0;          // local time
  std::int32_t RemainingHits = 0;
};

struct TTwitterGeoData {
  bool HasCoordinates = false;
  double Lat = 0;
  double Long = 0;
};

// A bounding box in degrees.
struct TTwitterRect {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
};

struct TTwitterPlaceData {
  bool HasPlace = false;
  std::string PlaceType;
  std::string CountryCode;
  std::string URL;
  TTwitterRect BoundingBox;
  std::string FullName;
  std::string Name;
  std::string Country;
  std::string ID;  // the service's place ids are text
};

struct TTwitterURL {
  std::int32_t StartPos = 0;
  std::int32_t EndPos = 0;
  std::string URL;
  std::string URLExpanded;
};

struct TTwitterHashTag {
  std::int32_t StartPos = 0;
  std::int32_t EndPos = 0;
  std::string Tag;
};

struct TTwitterMention {
  std::int32_t StartPos = 0;
  std::int32_t EndPos = 0;
  std::string ScreenName;
  std::string Name;
  std::int64_t ID = 0;
};

struct TTwitterProfileStyle {
  TColor ColorBackground = 0;
  TColor ColorText = 0;
  TColor ColorLink = 0;
  TColor ColorSidebarFill = 0;
  TColor ColorSidebarBorder = 0;
  std::string ImageBackground;
  bool HasBackgroundTitle = false;  // the background-tile flag
};

// What a repeat (a retweet) repeats: the original tweet's id and its author.
struct TTwitterRetweetedStatus {
  std::int64_t ID = 0;
  std::int64_t UserID = 0;
  std::string ScreenName;
};

using TTwitterURLArray = std::vector<TTwitterURL>;
using TTwitterHashTagArray = std::vector<TTwitterHashTag>;
using TTwitterMentionArray = std::vector<TTwitterMention>;

class TTwitterTweet;
class TTwitterUser;
class TTwitterParser;

// Their holders (timelines, the user cache) own the records; a slot may be empty.
using TTweetArray = std::vector<std::unique_ptr<TTwitterTweet>>;
using TTwitterUsers = std::vector<std::unique_ptr<TTwitterUser>>;

// The receiver owns the tweet (which may be absent: a null element of a timeline).
using TTwitterAsyncTimelineEvent =
    std::function<void(TTwitterTimelines ATimeline, std::unique_ptr<TTwitterTweet> ATweet)>;

// Growable list of entity records, elements in the order they were added.
template <typename TElement>
class TTwitterEntityList {
 public:
  virtual ~TTwitterEntityList() = default;

  std::int32_t Count() const { return FTotal; }
  // Element by position 0 .. Count() - 1; std::out_of_range otherwise.
  const TElement& Items(std::int32_t AIndex) const {
    return FItems.at(static_cast<std::size_t>(AIndex));
  }
  const TElement& operator[](std::int32_t AIndex) const { return Items(AIndex); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

  // Appends a copy of AElement.
  void AddNew(const TElement& AElement) {
    FItems.push_back(AElement);
    FTotal = static_cast<std::int32_t>(FItems.size());
  }

 protected:
  static void CopyList(const TTwitterEntityList* ASource, TTwitterEntityList* ADestination) {
    if (!ASource || !ADestination || ASource == ADestination) return;
    ADestination->FTotal = ASource->FTotal;
    ADestination->FItems = ASource->FItems;
  }

 private:
  std::vector<TElement> FItems;
  std::int32_t FTotal = 0;
};

class TTwitterURLFactory : public TTwitterEntityList<TTwitterURL> {
 public:
  static void CopyURLFactory(const TTwitterURLFactory* ASource, TTwitterURLFactory* ADestination) {
    CopyList(ASource, ADestination);
  }
};

class TTwitterHashTagFactory : public TTwitterEntityList<TTwitterHashTag> {
 public:
  static void CopyHashTagFactory(const TTwitterHashTagFactory* ASource,
                                 TTwitterHashTagFactory* ADestination) {
    CopyList(ASource, ADestination);
  }
};

class TTwitterMentionsFactory : public TTwitterEntityList<TTwitterMention> {
 public:
  static void CopyMentionsFactory(const TTwitterMentionsFactory* ASource,
                                  TTwitterMentionsFactory* ADestination) {
    CopyList(ASource, ADestination);
  }
};

class TTwitterEntities {
 public:
  TTwitterEntities() = default;
  virtual ~TTwitterEntities();
  TTwitterEntities(const TTwitterEntities&) = delete;
  TTwitterEntities& operator=(const TTwitterEntities&) = delete;

  // Each list is absent (nullptr) when the service gave no such member, empty for an empty array.
  const TTwitterURLFactory* URLs() const { return FURLs.get(); }
  const TTwitterHashTagFactory* HashTags() const { return FHashTags.get(); }
  const TTwitterMentionsFactory* Mentions() const { return FMentions.get(); }

  // Deep copy into a freshly created destination; does nothing when either is absent.
  static void CopyEntities(const TTwitterEntities* ASource, TTwitterEntities* ADestination);

 private:
  friend class TTwitterParser;
  std::unique_ptr<TTwitterURLFactory> FURLs;
  std::unique_ptr<TTwitterHashTagFactory> FHashTags;
  std::unique_ptr<TTwitterMentionsFactory> FMentions;
};

class TTwitterUser {
 public:
  TTwitterUser();
  virtual ~TTwitterUser();
  TTwitterUser(const TTwitterUser&) = delete;
  TTwitterUser& operator=(const TTwitterUser&) = delete;
  TTwitterUser(TTwitterUser&&) noexcept;
  TTwitterUser& operator=(TTwitterUser&&) noexcept;

  std::int64_t ID() const { return FID; }
  const std::string& Name() const { return FName; }
  const std::string& ScreenName() const { return FScreenName; }
  const std::string& Location() const { return FLocation; }
  const std::string& Description() const { return FDescription; }
  const std::string& ProfileImage() const { return FProfileImage; }
  const std::string& URL() const { return FURL; }
  bool IsProtected() const { return FIsProtected; }
  std::int64_t Followers() const { return FFollowers; }
  std::int64_t Friends() const { return FFriends; }
  const TTwitterProfileStyle& ProfileStyle() const { return FProfileStyle; }
  TDateTime Created() const { return FCreated; }  // local time
  std::int64_t Favorites() const { return FFavorites; }
  std::int32_t UTCOffset() const { return FUTCOffset; }
  const std::string& TimeZone() const { return FTimeZone; }
  bool Notifications() const { return FNotifications; }
  bool Following() const { return FFollowing; }
  bool GeoEnabled() const { return FGeoEnabled; }
  bool IsVerified() const { return FIsVerified; }
  const std::string& Language() const { return FLanguage; }
  bool HasContributors() const { return FHasContributors; }
  std::int64_t TweetCount() const { return FTweetCount; }
  const TTwitterTweet* TweetLatest() const { return FTweetLatest.get(); }  // may be absent

  // Deep copy into a freshly created destination; does nothing when either is absent.
  static void CopyUser(const TTwitterUser* ASource, TTwitterUser* ADestination);
  // A new user holding a deep copy of this one.
  std::unique_ptr<TTwitterUser> Clone() const;

 private:
  friend class TTwitterParser;
  std::int64_t FID = 0;
  std::string FName;
  std::string FScreenName;
  std::string FLocation;
  std::string FDescription;
  std::string FProfileImage;
  std::string FURL;
  bool FIsProtected = false;
  std::int64_t FFollowers = 0;
  std::int64_t FFriends = 0;
  TTwitterProfileStyle FProfileStyle;
  TDateTime FCreated = 0;
  std::int64_t FFavorites = 0;
  std::int32_t FUTCOffset = 0;
  std::string FTimeZone;
  bool FNotifications = false;
  bool FFollowing = false;
  bool FGeoEnabled = false;
  bool FIsVerified = false;
  std::string FLanguage;
  bool FHasContributors = false;
  std::int64_t FTweetCount = 0;
  std::unique_ptr<TTwitterTweet> FTweetLatest;
};

class TTwitterTweet {
 public:
  TTwitterTweet();
  virtual ~TTwitterTweet();
  TTwitterTweet(const TTwitterTweet&) = delete;
  TTwitterTweet& operator=(const TTwitterTweet&) = delete;
  TTwitterTweet(TTwitterTweet&&) noexcept;
  TTwitterTweet& operator=(TTwitterTweet&&) noexcept;

  std::int64_t ID() const { return FID; }
  TDateTime Created() const { return FCreated; }  // local time
  const std::string& Msg() const { return FMsg; }
  const std::string& Source() const { return FSource; }
  bool IsTruncated() const { return FIsTruncated; }
  std::int64_t ReplyTo_TweetID() const { return FReplyTo_TweetID; }
  std::int64_t ReplyTo_UserID() const { return FReplyTo_UserID; }
  const std::string& ReplyTo_ScreenName() const { return FReplyTo_ScreenName; }
  bool Favorited() const { return FFavorited; }
  const TTwitterGeoData& Geo() const { return FGeo; }
  const TTwitterGeoData& Coordinates() const { return FCoordinates; }
  const TTwitterUser* User() const {
    return FUser ? &*FUser : nullptr;
  }  // the author; may be absent
  bool Retweeted() const { return FRetweeted; }
  std::int64_t RetweetCount() const { return FRetweetCount; }
  const TTwitterPlaceData& Place() const { return FPlace ? *FPlace : kNoPlace; }
  const TTwitterEntities* Entities() const { return FEntities.get(); }  // may be absent
  // The original of a repeat; absent for a tweet of its own.
  const TTwitterRetweetedStatus* RetweetedStatus() const { return FRetweetedStatus.get(); }

  // Deep copy into a freshly created destination; does nothing when either is absent.
  static void CopyTweet(const TTwitterTweet* ASource, TTwitterTweet* ADestination);
  // A new tweet holding a deep copy of this one.
  std::unique_ptr<TTwitterTweet> Clone() const;

 private:
  friend class TTwitterParser;
  std::int64_t FID = 0;
  TDateTime FCreated = 0;
  std::string FMsg;
  std::string FSource;
  bool FIsTruncated = false;
  std::int64_t FReplyTo_TweetID = 0;
  std::int64_t FReplyTo_UserID = 0;
  std::string FReplyTo_ScreenName;
  bool FFavorited = false;
  TTwitterGeoData FGeo;
  TTwitterGeoData FCoordinates;
  std::optional<TTwitterUser> FUser;  // held in place: one allocation for a tweet and its author
  bool FRetweeted = false;
  std::int64_t FRetweetCount = 0;
  std::unique_ptr<TTwitterPlaceData> FPlace;  // absent for the many tweets without a place
  static const TTwitterPlaceData kNoPlace;
  std::unique_ptr<TTwitterEntities> FEntities;
  std::unique_ptr<TTwitterRetweetedStatus> FRetweetedStatus;
};

using TTwitterFriendIDs = std::vector<std::int32_t>;

// What a timeline held that could not be read as given, for the log. Such records do not fail the
// timeline: a record with a member that cannot be converted arrives with that member empty (0,
// false, no colour, no date); a record that is no tweet at all (not an object, or without a time of
// its own) is left out.
struct TTwitterTimelineProblems {
  std::int32_t Incomplete = 0;  // delivered with some members empty
  std::int32_t Skipped = 0;     // left out
  std::string First;            // why the first of them failed to read as given

  bool Any() const { return Incomplete > 0 || Skipped > 0; }
};

// Turns response bodies into records. Holds no data between calls (only a reusable JSON buffer),
// so one instance serves calls one after another, also from inside a timeline callback.
// Failures are ETwitterParseError or one of its two subclasses.
class TTwitterParser {
 public:
  TTwitterParser();
  ~TTwitterParser();
  TTwitterParser(const TTwitterParser&) = delete;
  TTwitterParser& operator=(const TTwitterParser&) = delete;

  // Delivers the array's tweets last element first (the service lists newest first), each to
  // AOnAsyncTimeline, which takes ownership; a null element arrives as nullptr. Fails only when
  // AData is not JSON or is an object with members; odd records are counted in the result.
  TTwitterTimelineProblems ParseTimeline(std::string_view AData,
                                         const TTwitterAsyncTimelineEvent& AOnAsyncTimeline,
                                         TTwitterTimelines ATimeline);
  // nullptr when AData is not JSON or its root is null. One record: a member that cannot be
  // converted fails the call.
  std::unique_ptr<TTwitterTweet> ParseTweet(std::string_view AData);
  // The same for a user lookup; an answer that is JSON but not a user object (not an object, or
  // one without "created_at") is ETwitterConvertError.
  std::unique_ptr<TTwitterUser> ParseUserInfo(std::string_view AData);
  TTwitterRateLimitData ParseRateLimit(std::string_view AData);
  // The root's "ids" array, or the root itself when it is an array; empty optional without one.
  std::optional<TTwitterFriendIDs> ParseFriends(std::string_view AData);

  // The service's date layout "Sun Apr 04 19:45:13 +0000 2010" to a UTC date-time. The weekday
  // and the offset are ignored; an unknown month reads as January.
  static TDateTime ParseDate(std::string_view AText);
  // UTC to local time under the machine's current zone (TZ honoured, daylight saving included);
  // the value unchanged when the zone cannot be applied.
  static TDateTime UTCToLocal(TDateTime AValue);
  // "RRGGBB" to 0x00BBGGRR; clNone unless the text is six characters long.
  static TColor HexToColor(std::string_view AText);

 private:
  class Reader;  // the node readers, in Twitter_DataParser.cpp
};

}  // namespace quillory
