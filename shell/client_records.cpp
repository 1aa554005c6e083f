/*
 * Reads the client's records and connects card and post buttons to the client thread. The action
 * builders capture the client thread by pointer and wrap each write in RunAction with a TTwitter
 * operation and its completion callback. The thread must therefore outlive the services and
 * actions they fill.
 */
#include "client_records.h"

#include "Twitter.h"
#include "Twitter_Data.h"
#include "client_thread.h"

namespace quillory::shell {

std::int64_t TweetID(const quillory::TTwitterTweet& ATweet) { return ATweet.ID(); }

std::int64_t UserID(const quillory::TTwitterUser& AUser) { return AUser.ID(); }

// Three lines for a hint: display name, "@" and screen name, location; an empty location still
// leaves the final newline.
QString UserHint(const quillory::TTwitterUser& AUser) {
  return QString::fromStdString(AUser.Name()) + QStringLiteral("\n@") +
         QString::fromStdString(AUser.ScreenName()) + QStringLiteral("\n") +
         QString::fromStdString(AUser.Location());
}

void WireCardActions(TCardServices& AServices, TClientThread& AClient) {
  TClientThread* client = &AClient;
  AServices.AddFavorite = [client](std::int64_t AID, TActionDone ADone) {
    // The tweet id is copied into the operation, so it keeps no reference to the caller's values.
    client->RunAction([AID](TTwitter& ATwitter) { ATwitter.AddFavorite(AID, false); },
                      std::move(ADone));
  };
  AServices.ReTweet = [client](std::int64_t AID, TActionDone ADone) {
    client->RunAction([AID](TTwitter& ATwitter) { ATwitter.ReTweet(AID, false); },
                      std::move(ADone));
  };
  // 181 lies outside latitude and longitude: no coordinates are sent.
  AServices.Reply = [client](const std::string& AMsg, std::int64_t AID, TActionDone ADone) {
    client->RunAction(
        [AMsg, AID](TTwitter& ATwitter) {
          ATwitter.PostTweet(AMsg, AID, 181, 181, "", false, false, true);
        },
        std::move(ADone));
  };
  AServices.UnFollow = [client](const std::string& AName, TActionDone ADone) {
    client->RunAction([AName](TTwitter& ATwitter) { ATwitter.UnFollow(AName, false); },
                      std::move(ADone));
  };
}

TfrmPostTweet::TPostAction PostTweetAction(TClientThread& AClient) {
  TClientThread* client = &AClient;
  return [client](const std::string& AMsg, TActionDone ADone) {
    client->RunAction(
        [AMsg](TTwitter& ATwitter) {
          // A reply target of 0 posts a new tweet rather than a reply; the other arguments are the
          // same as Reply's.
          ATwitter.PostTweet(AMsg, 0, 181, 181, "", false, false, true);
        },
        std::move(ADone));
  };
}

}  // namespace quillory::shell
