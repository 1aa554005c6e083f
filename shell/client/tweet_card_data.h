// What a card shows and what it needs from the program around it: values the client thread
// hands to the interface thread, and the write operations a card sends back.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "Twitter_Common.h"
#include "Twitter_Server.h"
#include "client_action.h"
#include "picture_cache.h"

namespace quillory {
class TTwitterTweet;
}  // namespace quillory

namespace quillory::shell {

// The card's own copy of what it shows: the timeline that owns the tweet may be cleared while the
// card is still on screen.
struct TTweetCardData {
  std::int64_t ID = 0;
  quillory::TDateTime Created = 0;  // local time
  std::string Msg;
  std::int64_t UserID = 0;
  std::string Name;
  std::string ScreenName;
  std::string Location;
  std::string ProfileImage;
  std::int64_t Followers = 0;
  // The author's picture as the client thread left it in the cache; empty: the built-in avatar.
  // A card never downloads: the interface thread does not wait on the network.
  QString Picture;
  // The account whose timeline brought the tweet, in its text form ("NAME" or "NAME@HOST"); the
  // card's actions act as that account.
  std::string Account;
  // "to @alice at social.example" where more than one account is polled; empty: not shown.
  QString To;
  // The tweet mentions one of the polled accounts.
  bool Mention = false;

  static TTweetCardData FromTweet(const quillory::TTwitterTweet& ATweet);
};

// Brings the author's picture into the cache through AFetch (downloaded, checked to decode) and
// names its file in ACard.Picture; a picture that cannot be had leaves it empty and is told to
// AFailed. It may wait on the network: the client thread's work.
void CachePicture(TTweetCardData& ACard, const QString& AImagesDir, const PictureFetch& AFetch,
                  const std::function<void(const std::exception&)>& AFailed = {});

// What a card needs from the program around it: the client's write operations (the program
// sends them to its client thread with the arguments the buttons send; each tells through ADone
// how it ended) and the web site. An action left empty does nothing.
struct TCardServices {
  std::function<void(std::int64_t ATweetID, TActionDone ADone)> AddFavorite;
  std::function<void(std::int64_t ATweetID, TActionDone ADone)> ReTweet;
  std::function<void(const std::string& AMsg, std::int64_t AReplyToStatusID, TActionDone ADone)>
      Reply;
  std::function<void(const std::string& AScreenName, TActionDone ADone)> UnFollow;
  std::string SiteBase;  // the service's web site, for the author's page
  // The longest reply the account's server takes.
  int TextLimit = quillory::TTwitterServer::kDefaultTextLimit;
};

}  // namespace quillory::shell
