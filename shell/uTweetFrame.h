// A tweet card: the author's picture, name, location and followers, the time, the text with its
// links, a reply box with a counter, and the six buttons (favorite, retweet, reply, copy, the
// author's page, unfollow). Everything the user does on a card goes straight to the client.
#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Twitter_Common.h"
#include "client_action.h"
#include "picture_cache.h"

class QLabel;
class QTextEdit;

namespace quillory {
class TTwitterTweet;
}  // namespace quillory

namespace quillory::shell {
class LinkTextEdit;
class PictureButton;
}  // namespace quillory::shell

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
  // The author's picture as the client thread left it in the cache (empty: the built-in
  // avatar); unset: the card fetches it through its services.
  std::optional<QString> Picture;

  static TTweetCardData FromTweet(const quillory::TTwitterTweet& ATweet);
};

// What a card needs from the program around it: the client's write operations (the program
// sends them to its client thread with the arguments the buttons send; each tells through ADone
// how it ended), the web site and the picture download. An action left empty does nothing.
struct TCardServices {
  using TActionDone = quillory::shell::TActionDone;
  std::function<void(std::int64_t ATweetID, TActionDone ADone)> AddFavorite;
  std::function<void(std::int64_t ATweetID, TActionDone ADone)> ReTweet;
  std::function<void(const std::string& AMsg, std::int64_t AReplyToStatusID, TActionDone ADone)>
      Reply;
  std::function<void(const std::string& AScreenName, TActionDone ADone)> UnFollow;
  std::string SiteBase;                 // the service's web site, for the author's page
  quillory::shell::PictureFetch Fetch;  // downloads an author's picture
};

class TfrTweet : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kHeight = 149;
  static constexpr int kOpenGrowth = 40;

  TfrTweet(QWidget* parent, const TCardServices* services);
  ~TfrTweet() override;

  // Fills the card; throws when a button icon cannot be loaded. An author's picture that cannot
  // be had leaves the built-in one.
  void Fill(const TTweetCardData& ATweet, QColor AColor, bool ASeparator);
  // The author's picture; a null image shows the built-in one.
  void SetPicture(const QImage& APicture);

  const TTweetCardData& Tweet() const { return FTweet; }

  // Handlers, named as in the design.
  void imgFavoriteClick(quillory::shell::PictureButton* Sender);
  void imgFavoriteMouseEnter(quillory::shell::PictureButton* Sender);
  void imgFavoriteMouseLeave(quillory::shell::PictureButton* Sender);
  void imgCloseClick();
  void memReplyClick();
  void memReplyKeyPress();
  void SetReplyClosed();
  void LinkClick(const QString& ALinkText);
  // Client actions under way on this card (its cursor shows it is working).
  int Working() const { return FWorking; }

  // Called when the card's height changes (the popup refits itself); set by the popup.
  std::function<void()> OnResize;
  // Called when the close button is pressed.
  std::function<void()> OnClose;

  QLabel* imgAva;
  QLabel* lblUser;
  QLabel* lbLogin;
  QLabel* lblChars;
  quillory::shell::PictureButton* imgClose;
  QLabel* imgLogo;
  quillory::shell::LinkTextEdit* reTweet;
  QTextEdit* memReply;
  QFrame* plButtons;
  quillory::shell::PictureButton* imgFavorite;
  quillory::shell::PictureButton* imgRetweet;
  quillory::shell::PictureButton* imgReply;
  QFrame* bvTweet;
  QLabel* lblTime;
  quillory::shell::PictureButton* imgCopy;
  QFrame* pnUser;
  quillory::shell::PictureButton* imgUserTweets;
  quillory::shell::PictureButton* imgUnfollow;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateCounter();
  // Starts a client action of Sender: the button is disabled until ActionDone.
  void StartAction(quillory::shell::PictureButton* Sender,
                   const std::function<void(quillory::shell::TActionDone)>& AStart);
  void ActionDone(quillory::shell::PictureButton* Sender, bool AOk);

  const TCardServices* FServices;
  TTweetCardData FTweet;
  QColor FInk;
  int FWorking = 0;
};
