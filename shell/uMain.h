// The tray controller: the program's hidden main form. It owns the client and the token store,
// the tray icon with its menu and account list, the poll timer, the popup and the settings
// dialog, and turns every new tweet of the signed-in account into a card.
#pragma once

#include <QIcon>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "DataProtection.h"
#include "Twitter_Common.h"
#include "Twitter_Deployment.h"
#include "Twitter_LoginPresenter.h"
#include "uSettings.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class TfrmPostTweet;
class TfrmTweet;

namespace quillory {
class TTwitter;
class TTwitterTokenRegistry;
class TTwitterTweet;
}  // namespace quillory

// Where the program finds its deployment, accounts and settings; tests point these elsewhere.
struct TMainOptions {
  std::filesystem::path DeploymentFile;  // empty: FindDeploymentFile's places
  std::filesystem::path RegistryFile;    // empty: the user's registry database
  quillory::platform::DataProtectionOptions Protection;
  quillory::TSettingsLocations Settings;
  // Shows the sign-in page; empty: the sign-in window.
  std::unique_ptr<quillory::TTwitterLoginPresenter> Presenter;

  static TMainOptions ForThisProgram();
};

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kErrorHint = "Error during connecting...";
  static constexpr const char* kAccountsPath = "Software\\TTwitter\\Quillory";

  explicit TfrmMain(TMainOptions AOptions, QWidget* AParent = nullptr);
  ~TfrmMain() override;

  // Start-up: accounts, tray icon, popup, settings dialog, poll interval, sign-in.
  void FormCreate();

  void tmrCheckFeedTimer();
  void TwitterAsyncTimeline(quillory::TTwitterTimelines ATimeline,
                            const quillory::TTwitterTweet* ATweet);
  void TwitterUsernameChange(const std::string& ANewUsername);
  void TrayIconClick();
  void miSuspendClick();
  void miLastTweetClick();
  void mi3LastTweetsClick();
  void mi5LastTweetsClick();
  void ShowLastTweets(std::uint8_t Count);
  void AccountActivateClick(QAction* Sender);
  void AccountRemoveClick(QAction* Sender);
  void miAddAccountClick();
  void miSettingsClick();
  void miAboutClick();
  void miQuitClick();
  void miPageonFacebookClick();
  void miFollowUsClick();
  void miHelpClick();
  void miVisitTweeterClick();

  // The post window, created by the main program after this form.
  void SetPostWindow(TfrmPostTweet* AWindow) { frmPostTweet = AWindow; }

  // The tray icon's current image (0 normal, 1 error).
  int TrayImage() const { return FTrayImage; }
  QString TrayHint() const;
  bool Suspended() const { return FSuspended; }
  // What the last start-up, poll or refresh failure was (not shown to the user).
  const std::string& LastError() const { return FLastError; }
  const quillory::TTwitterDeployment& Deployment() const { return FDeployment; }

  // The account items of the "Accounts" submenu, top to bottom.
  QList<QMenu*> AccountItems() const;
  // An account item's "Activate" and "Remove" children.
  static QAction* ActivateItem(QMenu* AItem);
  static QAction* RemoveItem(QMenu* AItem);

  std::unique_ptr<quillory::TTwitterTokenRegistry> TwitterTokenRegistry;
  std::unique_ptr<quillory::TTwitter> Twitter;
  std::array<QIcon, 15> ilTray;
  QSystemTrayIcon* TrayIcon;
  QMenu* pmTray;
  QTimer* tmrCheckFeed;
  QAction* miSuspend;
  QMenu* miShowLast;
  QAction* miLastTweet;
  QAction* mi3LastTweets;
  QAction* mi5LastTweets;
  QMenu* miAccount;
  QAction* miAddAccount;
  QAction* miSettings;
  QMenu* miVisit;
  QAction* miPageonFacebook;
  QAction* miFollowUs;
  QAction* miHelp;
  QAction* miVisitTweeter;
  QAction* miAbout;
  QAction* miQuit;

  std::unique_ptr<TfrmTweet> frmTweet;
  std::unique_ptr<quillory::TfrmSettings> frmSettings;
  TfrmPostTweet* frmPostTweet = nullptr;

 private:
  QAction* AddItem(QMenu* AMenu, const char* AName, const char* ACaption, int AImage);
  QMenu* CreateAccountItem(const QString& AName, bool AChecked, int ARemoveImage);
  void SetTrayImage(int AIndex);
  void SetTrayHint(const QString& AHint);
  void MarkError();
  void OpenAddress(const std::string& AAddress);
  void RewriteActive(const std::string& AActive);

  TMainOptions FOptions;
  quillory::TTwitterDeployment FDeployment;
  bool FIsRefresh = false;
  bool FSuspended = false;
  // A sign-in or poll is under way (its network calls and sign-in window run inside a handler).
  bool FBusy = false;
  int FTrayImage = 0;
  QString FTrayHint;
  std::string FLastError;
};
