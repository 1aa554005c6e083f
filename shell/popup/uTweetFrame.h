// A tweet card: the author's picture, name, location and followers, the time, the text with its
// links, a reply box with a counter, and the six buttons (favorite, retweet, reply, copy, the
// author's page, unfollow); under them, when there is something to say, a line with the account
// the tweet came to and a mark for a tweet that mentions the user. Everything the user does on a
// card goes straight to the client.
#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "Twitter_Common.h"
#include "tweet_card_data.h"

class QLabel;
class QTextEdit;

namespace quillory {
class TTwitterTweet;
}  // namespace quillory

namespace quillory::shell {
class LinkTextEdit;
class PictureButton;

class TfrTweet : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kHeight = 149;
  static constexpr int kOpenGrowth = 40;
  // The account line under the reply box, when shown.
  static constexpr int kAccountLine = 16;

  TfrTweet(QWidget* parent, const TCardServices* services);
  ~TfrTweet() override;

  // Fills the card; throws when a button icon cannot be loaded. The author's picture is the file
  // the client thread cached (ATweet.Picture); without one the built-in picture stands in.
  void Fill(const TTweetCardData& ATweet, QColor AColor, bool ASeparator);
  // The author's picture; a null image shows the built-in one.
  void SetPicture(const QImage& APicture);

  const TTweetCardData& Tweet() const { return FTweet; }

  // Handlers, named as in the design.
  void imgFavoriteClick(PictureButton* Sender);
  void imgFavoriteMouseEnter(PictureButton* Sender);
  void imgFavoriteMouseLeave(PictureButton* Sender);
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
  PictureButton* imgClose;
  QLabel* imgLogo;
  LinkTextEdit* reTweet;
  QTextEdit* memReply;
  QFrame* plButtons;
  PictureButton* imgFavorite;
  PictureButton* imgRetweet;
  PictureButton* imgReply;
  QFrame* bvTweet;
  QLabel* lblTime;
  PictureButton* imgCopy;
  QFrame* pnUser;
  PictureButton* imgUserTweets;
  PictureButton* imgUnfollow;
  // The account line: the mention mark, then the account the tweet came to (elided).
  QLabel* lblMention = nullptr;
  QLabel* lblTo = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateCounter();
  // Shows or hides the account line for FTweet, the card growing or shrinking by it.
  void FillAccountLine();
  void PlaceAccountLine();
  // Starts a client action of Sender: the button is disabled until ActionDone.
  void StartAction(PictureButton* Sender, const std::function<void(TActionDone)>& AStart);
  void ActionDone(PictureButton* Sender, bool AOk);

  const TCardServices* FServices;
  TTweetCardData FTweet;
  QColor FInk;
  int FWorking = 0;
};

}  // namespace quillory::shell
