#include "Twitter_Data.h"

namespace quillory {

TTwitterEntities::~TTwitterEntities() {
  // URLs first, then mentions, then hashtags.
  FURLs.reset();
  FMentions.reset();
  FHashTags.reset();
}

void TTwitterEntities::CopyEntities(const TTwitterEntities* ASource,
                                    TTwitterEntities* ADestination) {
  if (!ASource || !ADestination || ASource == ADestination) return;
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

const TTwitterPlaceData TTwitterTweet::kNoPlace{};

TTwitterTweet::TTwitterTweet() = default;
TTwitterTweet::~TTwitterTweet() = default;

void TTwitterTweet::CopyTweet(const TTwitterTweet* ASource, TTwitterTweet* ADestination) {
  if (!ASource || !ADestination || ASource == ADestination) return;
  ADestination->FID = ASource->FID;
  ADestination->FCreated = ASource->FCreated;
  ADestination->FMsg = ASource->FMsg;
  ADestination->FSource = ASource->FSource;
  ADestination->FIsTruncated = ASource->FIsTruncated;
  ADestination->FReplyTo_TweetID = ASource->FReplyTo_TweetID;
  ADestination->FReplyTo_UserID = ASource->FReplyTo_UserID;
  ADestination->FReplyTo_ScreenName = ASource->FReplyTo_ScreenName;
  ADestination->FFavorited = ASource->FFavorited;
  ADestination->FGeo = ASource->FGeo;
  ADestination->FCoordinates = ASource->FCoordinates;
  if (ASource->FUser && ADestination->FUser) {
    // Copied aside first: the source may live inside the author it replaces.
    const std::unique_ptr<TTwitterUser> author = ASource->FUser->Clone();
    TTwitterUser::CopyUser(author.get(), &ADestination->FUser.emplace());
  } else if (ASource->FUser) {
    TTwitterUser::CopyUser(&*ASource->FUser, &ADestination->FUser.emplace());
  } else {
    ADestination->FUser.reset();
  }
  ADestination->FRetweeted = ASource->FRetweeted;
  ADestination->FRetweetCount = ASource->FRetweetCount;
  ADestination->FPlace =
      ASource->FPlace ? std::make_unique<TTwitterPlaceData>(*ASource->FPlace) : nullptr;
  std::unique_ptr<TTwitterEntities> entities;
  if (ASource->FEntities) {
    entities = std::make_unique<TTwitterEntities>();
    TTwitterEntities::CopyEntities(ASource->FEntities.get(), entities.get());
  }
  ADestination->FEntities = std::move(entities);
}

std::unique_ptr<TTwitterTweet> TTwitterTweet::Clone() const {
  auto copy = std::make_unique<TTwitterTweet>();
  CopyTweet(this, copy.get());
  return copy;
}

TTwitterUser::TTwitterUser() = default;
TTwitterUser::~TTwitterUser() = default;

void TTwitterUser::CopyUser(const TTwitterUser* ASource, TTwitterUser* ADestination) {
  if (!ASource || !ADestination || ASource == ADestination) return;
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
  ADestination->FTweetLatest = ASource->FTweetLatest ? ASource->FTweetLatest->Clone() : nullptr;
}

std::unique_ptr<TTwitterUser> TTwitterUser::Clone() const {
  auto copy = std::make_unique<TTwitterUser>();
  CopyUser(this, copy.get());
  return copy;
}

}  // namespace quillory
