// The tray controller: the program's hidden main form. It owns a client thread per polled account
// (each with its client and token store connection, its poll clock and pace), the tray icon with
// its menu and account list, the popup and the settings dialog, and turns every new tweet of the
// polled accounts into a card.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Twitter_Common.h"
#include "Twitter_Deployment.h"
#include "Twitter_LoginPresenter.h"
#include "account_clients.h"
#include "away_policy.h"
#include "client_records.h"
#include "client_thread.h"
#include "data_protection.h"
#include "icons.h"
#include "polled_account.h"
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

  // A poll of every polled account (each as its own pace allows).
  void tmrCheckFeedTimer();
  // The interface's part of an account's client events: a tweet to show, a successful sign-in.
  void TwitterAsyncTimeline(TPolledAccount& AAccount, const TTweetCardData& ATweet,
                            std::int64_t ASinceID, TFailure AOnFailure);
  void TwitterUsernameChange(TPolledAccount& AAccount, const TSignedIn& ASignedIn);
  // As the first polled account's.
  void TwitterAsyncTimeline(const TTweetCardData& ATweet, std::int64_t ASinceID,
                            TFailure AOnFailure) {
    TwitterAsyncTimeline(Lead(), ATweet, ASinceID, AOnFailure);
  }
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
  // The polled accounts to the post window's chooser, whenever they change.
  void OfferPostAccounts();
  // What the post window's button does: a post on the client thread.
  TPostAction PostTweetAction();

  // The tray icon's current image: tiTrayNormal or tiTrayError.
  TTrayImage TrayImage() const { return FTrayImage; }
  QString TrayHint() const;
  bool Suspended() const { return FSuspended; }
  // The first polled account's polls wait until the service renews its allowance
  // (PausedUntil, seconds since 1970 UTC).
  bool Paused() const { return Lead().PausedUntil != 0; }
  std::int64_t PausedUntil() const { return Lead().PausedUntil; }
  // Follows the allowance an account's client thread reports after each poll: its poll interval
  // stretched so that it lasts until the reset, or a pause until then.
  void AllowanceReported(TPolledAccount& AAccount, const TAllowance& AAllowance);
  // Offline or asleep, as the system bus tells: no polls, no error picture, a calm hint.
  bool Away() const { return FAway; }
  TSystemWatch& System() { return *FSystem; }
  // Hands every polled account's client the filters of the settings and the polled accounts
  // (for mentions): at start, whenever the polled set or the settings change.
  void HandFilters();
  // New tweets the filters kept from popping up since the start (the tray hint's last line).
  std::size_t FilteredCount() const { return FFiltered; }
  // The last poll's digest: its text, and the "Show" that replays its tweets.
  const QString& DigestText() const { return FDigestText; }
  void ShowDigestTweets();
  // What the last start-up, poll or refresh failure was (the tray hint's second line).
  const std::string& LastError() const { return FLastError; }
  const quillory::TTwitterDeployment& Deployment() const { return FDeployment; }
  // The first polled (or chosen) account, as its client thread last told it.
  const std::string& Username() const { return Lead().Name; }
  // Its Following timeline's SinceID, as of the last tweet shown.
  std::int64_t SinceID() const { return Lead().SinceID; }
  // A sign-in or poll is under way on a client thread.
  bool Busy() const;
  // The client thread of the first polled account (or of the sign-in of a first account).
  TClientThread& Client() { return *Lead().Client; }
  // The client thread of a polled account (its text form); nullptr when it is not polled.
  TClientThread* Client(const std::string& AAccount);
  // Requests sent to any client thread whose end has not yet reached the interface.
  int Pending() const;
  // The polled accounts' text forms, in the order their threads were started.
  std::vector<std::string> PolledAccounts() const;
  // A polled account as the tray keeps it (its server's text limit and site); nullptr when it is
  // not polled.
  const TPolledAccount* Polled(const std::string& AAccount) const;

  // The account items of the "Accounts" submenu, top to bottom.
  QList<QMenu*> AccountItems() const;
  // The account an item stands for, in its text form ("NAME" or "NAME@HOST").
  static std::string AccountName(const QMenu* AItem);
  // The server "Add an Account" offers first: the deployment's own service.
  QString OwnServiceAddress() const;
  // An account item's "Activate" (checked: the account is polled) and "Remove" children.
  static QAction* ActivateItem(QMenu* AItem);
  static QAction* RemoveItem(QMenu* AItem);

 signals:
  // The polled set changed: an account signed in, or is polled no more (the post window's
  // chooser follows it).
  void PolledChanged();

 private:
  // The form's parts; tests find the menus, items, timers and windows by their object names.
  std::array<QIcon, kTrayImageCount> ilTray;
  QSystemTrayIcon* TrayIcon;
  QMenu* pmTray;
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
  // The item's check mark and its "Activate" mirror whether the account is polled.
  static void SetItemPolled(QMenu* AItem, bool APolled);
  QMenu* FindAccountItem(const std::string& AName) const;
  void SetTrayImage(TTrayImage AImage);
  // Away: the suspended image; else the error image while any polled account is in error.
  void UpdateTrayImage();
  void SetTrayHint(const QString& AHint);
  // AAccount null: a failure of the start-up itself, which every account shares.
  void MarkError(TPolledAccount* AAccount, const std::string& AMessage);
  void ClientFailed(TPolledAccount& AAccount, const std::string& AMessage, TFailure AHow);
  // Enters or leaves the offline state as the system's news says; back, it polls at once.
  void UpdateAway();
  void Sleeping();
  // "Show" across several accounts: each one's newest, merged once all have answered.
  struct TMergedLastTweets {
    int Count = 0;
    std::set<std::string> Waiting;  // accounts yet to answer
    std::vector<TTweetCardData> Cards;
  };
  // AAccount has answered AMerge (or no longer can); the last answer shows the merge.
  void MergeAnswered(const std::shared_ptr<TMergedLastTweets>& AMerge, const std::string& AAccount);
  // Replays the stored tweets AIDs of the account AAccount, when it is still polled.
  void ShowTweetsOf(const std::string& AAccount, const std::vector<std::int64_t>& AIDs);
  void ShowDigest(TPolledAccount& AAccount, const TDigest& ADigest);
  // Sends a sign-in or poll of AAccount; its ticks do nothing until it has ended.
  std::function<void()> BusyUntilDone(TPolledAccount& AAccount);

  // The polled accounts' records: the first is the lead, which always exists.
  TPolledAccount& Lead() { return *FPolled.front(); }
  const TPolledAccount& Lead() const { return *FPolled.front(); }
  TPolledAccount* FindPolled(const std::string& AName);
  // More than one account is polled: cards and hints say which one.
  bool SeveralPolled() const;
  // A new record with its client thread and clock (not yet started).
  TPolledAccount& AddPolled();
  void StartClock(TPolledAccount& AAccount);
  void PollAccount(TPolledAccount& AAccount);
  // Stops AAccount's clock and client thread; the lead's place goes to the next, or to a new
  // record without an account.
  void RetirePolled(TPolledAccount& AAccount);
  // Stops polling AName when it is polled; true when it was.
  bool StopPolling(const std::string& AName);
  // Every client thread's transfer and sign-in ended, then all joined.
  void StopClients();
  TClientOf ClientOf();
  // The newest ACount tweets of all polled accounts, merged, oldest first.
  void ShowMergedLastTweets(int ACount);
  // ATweet came to another polled account on the same server already (and was shown).
  bool SeenElsewhere(const TPolledAccount& AAccount, const TTweetCardData& ATweet);
  void OpenAddress(const std::string& AAddress);
  void StartNotifications();
  void ReplyTo(const TTweetCardData& ATweet);

  TMainOptions FOptions;
  // The settings file's values at start, written back at quit unless the dialog was built.
  StoredSettings FStartSettings;
  quillory::TTwitterDeployment FDeployment;
  bool FSuspended = false;
  // The user's poll interval; an account's timer may be longer to keep within its allowance.
  std::chrono::milliseconds FPollInterval{TfrmSettings::kDesignInterval};
  TTrayImage FTrayImage = tiTrayNormal;
  QString FTrayHint;
  std::string FLastError;
  // The deployment's own service's web site, for accounts whose server names none.
  std::string FSiteBase;
  TTweetsAs FTweetsAs = TTweetsAs::Automatic;
  TSystemWatch* FSystem;
  bool FAway = false;
  // What the offline state replaced, given back when it ends.
  QString FHintBeforeAway;
  QString FAwayHint;
  // FormCreate has started the client threads: one started later applies the deployment first.
  bool FStarted = false;
  QString FDigestText;
  std::size_t FFiltered = 0;
  std::string FDigestAccount;
  std::vector<std::int64_t> FDigestIDs;
  // "Show" merges waiting for accounts' answers.
  std::vector<std::shared_ptr<TMergedLastTweets>> FMerges;
  // Tweets shown, by their server and id, with the account they came to: the same tweet coming
  // to another polled account on that server is not shown again. Bounded, oldest out first.
  std::map<std::pair<std::string, std::int64_t>, std::string> FShown;
  std::vector<std::pair<std::string, std::int64_t>> FShownOrder;
  std::size_t FShownNext = 0;
  std::unique_ptr<TDesktopNotifications> FNotifications;
  // "Add an Account"'s question for the server, while it is open.
  QPointer<TfrmServerAddress> FServerAddress;
  std::vector<std::unique_ptr<TPolledAccount>> FPolled;
  // Records of accounts no longer polled: their retired threads' handlers may still name them.
  std::vector<std::unique_ptr<TPolledAccount>> FRetiredPolled;
  // Declared last: stopped and joined first, while the handlers they call are still whole.
  std::unique_ptr<TAccountClients> FClients;
};

}  // namespace quillory::shell
