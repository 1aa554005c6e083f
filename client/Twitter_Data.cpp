/*
 * Implements deep copies of tweets, users and entity lists. These types are move-only and own
 * their parts through pointers. CopyTweet and CopyUser depend on each other: a tweet copies its
 * author through CopyUser, and a user copies its latest tweet through Clone, which runs CopyTweet
 * into a new tweet. Each copy function returns at once when either side is null or both are the
 * same object.
 */
#include "Twitter_Data.h"

namespace quillory {

// Without these resets the members would be destroyed in reverse declaration order: mentions, then
// hashtags, then URLs.
TTwitterEntities::~TTwitterEntities() {
  // URLs first, then mentions, then hashtags.
  FURLs.reset();
  FMentions.reset();
  FHashTags.reset();
}

void TTwitterEntities::CopyEntities(const TTwitterEntities* ASource,
                                    TTwitterEntities* ADestination) {
  if (!ASource || !ADestination || ASource == ADestination) return;
  // Each list is built in a local first and moved in only after all three are copied, so a failed
  // allocation leaves the destination's lists as they were. A list that is absent in the source
  // ends up absent in the destination.
  std::unique_ptr<TTwitterURLFactory> urls;
  if (ASource->FURLs) {
    urls = std::make_unique<TTwitterURLFactory>();
    TTwitterURLFactory::CopyURLFactory(ASource->FURLs.get(), urls.get());
  }
  std::unique_ptr<TTwitterHashTagFactory> hashtags;
  if (ASource->FHashTags) {
    hashtags = std::make_unique<TTwitterHashTagFactory>();
    TTwitterHashTagFactory::CopyHashTagFactory(ASource->FHashTags.get(), hashtags.get());
  }
  std::unique_ptr<TTwitterMentionsFactory> mentions;
  if (ASource->FMentions) {
    mentions = std::make_unique<TTwitterMentionsFactory>();
    TTwitterMentionsFactory::CopyMentionsFactory(ASource->FMentions.get(), mentions.get());
  }
  ADestination->FURLs = std::move(urls);
  ADestination->FHashTags = std::move(hashtags);
  ADestination->FMentions = std::move(mentions);
}

// A shared empty place that Place() returns for a tweet without one, so callers always get a
// reference.
const TTwitterPlaceData TTwitterTweet::kNoPlace{};

TTwitterTweet::TTwitterTweet() = default;
TTwitterTweet::~TTwitterTweet() = default;
TTwitterTweet::TTwitterTweet(TTwitterTweet&&) noexcept = default;
TTwitterTweet& TTwitterTweet::operator=(TTwitterTweet&&) noexcept = default;

void TTwitterTweet::CopyTweet(const TTwitterTweet* ASource, TTwitterTweet* ADestination) {
  if (!ASource || !ADestination || ASource == ADestination) return;
  // The source may live anywhere inside the destination (its author's latest tweet, say), and
  // replacing the destination's parts would free it: copy into a fresh tweet, then move in.
  TTwitterTweet copy;
  copy.FID = ASource->FID;
  copy.FCreated = ASource->FCreated;
  copy.FMsg = ASource->FMsg;
  copy.FSource = ASource->FSource;
  copy.FIsTruncated = ASource->FIsTruncated;
  copy.FReplyTo_TweetID = ASource->FReplyTo_TweetID;
  copy.FReplyTo_UserID = ASource->FReplyTo_UserID;
  copy.FReplyTo_ScreenName = ASource->FReplyTo_ScreenName;
  copy.FFavorited = ASource->FFavorited;
  copy.FGeo = ASource->FGeo;
  copy.FCoordinates = ASource->FCoordinates;
  // Constructs an empty author inside the copy and fills it through CopyUser, which in turn clones
  // the author's latest tweet.
  if (ASource->FUser) TTwitterUser::CopyUser(&*ASource->FUser, &copy.FUser.emplace());
  copy.FRetweeted = ASource->FRetweeted;
  copy.FRetweetCount = ASource->FRetweetCount;
  if (ASource->FPlace) copy.FPlace = std::make_unique<TTwitterPlaceData>(*ASource->FPlace);
  if (ASource->FEntities) {
    copy.FEntities = std::make_unique<TTwitterEntities>();
    TTwitterEntities::CopyEntities(ASource->FEntities.get(), copy.FEntities.get());
  }
  if (ASource->FRetweetedStatus) {
    copy.FRetweetedStatus = std::make_unique<TTwitterRetweetedStatus>(*ASource->FRetweetedStatus);
  }
  *ADestination = std::move(copy);
}

std::unique_ptr<TTwitterTweet> TTwitterTweet::Clone() const {
  // copy.get() is a new object, so CopyTweet's same-object check never skips the copy.
  auto copy = std::make_unique<TTwitterTweet>();
  CopyTweet(this, copy.get());
  return copy;
}

TTwitterUser::TTwitterUser() = default;
TTwitterUser::~TTwitterUser() = default;
TTwitterUser::TTwitterUser(TTwitterUser&&) noexcept = default;
TTwitterUser& TTwitterUser::operator=(TTwitterUser&&) noexcept = default;

void TTwitterUser::CopyUser(const TTwitterUser* ASource, TTwitterUser* ADestination) {
  if (!ASource || !ADestination || ASource == ADestination) return;
  // Unlike CopyTweet, this writes each field straight into the destination, one by one.
  ADestination->FID = ASource->FID;
  ADestination->FName = ASource->FName;
  ADestination->FScreenName = ASource->FScreenName;
  ADestination->FLocation = ASource->FLocation;
  ADestination->FDescription = ASource->FDescription;
  ADestination->FProfileImage = ASource->FProfileImage;
  ADestination->FURL = ASource->FURL;
  ADestination->FIsProtected = ASource->FIsProtected;
  ADestination->FFollowers = ASource->FFollowers;
  ADestination->FFriends = ASource->FFriends;
  ADestination->FProfileStyle = ASource->FProfileStyle;
  ADestination->FCreated = ASource->FCreated;
  ADestination->FFavorites = ASource->FFavorites;
  ADestination->FUTCOffset = ASource->FUTCOffset;
  ADestination->FTimeZone = ASource->FTimeZone;
  ADestination->FNotifications = ASource->FNotifications;
  ADestination->FFollowing = ASource->FFollowing;
  ADestination->FGeoEnabled = ASource->FGeoEnabled;
  ADestination->FIsVerified = ASource->FIsVerified;
  ADestination->FLanguage = ASource->FLanguage;
  ADestination->FHasContributors = ASource->FHasContributors;
  ADestination->FTweetCount = ASource->FTweetCount;
  // The clone is built before the assignment releases the destination's previous latest tweet. A
  // source without one leaves the destination with none.
  ADestination->FTweetLatest = ASource->FTweetLatest ? ASource->FTweetLatest->Clone() : nullptr;
}

std::unique_ptr<TTwitterUser> TTwitterUser::Clone() const {
  auto copy = std::make_unique<TTwitterUser>();
  CopyUser(this, copy.get());
  return copy;
}

}  // namespace quillory
