// A card keeps its own copy of what it shows.
#include "tweet_card_data.h"

#include <exception>

#include "Twitter_Data.h"

namespace quillory::shell {

TTweetCardData TTweetCardData::FromTweet(const quillory::TTwitterTweet& ATweet) {
  TTweetCardData data;
  data.ID = ATweet.ID();
  data.Created = ATweet.Created();
  data.Msg = ATweet.Msg();
  // A tweet without a user leaves the author fields at their defaults: UserID 0, empty names and
  // picture address, and zero followers.
  if (const quillory::TTwitterUser* user = ATweet.User()) {
    data.UserID = user->ID();
    data.Name = user->Name();
    data.ScreenName = user->ScreenName();
    data.Location = user->Location();
    data.ProfileImage = user->ProfileImage();
    data.Followers = user->Followers();
  }
  return data;
}

void CachePicture(TTweetCardData& ACard, const QString& AImagesDir, const PictureFetch& AFetch,
                  const std::function<void(const std::exception&)>& AFailed) {
  try {
    // The returned image is dropped; only the cache file matters. The path is recomputed from the
    // same inputs, so it names the file CachedPicture has just kept or found.
    CachedPicture(AImagesDir, ACard.UserID, ACard.ProfileImage, AFetch);
    ACard.Picture = PicturePath(AImagesDir, ACard.UserID, ACard.ProfileImage);
  } catch (const std::exception& e) {
    // Cleared even when an earlier call had set it, so a failure never leaves an older path
    // behind.
    ACard.Picture.clear();
    if (AFailed) AFailed(e);
  }
}

// An account with its own entry in Servers gets that server's site, and any other gets the shared
// SiteBase; TextLimitOf below follows the same rule.
const std::string& TCardServices::SiteBaseOf(const std::string& AAccount) const {
  const auto it = Servers.find(AAccount);
  return it == Servers.end() ? SiteBase : it->second.SiteBase;
}

int TCardServices::TextLimitOf(const std::string& AAccount) const {
  const auto it = Servers.find(AAccount);
  return it == Servers.end() ? TextLimit : it->second.TextLimit;
}

}  // namespace quillory::shell
