// The tray controller: the program's hidden main form. It owns the client thread (with the client
// and the token store), the tray icon with its menu and account list, the poll timer, the popup
// and the settings dialog, and turns every new tweet of the signed-in account into a card.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Twitter_Common.h"
#include "Twitter_Deployment.h"
#include "Twitter_LoginPresenter.h"
#include "away_policy.h"
#include "client_thread.h"
#include "data_protection.h"
#include "icons.h"
#include "uPostTweet.h"
#include "uSettings.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace quillory::shell {

class TfrmTweet;
struct TTweetCardData;
class TDesktopNotifications;
class TfrmCommands;
class TfrmServerAddress;
class TSystemWatch;

// Where the program finds its deployment, accounts and settings; tests point these elsewhere.
struct TMainOptions {
  std::filesystem::path DeploymentFile;  // empty: FindDeploymentFile's places
  std::filesystem::path RegistryFile;    // empty: the user's registry database
  quillory::platform::DataProtectionOptions Protection;
  TSettingsLocations Settings;
  // Shows the sign-in page, called on the client thread; empty: the sign-in window.
  std::unique_ptr<quillory::TTwitterLoginPresenter> Presenter;
  // The desktop has no tray: the icon stays hidden, and ShowYourself opens the commands window.
  bool WithoutTray = false;
  // After a wake or the network's return: how long failures are only retried, and the clock.
  TBackTiming Back;
  TBackAgain::TClock Clock;

  static TMainOptions ForThisProgram();
};

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kAccountsPath = "Software\\TTwitter\\Quillory";

  explicit TfrmMain(TMainOptions AOptions, QWidget* AParent = nullptr);
  ~TfrmMain() override;

  // Start-up: accounts, tray icon, popup, settings dialog, poll interval, sign-in.
  void FormCreate();

  void tmrCheckFeedTimer();
  // The interface's part of the client's events: a tweet to show, a successful sign-in.
  void TwitterAsyncTimeline(const TTweetCardData& ATweet, std::int64_t ASinceID,
                            TFailure AOnFailure);
  void TwitterUsernameChange(const TSignedIn& ASignedIn);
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
  // The settings dialog, built the first time it is asked for: until then the program keeps
  // only the values it started with.
  TfrmSettings& SettingsDialog();
  void miAboutClick();
  void miQuitClick();
  void miPageonFacebookClick();
  void miFollowUsClick();
  void miHelpClick();
  void miVisitTweeterClick();
  // A later start of the program asked this one to show itself: its last tweet, and where there
  // is no tray, the window with the tray menu's commands.
  void ShowYourself();

  // New tweets go to the desktop's notification service rather than to the cards: as chosen in
  // the settings, where a notification service has answered.
  bool ShowsNotifications() const;

  // The post window, created by the main program after this form.
  void SetPostWindow(TfrmPostTweet* AWindow);
  // What the post window's button does: a post on the client thread.
  TPostAction PostTweetAction();

  // The tray icon's current image: tiTrayNormal or tiTrayError.
  TTrayImage TrayImage() const { return FTrayImage; }
  QString TrayHint() const;
  bool Suspended() const { return FSuspended; }
  // No poll until the service renews its allowance (PausedUntil, seconds since 1970 UTC).
  bool Paused() const { return FPausedUntil != 0; }
  std::int64_t PausedUntil() const { return FPausedUntil; }
  // Follows the allowance the client thread reports after each poll: the poll interval
  // stretched so that it lasts until the reset, or a pause until then.
  void AllowanceReported(const TAllowance& AAllowance);
  // Offline or asleep, as the system bus tells: no polls, no error picture, a calm hint.
  bool Away() const { return FAway; }
  TSystemWatch& System() { return *FSystem; }
  // Hands AClient the filters of the settings and the polled accounts (for mentions): at start,
  // after a sign-in and whenever the settings change.
  void HandFilters(TClientThread& AClient);
  // New tweets the filters kept from popping up since the start (the tray hint's last line).
  std::size_t FilteredCount() const { return FFiltered; }
  // The last poll's digest: its text, and the "Show" that replays its tweets.
  const QString& DigestText() const { return FDigestText; }
  void ShowDigestTweets();
  // What the last start-up, poll or refresh failure was (the tray hint's second line).
  const std::string& LastError() const { return FLastError; }
  const quillory::TTwitterDeployment& Deployment() const { return FDeployment; }
  // The signed-in (or chosen) account, as the client thread last told it.
  const std::string& Username() const { return FUsername; }
  // The Following timeline's SinceID, as of the last tweet shown.
  std::int64_t SinceID() const { return FSinceID; }
  // A sign-in or poll is under way on the client thread.
  bool Busy() const { return FBusy > 0; }
  TClientThread& Client() { return *FClient; }

  // The account items of the "Accounts" submenu, top to bottom.
  QList<QMenu*> AccountItems() const;
  // The account an item stands for, in its text form ("NAME" or "NAME@HOST").
  static std::string AccountName(const QMenu* AItem);
  // The server "Add an Account" offers first: the deployment's own service.
  QString OwnServiceAddress() const;
  // An account item's "Activate" and "Remove" children.
  static QAction* ActivateItem(QMenu* AItem);
  static QAction* RemoveItem(QMenu* AItem);

 private:
  // The form's parts; tests find the menus, items, timers and windows by their object names.
  std::array<QIcon, kTrayImageCount> ilTray;
  QSystemTrayIcon* TrayIcon;
  QMenu* pmTray;
  QTimer* tmrCheckFeed;
  // Ends a pause for the service's allowance.
  QTimer* tmrResume;
  // Tries again soon after a failure just after a wake or the network's return.
  QTimer* tmrRetry;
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
  std::unique_ptr<TfrmSettings> frmSettings;
  TfrmPostTweet* frmPostTweet = nullptr;
  // A reply started from a notification.
  std::unique_ptr<TfrmPostTweet> frmReply;
  std::unique_ptr<TfrmCommands> frmCommands;

  QAction* AddItem(QMenu* AMenu, const char* AName, const QString& ACaption,
                   std::optional<TTrayImage> AImage = std::nullopt);
  // ARemoveImage: accounts read at start show it on "Remove"; one added later has none.
  QMenu* CreateAccountItem(const TAccount& AAccount, bool AChecked,
                           std::optional<TTrayImage> ARemoveImage);
  void SetItemImage(QAction* AItem, TTrayImage AImage);
  void SetTrayImage(TTrayImage AImage);
  void SetTrayHint(const QString& AHint);
  void MarkError(const std::string& AMessage);
  void ClientFailed(const std::string& AMessage, TFailure AHow);
  // Enters or leaves the offline state as the system's news says; back, it polls at once.
  void UpdateAway();
  void Sleeping();
  void ShowDigest(const TDigest& ADigest);
  // Sends a sign-in or poll; ticks do nothing until it has ended.
  std::function<void()> BusyUntilDone();
  void OpenAddress(const std::string& AAddress);
  void StartNotifications();
  void ReplyTo(const TTweetCardData& ATweet);

  TMainOptions FOptions;
  // The settings file's values at start, written back at quit unless the dialog was built.
  StoredSettings FStartSettings;
  quillory::TTwitterDeployment FDeployment;
  bool FSuspended = false;
  // The user's poll interval; the timer's may be longer to keep within the allowance.
  std::chrono::milliseconds FPollInterval{TfrmSettings::kDesignInterval};
  std::int64_t FPausedUntil = 0;
  // The hint a pause replaced, given back when it ends unless another took the pause's place.
  QString FHintBeforePause;
  QString FPauseHint;
  // Sign-ins and polls under way on the client thread (an added account may queue behind one).
  int FBusy = 0;
  TTrayImage FTrayImage = tiTrayNormal;
  QString FTrayHint;
  std::string FLastError;
  std::string FUsername;
  // The signed-in account's server: its longest post, and its web site.
  int FTextLimit = TfrmPostTweet::kDesignTextLimit;
  std::string FSiteBase;
  std::int64_t FSinceID = 0;
  TTweetsAs FTweetsAs = TTweetsAs::Automatic;
  TSystemWatch* FSystem;
  bool FAway = false;
  // What the offline state replaced, given back when it ends.
  TTrayImage FImageBeforeAway = tiTrayNormal;
  QString FHintBeforeAway;
  QString FAwayHint;
  // A failure that was not shown (away, or just back): the next poll signs in first.
  bool FSignInFirst = false;
  TBackAgain FBack;
  QString FDigestText;
  std::size_t FFiltered = 0;
  std::vector<std::int64_t> FDigestIDs;
  std::unique_ptr<TDesktopNotifications> FNotifications;
  // "Add an Account"'s question for the server, while it is open.
  QPointer<TfrmServerAddress> FServerAddress;
  // Declared last: stopped and joined first, while the handlers it calls are still whole.
  std::unique_ptr<TClientThread> FClient;
};

}  // namespace quillory::shell
