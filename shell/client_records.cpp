#include "client_records.h"

#include "Twitter.h"
#include "Twitter_Data.h"

namespace quillory::shell {

std::int64_t TweetID(const quillory::TTwitterTweet& ATweet) { return ATweet.ID(); }

std::int64_t UserID(const quillory::TTwitterUser& AUser) { return AUser.ID(); }

QString UserHint(const quillory::TTwitterUser& AUser) {
  return QString::fromStdString(AUser.Name()) + QStringLiteral("\n@") +
         QString::fromStdString(AUser.ScreenName()) + QStringLiteral("\n") +
         QString::fromStdString(AUser.Location());
}

void WireCardActions(TCardServices& AServices, quillory::TTwitter& ATwitter) {
  quillory::TTwitter* twitter = &ATwitter;
  AServices.AddFavorite = [twitter](std::int64_t AID) { twitter->AddFavorite(AID, false); };
  AServices.ReTweet = [twitter](std::int64_t AID) { twitter->ReTweet(AID, false); };
  // 181 lies outside latitude and longitude: no coordinates are sent.
  AServices.Reply = [twitter](const std::string& AMsg, std::int64_t AID) {
    twitter->PostTweet(AMsg, AID, 181, 181, "", false, false, true);
  };
  AServices.UnFollow = [twitter](const std::string& AName) { twitter->UnFollow(AName, false); };
}

}  // namespace quillory::shell
