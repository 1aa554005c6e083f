/*
 * Adapts the client library's tweet and user records for the tray, and turns the card buttons and
 * the post window into work queued on a client thread. Each function built here captures the
 * thread by raw pointer and passes RunAction a job that runs there with the card's id or text, and
 * ADone later reports how it ended. The thread must outlive every function made here.
 */
#include "client_records.h"

#include "Twitter.h"
#include "Twitter_Data.h"
#include "client_thread.h"

namespace quillory::shell {

namespace {

// A tweet, or a reply to AInReplyTo (0 for none). 181 lies outside latitude and longitude: no
// coordinates are sent.
void Post(TClientThread& AClient, const std::string& AMsg, std::int64_t AInReplyTo,
          TActionDone ADone) {
  AClient.RunAction(
      [AMsg, AInReplyTo](TTwitter& ATwitter) {
        ATwitter.PostTweet(AMsg, AInReplyTo, 181, 181, "", false, false, true);
      },
      std::move(ADone));
}

}  // namespace

std::int64_t TweetID(const quillory::TTwitterTweet& ATweet) { return ATweet.ID(); }

std::int64_t UserID(const quillory::TTwitterUser& AUser) { return AUser.ID(); }

// A user with no location still gets the second newline, so the hint ends with an empty line.
QString UserHint(const quillory::TTwitterUser& AUser) {
  return QString::fromStdString(AUser.Name()) + QStringLiteral("\n@") +
         QString::fromStdString(AUser.ScreenName()) + QStringLiteral("\n") +
         QString::fromStdString(AUser.Location());
}

void WireCardActions(TCardServices& AServices, TClientThread& AClient) {
  TClientThread* client = &AClient;
  // The id and the message are captured by value because the job runs later on the client thread,
  // after the click handler has returned.
  AServices.AddFavorite = [client](std::int64_t AID, TActionDone ADone) {
    client->RunAction([AID](TTwitter& ATwitter) { ATwitter.AddFavorite(AID, false); },
                      std::move(ADone));
  };
  AServices.ReTweet = [client](std::int64_t AID, TActionDone ADone) {
    client->RunAction([AID](TTwitter& ATwitter) { ATwitter.ReTweet(AID, false); },
                      std::move(ADone));
  };
  AServices.Reply = [client](const std::string& AMsg, std::int64_t AID, TActionDone ADone) {
    Post(*client, AMsg, AID, std::move(ADone));
  };
  AServices.UnFollow = [client](const std::string& AName, TActionDone ADone) {
    client->RunAction([AName](TTwitter& ATwitter) { ATwitter.UnFollow(AName, false); },
                      std::move(ADone));
  };
}

TPostAction PostTweetAction(TClientThread& AClient) {
  TClientThread* client = &AClient;
  // One client: the account is the one signed in.
  return [client](const std::string& /*AAccount*/, const std::string& AMsg, TActionDone ADone) {
    // The account argument is ignored, and 0 marks the post as a new tweet rather than a reply.
    Post(*client, AMsg, 0, std::move(ADone));
  };
}

}  // namespace quillory::shell
