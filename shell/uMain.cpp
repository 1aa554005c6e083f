/*
 * Builds and drives the tray controller. The constructor creates the token registry, connects the
 * client's two callbacks, builds the tray menu and sets up the poll timer. FormCreate must run
 * next: it lists the accounts, creates the popup and the settings dialog, loads the deployment and
 * signs in. Each timer tick polls the following timeline, and TwitterAsyncTimeline turns each
 * delivered tweet into a card and moves the since-ID forward. FBusy, held through BusyScope, stops
 * a tick or a second account action from starting while a sign-in or poll is running. Failures at
 * start-up, in a poll or in an account refresh end in MarkError, which sets tray image 1; the next
 * tick sees that image and signs in again before polling.
 */
#include "uMain.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "About.h"
#include "Twitter.h"
#include "Twitter_Download.h"
#include "Twitter_HTTP.h"
#include "Twitter_TokenStore.h"
#include "app_paths.h"
#include "client_records.h"
#include "error_display.h"
#include "icons.h"
#include "plain_text.h"
#include "quit_program.h"
#include "signin_helper.h"
#include "uPostTweet.h"
#include "uTweet.h"

namespace {

// Runs a handler that may start a sign-in or a poll; a tick arriving meanwhile does nothing.
class BusyScope {
 public:
  // Sets the flag for as long as the scope lives. The destructor clears it even when the handler
  // throws, so a failed sign-in never leaves ticks blocked.
  explicit BusyScope(bool& AFlag) : FFlag(AFlag) { FFlag = true; }
  ~BusyScope() { FFlag = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  // Refers to the caller's flag, so the scope must not outlive it.
  bool& FFlag;
};

}  // namespace

// Only Settings is filled in. DeploymentFile and RegistryFile stay empty, so the default places
// are used, and Presenter stays empty, so the constructor makes the sign-in window.
TMainOptions TMainOptions::ForThisProgram() {
  TMainOptions options;  // no DeploymentFile: the usual places
  options.Settings = quillory::TSettingsLocations::ForThisProgram();
  return options;
}

TfrmMain::TfrmMain(TMainOptions AOptions, QWidget* AParent)
    : QWidget(AParent),
      TrayIcon(new QSystemTrayIcon(this)),
      pmTray(new QMenu(this)),
      tmrCheckFeed(new QTimer(this)),
      FOptions(std::move(AOptions)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QCoreApplication::applicationName());

  // An empty RegistryFile selects the registry's default constructor; a path selects the
  // file-backed store with its data protection options.
  TwitterTokenRegistry = FOptions.RegistryFile.empty()
                             ? std::make_unique<quillory::TTwitterTokenRegistry>()
                             : std::make_unique<quillory::TTwitterTokenRegistry>(
                                   FOptions.RegistryFile, FOptions.Protection);
  TwitterTokenRegistry->SetRootKey(quillory::hkCurrentUser);
  TwitterTokenRegistry->SetPath(kAccountsPath);

  Twitter = std::make_unique<quillory::TTwitter>();
  Twitter->SetTokenStore(TwitterTokenRegistry.get());
  // Both callbacks capture this, which is why the destructor clears them.
  Twitter->OnAsyncTimeline = [this](quillory::TTwitterTimelines ATimeline,
                                    const quillory::TTwitterTweet* ATweet) {
    TwitterAsyncTimeline(ATimeline, ATweet);
  };
  Twitter->OnUsernameChange = [this](const std::string& AName) { TwitterUsernameChange(AName); };
  // FOptions keeps ownership of the presenter and the HTTP layer receives only a raw pointer, so
  // the presenter lives exactly as long as this form.
  if (!FOptions.Presenter) FOptions.Presenter = quillory::shell::MakeSignInPresenter();
  Twitter->HTTP().SetLoginPresenter(FOptions.Presenter.get());

  // Fills all 15 icons. Index 0 is the normal tray image and 1 the error image; the menu items
  // below use indices 3 to 7 and 10 to 14.
  for (std::size_t i = 0; i < ilTray.size(); ++i) {
    ilTray[i] = QIcon(quillory::TrayImage(static_cast<int>(i)));
  }

  pmTray->setObjectName(QStringLiteral("pmTray"));
  miSuspend = AddItem(pmTray, "miSuspend", "Active", 6);
  miShowLast = pmTray->addMenu(QStringLiteral("Show"));
  miShowLast->setObjectName(QStringLiteral("miShowLast"));
  miLastTweet = AddItem(miShowLast, "miLastTweet", "Last Tweet", -1);
  mi3LastTweets = AddItem(miShowLast, "mi3LastTweets", "3 Last Tweets", -1);
  mi5LastTweets = AddItem(miShowLast, "mi5LastTweets", "5 Last Tweets", -1);
  pmTray->addSeparator()->setObjectName(QStringLiteral("N1"));
  // The submenu's icon is given directly rather than through AddItem, so its imageIndex property
  // is set by hand to match.
  miAccount = pmTray->addMenu(ilTray[13], QStringLiteral("Accounts"));
  miAccount->setObjectName(QStringLiteral("miAccount"));
  miAccount->menuAction()->setProperty("imageIndex", 13);
  miAddAccount = AddItem(miAccount, "miAddAccount", "Add an Account", 7);
  miSettings = AddItem(pmTray, "miSettings", "Settings", 11);
  miVisit = pmTray->addMenu(QStringLiteral("Visit"));
  miVisit->setObjectName(QStringLiteral("miVisit"));
  miPageonFacebook = AddItem(miVisit, "miPageonFacebook", "Page on Facebook", 4);
  miFollowUs = AddItem(miVisit, "miFollowUs", "Follow Us on Twitter", 3);
  miHelp = AddItem(miVisit, "miHelp", "Online Help", -1);
  miVisit->addSeparator()->setObjectName(QStringLiteral("N4"));
  miVisitTweeter = AddItem(miVisit, "miVisitTweeter", "Twitter", -1);
  miAbout = AddItem(pmTray, "miAbout", "About", 12);
  pmTray->addSeparator()->setObjectName(QStringLiteral("N3"));
  miQuit = AddItem(pmTray, "miQuit", "Quit", 14);

  // Connects each menu item's triggered signal to a member handler. The handler runs inside
  // RunAction.
  const auto on = [this](QAction* AItem, void (TfrmMain::*AHandler)()) {
    connect(AItem, &QAction::triggered, this,
            [this, AHandler] { quillory::shell::RunAction([&] { (this->*AHandler)(); }); });
  };
  on(miSuspend, &TfrmMain::miSuspendClick);
  on(miLastTweet, &TfrmMain::miLastTweetClick);
  on(mi3LastTweets, &TfrmMain::mi3LastTweetsClick);
  on(mi5LastTweets, &TfrmMain::mi5LastTweetsClick);
  on(miAddAccount, &TfrmMain::miAddAccountClick);
  on(miSettings, &TfrmMain::miSettingsClick);
  on(miPageonFacebook, &TfrmMain::miPageonFacebookClick);
  on(miFollowUs, &TfrmMain::miFollowUsClick);
  on(miHelp, &TfrmMain::miHelpClick);
  on(miVisitTweeter, &TfrmMain::miVisitTweeterClick);
  on(miAbout, &TfrmMain::miAboutClick);
  on(miQuit, &TfrmMain::miQuitClick);

  TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  TrayIcon->setContextMenu(pmTray);
  connect(TrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason AReason) {
            // Only a plain click opens the post window. The context menu comes from
            // setContextMenu, and other activation reasons are ignored.
            if (AReason == QSystemTrayIcon::Trigger) {
              quillory::shell::RunAction([this] { TrayIconClick(); });
            }
          });

  tmrCheckFeed->setObjectName(QStringLiteral("tmrCheckFeed"));
  // This is a placeholder interval. FormCreate replaces it with the settings' interval and only
  // then starts the timer.
  tmrCheckFeed->setInterval(quillory::TfrmSettings::kDesignInterval);
  connect(tmrCheckFeed, &QTimer::timeout, this, [this] { tmrCheckFeedTimer(); });
}

TfrmMain::~TfrmMain() {
  // The client's events point into this form.
  if (Twitter) {
    // Members are destroyed in reverse order of declaration. The client is therefore destroyed
    // before the token store it points to, but after this body has cut its links back into the
    // form.
    Twitter->OnAsyncTimeline = nullptr;
    Twitter->OnUsernameChange = nullptr;
  }
}

// Caption and name are read as Latin-1. A negative AImage leaves the item without an icon, and the
// imageIndex property records which ilTray entry the item shows.
QAction* TfrmMain::AddItem(QMenu* AMenu, const char* AName, const char* ACaption, int AImage) {
  QAction* item = AMenu->addAction(QString::fromLatin1(ACaption));
  item->setObjectName(QString::fromLatin1(AName));
  if (AImage >= 0) {
    item->setIcon(ilTray[static_cast<std::size_t>(AImage)]);
    item->setProperty("imageIndex", AImage);
  }
  return item;
}

// Builds one account's submenu, titled with the account name. Being checked marks it as the active
// account, and that account's Activate entry is disabled. Activate is always child 0 and Remove
// child 1, which is the order ActivateItem and RemoveItem rely on.
QMenu* TfrmMain::CreateAccountItem(const QString& AName, bool AChecked, int ARemoveImage) {
  auto* item = new QMenu(AName, miAccount);
  item->setObjectName(QStringLiteral("mi") + AName);
  item->menuAction()->setCheckable(true);
  item->menuAction()->setChecked(AChecked);
  QAction* activate = item->addAction(QStringLiteral("Activate"));
  activate->setObjectName(QStringLiteral("Activate"));
  activate->setEnabled(!AChecked);
  QAction* remove = item->addAction(QStringLiteral("Remove"));
  remove->setObjectName(QStringLiteral("Remove"));
  if (ARemoveImage >= 0) {
    remove->setIcon(ilTray[static_cast<std::size_t>(ARemoveImage)]);
    remove->setProperty("imageIndex", ARemoveImage);
  }
  connect(activate, &QAction::triggered, this, [this, activate] {
    quillory::shell::RunAction([&] { AccountActivateClick(activate); });
  });
  connect(remove, &QAction::triggered, this,
          [this, remove] { quillory::shell::RunAction([&] { AccountRemoveClick(remove); }); });
  // Insert at the top of the "Accounts" submenu.
  const QList<QAction*> items = miAccount->actions();
  // Inserting at the top reverses the insertion order. FormCreate compensates by walking the names
  // backwards: for the registry order a, b, c it inserts c, then b above it, then a above both,
  // which leaves a, b, c from top to bottom. A null before-action appends at the end.
  miAccount->insertMenu(items.isEmpty() ? nullptr : items.first(), item);
  return item;
}

// Assumes the submenu ends with separator N2 and "Add an Account". Before FormCreate inserts that
// separator, the loop would drop the last account.
QList<QMenu*> TfrmMain::AccountItems() const {
  QList<QMenu*> accounts;
  const QList<QAction*> items = miAccount->actions();
  // The last two items are the separator and "Add an Account".
  for (qsizetype i = 0; i + 2 < items.size(); ++i) {
    // Actions without a submenu are skipped.
    if (QMenu* account = items[i]->menu()) accounts.append(account);
  }
  return accounts;
}

// Returns null when the child is missing, because value() is used instead of at().
QAction* TfrmMain::ActivateItem(QMenu* AItem) { return AItem->actions().value(0); }

QAction* TfrmMain::RemoveItem(QMenu* AItem) { return AItem->actions().value(1); }

// AIndex must be in the range 0 to 14, because std::array's operator[] does no bounds check. The
// poll reads FTrayImage to decide whether to sign in again first.
void TfrmMain::SetTrayImage(int AIndex) {
  FTrayImage = AIndex;
  TrayIcon->setIcon(ilTray[static_cast<std::size_t>(AIndex)]);
}

void TfrmMain::SetTrayHint(const QString& AHint) {
  // The unconverted hint is stored, so TrayHint returns it as given; only the tooltip gets the
  // PlainToolTip form.
  FTrayHint = AHint;
  // The hint carries the user's name and place as the service sends them.
  TrayIcon->setToolTip(quillory::shell::PlainToolTip(AHint));
}

QString TfrmMain::TrayHint() const { return FTrayHint; }

// Called inside the handler of the failure.
void TfrmMain::MarkError() {
  // This is a bare rethrow of the exception currently being handled. Called outside a catch block
  // it would call std::terminate. Exceptions not derived from std::exception are recorded as
  // "unknown error".
  try {
    throw;
  } catch (const std::exception& e) {
    FLastError = e.what();
  } catch (...) {
    FLastError = "unknown error";
  }
  SetTrayHint(QString::fromLatin1(kErrorHint));
  SetTrayImage(1);
}

void TfrmMain::FormCreate() {
  FSuspended = false;

  // The accounts, in the registry's order; the one marked "Active" is signed in.
  const std::vector<std::string> names = TwitterTokenRegistry->AccountNames();
  // Walks the names backwards so that the top insertions reproduce the registry order. If several
  // names are marked active, each becomes checked, and the last SetUsername wins, which is the
  // first such name in registry order.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const bool active = TwitterTokenRegistry->ReadActive(*it) == 1;
    CreateAccountItem(QString::fromStdString(*it), active, 10);
    if (active) Twitter->SetUsername(*it);
  }
  // Separates the account list from "Add an Account". AccountItems counts on this separator being
  // there.
  miAccount->insertSeparator(miAddAccount)->setObjectName(QStringLiteral("N2"));

  SetTrayImage(0);
  SetTrayHint(QApplication::applicationDisplayName());
  TrayIcon->setVisible(true);

  // FBusy is held through the whole start-up, so a tick delivered while Login's sign-in window is
  // open returns at once.
  BusyScope busy(FBusy);
  try {
    frmTweet = std::make_unique<TfrmTweet>();
    frmSettings = std::make_unique<quillory::TfrmSettings>(FOptions.Settings);
    frmTweet->SetColor(frmSettings->PopupColor());
    connect(frmSettings.get(), &quillory::TfrmSettings::PopupColorChanged, frmTweet.get(),
            [this](quint32 AColor) { frmTweet->SetColor(AColor); });
    // The timer starts before Login. Ticks do nothing until an account name is set.
    tmrCheckFeed->setInterval(frmSettings->PollInterval());
    tmrCheckFeed->start();
    // The settings are written at quit, once no poll can run any more.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
      tmrCheckFeed->stop();
      if (frmSettings) frmSettings->SaveAtQuit();
    });

    // What this installation talks to; nothing of it is built in.
    FDeployment = quillory::LoadDeployment(FOptions.DeploymentFile);
    if (FDeployment.ApiKey.empty()) {
      throw quillory::EDeploymentError("No consumer key in " + FDeployment.File.string());
    }
    quillory::ApplyDeployment(FDeployment, *Twitter);
    TCardServices& services = frmTweet->Services();
    quillory::shell::WireCardActions(services, *Twitter);
    services.SiteBase = FDeployment.SiteURL;
    quillory::TTwitterDownloadSettings download;
    download.CAFile = Twitter->HTTP().Settings().CAFile;
    // The download settings are copied now, including the CA file from this moment. The proxy, by
    // contrast, is read from the client on every download.
    services.Fetch = [this, download](const std::string& AURL) {
      return quillory::DownloadFile(AURL, download, Twitter->Proxy());
    };

    // Signs in last, after the deployment has configured the client.
    Twitter->Login();
  } catch (...) {
    MarkError();
  }
}

void TfrmMain::tmrCheckFeedTimer() {
  // The tick does nothing while another handler is busy, while polling is suspended or while no
  // account is selected.
  if (FBusy || FSuspended || Twitter->Username().empty()) return;
  BusyScope busy(FBusy);
  try {
    if (FTrayImage == 1) Twitter->Login();  // the last start-up, poll or refresh failed
    quillory::TTwitterTimeline& following = Twitter->Timelines().Following();
    const std::int32_t before = following.TweetCount();
    following.GetTimeline();
    // A successful poll sets the tray image back to normal, so the next tick polls without signing
    // in again.
    SetTrayImage(0);
    // If the timeline was empty before this poll, the newest tweet is shown once. On a visible
    // popup, ShowTweet skips a card whose ID is already present.
    if (before == 0) ShowLastTweets(1);
  } catch (...) {
    MarkError();
  }
}

void TfrmMain::TwitterAsyncTimeline(quillory::TTwitterTimelines,
                                    const quillory::TTwitterTweet* ATweet) {
  // Tweets are not shown during an account refresh, so reloading a timeline does not pop up every
  // old tweet.
  if (!ATweet || FIsRefresh) return;
  frmTweet->ShowTweet(*ATweet);
  // Later polls then ask only for tweets after this one.
  Twitter->Timelines().Following().SetSinceID(quillory::shell::TweetID(*ATweet));
}

// Replays the last n tweets of the timeline in index order. For example, with 10 tweets and Count
// 3, n is 3 and the indices 7, 8 and 9 are replayed. A Count above the tweet count shows all of
// them; an empty timeline shows nothing.
void TfrmMain::ShowLastTweets(std::uint8_t Count) {
  quillory::TTwitterTimeline& following = Twitter->Timelines().Following();
  const std::int32_t n = std::min<std::int32_t>(following.TweetCount(), Count);
  for (std::int32_t i = 0; i < n; ++i) {
    TwitterAsyncTimeline(quillory::ttFollowing, following.Tweets(following.TweetCount() - n + i));
  }
}

// The argument is ignored and the name is read back from the client. A missing user record throws
// before the try below, so that exception goes to whoever invoked OnUsernameChange rather than to
// MarkError.
void TfrmMain::TwitterUsernameChange(const std::string&) {
  const std::string username = Twitter->Username();
  const quillory::TTwitterUser* user = Twitter->Users().GetUser(username);
  if (!user) throw quillory::ETwitterException("No user record for " + username);
  SetTrayHint(quillory::shell::UserHint(*user));
  try {
    quillory::TTwitterTimeline& following = Twitter->Timelines().Following();
    // Resets the timeline to the new account, so the next GetTimeline loads from scratch.
    following.Clear();
    following.SetSinceID(0);
    following.SetUserID(quillory::shell::UserID(*Twitter->Users().GetUser(username)));

    bool listed = false;
    for (QMenu* item : AccountItems()) {
      if (item->title().toStdString() == username) {
        listed = true;
        break;
      }
      item->menuAction()->setChecked(false);
      ActivateItem(item)->setEnabled(true);
    }
    // A name that has no menu item becomes the only account written as active.
    if (!listed) {
      // A newly added account: it becomes the active one.
      RewriteActive(username);
      CreateAccountItem(QString::fromStdString(username), true, -1);
    }

    // The flag is reset before the rethrow, so a failed refresh does not keep suppressing later
    // popups. After a successful reload, ShowLastTweets(1) shows one tweet and sets the since-ID.
    FIsRefresh = true;
    try {
      following.GetTimeline();
    } catch (...) {
      FIsRefresh = false;
      throw;
    }
    FIsRefresh = false;
    ShowLastTweets(1);
  } catch (...) {
    MarkError();
  }
}

// Writes 1 for the matching name and 0 for every other name. A name that is not in the registry
// leaves all of them at 0.
void TfrmMain::RewriteActive(const std::string& AActive) {
  const std::vector<std::string> names = TwitterTokenRegistry->AccountNames();
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    TwitterTokenRegistry->WriteActive(*it, *it == AActive ? 1 : 0);
  }
}

void TfrmMain::TrayIconClick() {
  // Does nothing until the main program has called SetPostWindow.
  if (frmPostTweet) frmPostTweet->PlaceAndOpen();
}

void TfrmMain::miSuspendClick() {
  // The tick checks FSuspended. Icon 5 marks the suspended state and icon 6 the active state.
  FSuspended = !FSuspended;
  const int image = FSuspended ? 5 : 6;
  miSuspend->setText(FSuspended ? QStringLiteral("Suspended") : QStringLiteral("Active"));
  miSuspend->setIcon(ilTray[static_cast<std::size_t>(image)]);
  miSuspend->setProperty("imageIndex", image);
}

void TfrmMain::miLastTweetClick() { ShowLastTweets(1); }

void TfrmMain::mi3LastTweetsClick() { ShowLastTweets(3); }

void TfrmMain::mi5LastTweetsClick() { ShowLastTweets(5); }

void TfrmMain::AccountActivateClick(QAction* Sender) {
  if (FBusy) return;
  // The Activate action's parent is the account submenu that CreateAccountItem built.
  auto* account = qobject_cast<QMenu*>(Sender->parent());
  if (!account) return;
  for (QMenu* item : AccountItems()) {
    const bool chosen = item == account;
    item->menuAction()->setChecked(chosen);
    ActivateItem(item)->setEnabled(!chosen);
  }
  BusyScope busy(FBusy);
  const std::string name = account->title().toStdString();
  Twitter->SetUsername(name);
  Twitter->Login();
  Twitter->Timelines().Following().GetTimeline();
  // Runs only after sign-in and the timeline load have succeeded. An exception from either of them
  // skips this write and passes to RunAction.
  RewriteActive(name);
}

void TfrmMain::AccountRemoveClick(QAction* Sender) {
  auto* account = qobject_cast<QMenu*>(Sender->parent());
  if (!account) return;
  const std::string name = account->title().toStdString();
  miAccount->removeAction(account->menuAction());
  // Deleted later rather than now, because the triggering Remove action is a child of this menu.
  account->deleteLater();
  TwitterTokenRegistry->RemoveAccount(name);
}

void TfrmMain::miAddAccountClick() {
  if (FBusy) return;
  BusyScope busy(FBusy);
  // Clearing the name makes ticks idle until the new sign-in sets an account.
  Twitter->Logout();
  Twitter->SetUsername(std::string());
  try {
    Twitter->Login();
  } catch (...) {
    // An abandoned or failed sign-in leaves the program without an account.
  }
}

void TfrmMain::miSettingsClick() {
  // The dialog is missing when FormCreate failed before creating it.
  if (!frmSettings) return;
  frmSettings->show();
  frmSettings->raise();
  frmSettings->activateWindow();
}

void TfrmMain::miAboutClick() {
  quillory::TAboutDetails details;
  details.Copyright = QString::fromStdString(FDeployment.Copyright);
  details.WebURL = QString::fromStdString(FDeployment.WebURL);
  details.SupportMail = QString::fromStdString(FDeployment.SupportMail);
  // Owned by the application: it frees itself when it closes.
  auto* about = new quillory::TfrmAbout(details);
  about->show();
  about->raise();
  about->activateWindow();
}

void TfrmMain::miQuitClick() { quillory::shell::QuitProgram(); }

void TfrmMain::OpenAddress(const std::string& AAddress) {
  // Addresses that do not parse strictly, or that have no scheme (such as an empty deployment
  // field or a bare host), are ignored without notice.
  const QUrl url(QString::fromStdString(AAddress), QUrl::StrictMode);
  if (url.isValid() && !url.scheme().isEmpty()) QDesktopServices::openUrl(url);
}

void TfrmMain::miPageonFacebookClick() { OpenAddress(FDeployment.FacebookURL); }

void TfrmMain::miFollowUsClick() { OpenAddress(FDeployment.AccountURL); }

void TfrmMain::miHelpClick() { OpenAddress(FDeployment.HelpURL); }

void TfrmMain::miVisitTweeterClick() { OpenAddress(FDeployment.SiteURL); }
