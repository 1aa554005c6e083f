// The post window: a small dialog near the tray in which the user writes a tweet, sees how many
// of the 140 characters are left, and posts it with one picture button.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;

namespace quillory {
class TTwitter;
}

namespace quillory::shell {
class LinkTextEdit;
class PictureButton;
}  // namespace quillory::shell

class TfrmPostTweet : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 225;
  static constexpr int kClientHeight = 154;

  // ATwitter is the program's client; not owned.
  explicit TfrmPostTweet(quillory::TTwitter* ATwitter, QWidget* AParent = nullptr);
  ~TfrmPostTweet() override;

  // Places the window at its spot near the tray, shows it and makes it the active window.
  void PlaceAndOpen();

  void FormShow();
  void FormDeactivate();
  void imgPostClick();
  void imgPostMouseEnter();
  void imgPostMouseLeave();
  void rePostTweetKeyPress();
  void LinkClick(const QString& ALinkText);

  // A post that failed or was refused: the window stays open with the text and says why, in a
  // line under the text box, until the next post or the next opening.
  void ShowPostError(const QString& AMessage);
  void ClearPostError();
  QString PostError() const;

  quillory::shell::LinkTextEdit* rePostTweet;
  QLabel* lblChars;
  QFrame* plButtons;
  quillory::shell::PictureButton* imgPost;
  QLabel* lblError;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  quillory::TTwitter* FTwitter;
};
