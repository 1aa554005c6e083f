#include "client_records.h"

#include "Twitter.h"
#include "Twitter_Data.h"
#include "client_thread.h"
#include "messages.h"

namespace quillory::shell {

namespace {

// A tweet, or a reply to AInReplyTo (0 for none). 181 lies outside latitude and longitude: no
// coordinates are sent.
std::function<void(TTwitter&)> PostWork(const std::string& AMsg, std::int64_t AInReplyTo) {
  return [AMsg, AInReplyTo](TTwitter& ATwitter) {
    ATwitter.PostTweet(AMsg, AInReplyTo, 181, 181, "", false, false, true);
  };
}

// AWork on the client thread of AAccount; an account no longer polled is told as a failure.
void RunAs(const TClientOf& AClientOf, const std::string& AAccount,
           std::function<void(TTwitter&)> AWork, TActionDone ADone) {
  if (TClientThread* client = AClientOf ? AClientOf(AAccount) : nullptr) {
    client->RunAction(std::move(AWork), std::move(ADone));
    return;
  }
  if (ADone) ADone(false, Subst(Tr("The account %1 is not signed in"), {AAccount}));
}

}  // namespace

std::int64_t TweetID(const quillory::TTwitterTweet& ATweet) { return ATweet.ID(); }

std::int64_t UserID(const quillory::TTwitterUser& AUser) { return AUser.ID(); }

QString UserHint(const quillory::TTwitterUser& AUser) {
  return QString::fromStdString(AUser.Name()) + QStringLiteral("\n@") +
         QString::fromStdString(AUser.ScreenName()) + QStringLiteral("\n") +
         QString::fromStdString(AUser.Location());
}

void WireCardActions(TCardServices& AServices, TClientOf AClientOf) {
  const auto run = [AClientOf](const std::string& AAccount, std::function<void(TTwitter&)> AWork,
                               TActionDone ADone) {
    RunAs(AClientOf, AAccount, std::move(AWork), std::move(ADone));
  };
  AServices.AddFavorite = [run](const std::string& AAccount, std::int64_t AID, TActionDone ADone) {
    run(
        AAccount, [AID](TTwitter& ATwitter) { ATwitter.AddFavorite(AID, false); },
        std::move(ADone));
  };
  AServices.ReTweet = [run](const std::string& AAccount, std::int64_t AID, TActionDone ADone) {
    run(
        AAccount, [AID](TTwitter& ATwitter) { ATwitter.ReTweet(AID, false); }, std::move(ADone));
  };
  AServices.Reply = [run](const std::string& AAccount, const std::string& AMsg, std::int64_t AID,
                          TActionDone ADone) {
    run(AAccount, PostWork(AMsg, AID), std::move(ADone));
  };
  AServices.UnFollow = [run](const std::string& AAccount, const std::string& AName,
                             TActionDone ADone) {
    run(
        AAccount, [AName](TTwitter& ATwitter) { ATwitter.UnFollow(AName, false); },
        std::move(ADone));
  };
}

TPostAction PostTweetAction(TClientOf AClientOf) {
  return [AClientOf](const std::string& AAccount, const std::string& AMsg, TActionDone ADone) {
    RunAs(AClientOf, AAccount, PostWork(AMsg, 0), std::move(ADone));
  };
}

}  // namespace quillory::shell
