// The post window: a small dialog near the tray in which the user writes a tweet, sees how many
// of the server's characters (140 unless it says otherwise) are left, and posts it with one
// picture button; with several accounts, a chooser under the text says which one posts.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "Twitter_Server.h"
#include "client_action.h"

class QComboBox;
class QFrame;
class QLabel;

namespace quillory::shell {
class LinkTextEdit;
class PictureButton;

// An account the window can post as.
struct TPostAccount {
  std::string Name;  // its text form ("NAME" or "NAME@HOST"), handed to the post action
  QString Caption;   // what the chooser shows
  int TextLimit = quillory::TTwitterServer::kDefaultTextLimit;  // 0: its server sets none
};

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
  // The accounts that can post; the chooser shows only with more than one, and the counter
  // follows the chosen account's limit. The account chosen before stays chosen while listed.
  void SetAccounts(const std::vector<TPostAccount>& AAccounts);
  // The account chosen (the only one given); empty when none was given.
  std::string ChosenAccount() const;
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
  QLabel* lblAccount;
  QComboBox* cbAccount;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void SetPosting(bool AValue);
  void PostDone(bool AOk, const std::string& AError);

  void ResetCounter();
  void AccountChosen(int AIndex);
  // Sizes the window to its rows (text, chooser, error); the bottom edge stays where it was.
  void Refit();

  TPostAction FPost;
  std::vector<TPostAccount> FAccounts;
  int FTextLimit = kDesignTextLimit;
  bool FPosting = false;
  bool FKeepText = false;  // closed by Escape: the next opening shows the same text
};

}  // namespace quillory::shell
