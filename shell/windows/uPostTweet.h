// The post window: a small dialog near the tray in which the user writes a tweet, sees how many
// of the server's characters (140 unless it says otherwise) are left, and posts it with one
// picture button.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "Twitter_Server.h"
#include "client_action.h"

class QFrame;
class QLabel;

namespace quillory::shell {
class LinkTextEdit;
class PictureButton;

class TfrmPostTweet : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 225;
  static constexpr int kClientHeight = 154;
  static constexpr int kDesignTextLimit = quillory::TTwitterServer::kDefaultTextLimit;

  // APost empty: the post button only closes the window.
  explicit TfrmPostTweet(TPostAction APost, QWidget* AParent = nullptr);
  ~TfrmPostTweet() override;

  // Places the window at its spot near the tray, shows it and makes it the active window.
  void PlaceAndOpen();

  void FormShow();
  void FormDeactivate();
  void imgPostClick();
  void imgPostMouseEnter();
  void imgPostMouseLeave();
  void rePostTweetKeyPress();
  // The signed-in account's server allows ALimit characters; 0: it sets no limit, and the
  // counter is hidden.
  void SetTextLimit(int ALimit);
  int TextLimit() const { return FTextLimit; }
  void LinkClick(const QString& ALinkText);
  // A post is under way: the text is read-only and the button disabled until it ends.
  bool Posting() const { return FPosting; }

  // A post that failed or was refused: the window stays open with the text and says why, in a
  // line under the text box, until the next post or the next opening.
  void ShowPostError(const QString& AMessage);
  void ClearPostError();
  QString PostError() const;

  LinkTextEdit* rePostTweet;
  QLabel* lblChars;
  QFrame* plButtons;
  PictureButton* imgPost;
  QLabel* lblError;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void SetPosting(bool AValue);
  void PostDone(bool AOk, const std::string& AError);

  void ResetCounter();

  TPostAction FPost;
  int FTextLimit = kDesignTextLimit;
  bool FPosting = false;
  bool FKeepText = false;  // closed by Escape: the next opening shows the same text
};

}  // namespace quillory::shell
