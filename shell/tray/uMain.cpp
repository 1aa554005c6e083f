// Threads of the tray program, and what each owns:
// - The interface thread (this form) owns every widget, the tray icon and its menu, the poll and
//   fade timers, the popup with its cards, the post, settings and about windows. It never waits on
//   the network, the token store or the keyring: it sends requests to the client thread and
//   receives copies (card data with the local path of the author's picture, the tray hint, the
//   SinceID reached), outcomes and errors.
// - A client thread per polled account (shell/client/client_thread, kept by account_clients)
//   owns that account's client component TTwitter with its timelines and user cache, its token
//   store connection and its picture downloads. Requests run there one at a time in the order
//   sent; the client's events run there too and report to this thread, in order. A sign-in that
//   needs the sign-in page starts the sign-in helper program from there and waits for it, and
//   for its turn: one sign-in window at a time; Quit ends the helper.
// - Each account has its own poll clock and pace here, so a slow or hanging server delays no
//   other account's polls. A card's actions go to the thread of the account it came to.
// - Nothing on a client thread points at a widget, so a card or window may go while its
//   request runs. Quit cancels every thread's transfer in flight and waiting sign-in, then joins
//   them all; a request under way ends (failing fast) and the token store's writes stay whole.
#include "uMain.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "About.h"
#include "Twitter_HTTPAnswer.h"
#include "Twitter_TokenStore.h"
#include "app_paths.h"
#include "client_log.h"
#include "client_records.h"
#include "error_display.h"
#include "icons.h"
#include "link_edit.h"
#include "notifications.h"
#include "plain_text.h"
#include "quit_program.h"
#include "signin_helper.h"
#include "system_watch.h"
#include "translate.h"
#include "tray_commands.h"
#include "uPostTweet.h"
#include "uServerAddress.h"
#include "uTweet.h"

namespace quillory::shell {

TMainOptions TMainOptions::ForThisProgram() {
  TMainOptions options;  // no DeploymentFile: the usual places
  options.Settings = TSettingsLocations::ForThisProgram();
  return options;
}

TfrmMain::TfrmMain(TMainOptions AOptions, QWidget* AParent)
    : QWidget(AParent),
      TrayIcon(new QSystemTrayIcon(this)),
      pmTray(new QMenu(this)),
      FOptions(std::move(AOptions)),
      FSystem(new TSystemWatch(this)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QCoreApplication::applicationName());

  if (!FOptions.Presenter) FOptions.Presenter = MakeSignInPresenter();
  // Each client thread its own connection: the token store takes several at once.
  const auto makeRegistry = [file = FOptions.RegistryFile, protection = FOptions.Protection] {
    auto registry = file.empty()
                        ? std::make_unique<quillory::TTwitterTokenRegistry>()
                        : std::make_unique<quillory::TTwitterTokenRegistry>(file, protection);
    registry->SetRootKey(quillory::hkCurrentUser);
    registry->SetPath(kAccountsPath);
    return registry;
  };
  FClients = std::make_unique<TAccountClients>(makeRegistry, *FOptions.Presenter, ImagesDir());
  // The lead: the first polled account's, or the sign-in of a first account.
  AddPolled();
  connect(this, &TfrmMain::PolledChanged, this, &TfrmMain::HandFilters);
  connect(this, &TfrmMain::PolledChanged, this, &TfrmMain::OfferPostAccounts);

  for (std::size_t i = 0; i < ilTray.size(); ++i) {
    ilTray[i] = QIcon(shell::TrayImage(static_cast<int>(i)));
  }

  pmTray->setObjectName(QStringLiteral("pmTray"));
  miSuspend = AddItem(pmTray, "miSuspend", QTr("Active"), tiActiveItem);
  miShowLast = pmTray->addMenu(QTr("Show"));
  miShowLast->setObjectName(QStringLiteral("miShowLast"));
  miLastTweet = AddItem(miShowLast, "miLastTweet", QTr("Last Tweet"));
  mi3LastTweets = AddItem(miShowLast, "mi3LastTweets", QTr("3 Last Tweets"));
  mi5LastTweets = AddItem(miShowLast, "mi5LastTweets", QTr("5 Last Tweets"));
  pmTray->addSeparator()->setObjectName(QStringLiteral("N1"));
  miAccount = pmTray->addMenu(QTr("Accounts"));
  miAccount->setObjectName(QStringLiteral("miAccount"));
  SetItemImage(miAccount->menuAction(), tiAccounts);
  miAddAccount = AddItem(miAccount, "miAddAccount", QTr("Add an Account"), tiAddAccount);
  miSettings = AddItem(pmTray, "miSettings", QTr("Settings"), tiSettings);
  miVisit = pmTray->addMenu(QTr("Visit"));
  miVisit->setObjectName(QStringLiteral("miVisit"));
  miPageonFacebook =
      AddItem(miVisit, "miPageonFacebook", QTr("Page on Facebook"), tiPageOnFacebook);
  miFollowUs = AddItem(miVisit, "miFollowUs", QTr("Follow Us on Twitter"), tiFollowUs);
  miHelp = AddItem(miVisit, "miHelp", QTr("Online Help"));
  miVisit->addSeparator()->setObjectName(QStringLiteral("N4"));
  miVisitTweeter = AddItem(miVisit, "miVisitTweeter", QTr("Twitter"));
  miAbout = AddItem(pmTray, "miAbout", QTr("About"), tiAbout);
  pmTray->addSeparator()->setObjectName(QStringLiteral("N3"));
  miQuit = AddItem(pmTray, "miQuit", QTr("Quit"), tiQuit);

  const auto on = [this](QAction* AItem, void (TfrmMain::*AHandler)()) {
    connect(AItem, &QAction::triggered, this,
            [this, AHandler] { RunAction([&] { (this->*AHandler)(); }); });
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
  connect(TrayIcon, &QSystemTrayIcon::messageClicked, this,
          [this] { RunAction([this] { ShowDigestTweets(); }); });
  connect(TrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason AReason) {
            if (AReason == QSystemTrayIcon::Trigger) {
              RunAction([this] { TrayIconClick(); });
            }
          });

  connect(FSystem, &TSystemWatch::OnlineChanged, this, [this] { UpdateAway(); });
  connect(FSystem, &TSystemWatch::Sleeping, this, [this] { Sleeping(); });
  connect(FSystem, &TSystemWatch::Woke, this, [this] { UpdateAway(); });
}

TfrmMain::~TfrmMain() {
  // Their buttons refer to the tray menu.
  frmCommands.reset();
  // The client threads report into this form.
  FClients->StopAll();
}

TPolledAccount& TfrmMain::AddPolled() {
  auto record = std::make_unique<TPolledAccount>(FOptions.Back, FOptions.Clock);
  TPolledAccount& account = *record;
  account.SiteBase = FSiteBase;
  account.Clock = new QObject(this);
  account.tmrCheckFeed = new QTimer(account.Clock);
  account.tmrCheckFeed->setObjectName(QStringLiteral("tmrCheckFeed"));
  account.tmrCheckFeed->setInterval(FPollInterval);
  connect(account.tmrCheckFeed, &QTimer::timeout, this, [this, &account] { PollAccount(account); });
  account.tmrResume = new QTimer(account.Clock);
  account.tmrResume->setObjectName(QStringLiteral("tmrResume"));
  account.tmrResume->setSingleShot(true);
  connect(account.tmrResume, &QTimer::timeout, this, [this, &account] {
    qCInfo(lcTray) << "polling resumed: the service's allowance is renewed";
    account.PausedUntil = 0;
    if (FTrayHint == account.PauseHint) SetTrayHint(account.HintBeforePause);
    StartClock(account);
    PollAccount(account);
  });
  account.tmrRetry = new QTimer(account.Clock);
  account.tmrRetry->setObjectName(QStringLiteral("tmrRetry"));
  account.tmrRetry->setSingleShot(true);
  connect(account.tmrRetry, &QTimer::timeout, this, [this, &account] {
    // The retry waits for a request under way.
    if (account.Busy > 0) {
      account.tmrRetry->start(FOptions.Back.FirstRetry);
      return;
    }
    PollAccount(account);
  });

  TClientEvents events;
  events.SignedIn = [this, &account](const TSignedIn& ASignedIn) {
    TwitterUsernameChange(account, ASignedIn);
  };
  events.Tweet = [this, &account](const TTweetCardData& ATweet, std::int64_t ASinceID,
                                  TFailure AHow) {
    TwitterAsyncTimeline(account, ATweet, ASinceID, AHow);
  };
  events.PollSucceeded = [this, &account] {
    account.SignInFirst = false;
    account.Back.Succeeded();
    account.tmrRetry->stop();
    if (account.Error && !FAway) qCInfo(lcTray) << "polling works again";
    account.Error = false;
    UpdateTrayImage();
  };
  events.Digest = [this, &account](const TDigest& ADigest) { ShowDigest(account, ADigest); };
  events.Allowance = [this, &account](const TAllowance& AAllowance) {
    AllowanceReported(account, AAllowance);
  };
  events.Failed = [this, &account](const std::string& AMessage, TFailure AHow) {
    ClientFailed(account, AMessage, AHow);
  };
  events.Filtered = [this](std::size_t AFiltered) {
    FFiltered += AFiltered;
    SetTrayHint(FTrayHint);
  };
  account.Client = &FClients->Add(std::move(events));
  if (FStarted) account.Client->Apply(FDeployment);
  FPolled.push_back(std::move(record));
  if (FStarted) HandFilters();
  return account;
}

void TfrmMain::StartClock(TPolledAccount& AAccount) {
  if (FSuspended || FAway || AAccount.PausedUntil != 0 || AAccount.tmrCheckFeed->isActive()) return;
  AAccount.tmrCheckFeed->start();
}

TPolledAccount* TfrmMain::FindPolled(const std::string& AName) {
  return const_cast<TPolledAccount*>(std::as_const(*this).Polled(AName));
}

bool TfrmMain::SeveralPolled() const {
  return std::count_if(FPolled.begin(), FPolled.end(),
                       [](const auto& AAccount) { return !AAccount->Name.empty(); }) > 1;
}

std::vector<std::string> TfrmMain::PolledAccounts() const {
  std::vector<std::string> names;
  for (const auto& account : FPolled) {
    if (!account->Name.empty()) names.push_back(account->Name);
  }
  return names;
}

const TPolledAccount* TfrmMain::Polled(const std::string& AAccount) const {
  for (const auto& account : FPolled) {
    if (account->Name == AAccount) return account.get();
  }
  return nullptr;
}

TClientThread* TfrmMain::Client(const std::string& AAccount) {
  TPolledAccount* account = FindPolled(AAccount);
  return account ? account->Client : nullptr;
}

int TfrmMain::Pending() const {
  int pending = 0;
  for (const auto& account : FPolled) pending += account->Client->Pending();
  return pending;
}

bool TfrmMain::Busy() const {
  return std::any_of(FPolled.begin(), FPolled.end(),
                     [](const auto& AAccount) { return AAccount->Busy > 0; });
}

TClientOf TfrmMain::ClientOf() {
  return [this](const std::string& AAccount) -> TClientThread* {
    if (FClients->Stopped()) return nullptr;
    return AAccount.empty() ? &Client() : Client(AAccount);
  };
}

void TfrmMain::RetirePolled(TPolledAccount& AAccount) {
  const auto it = std::find_if(FPolled.begin(), FPolled.end(),
                               [&](const auto& ARecord) { return ARecord.get() == &AAccount; });
  if (it == FPolled.end()) return;
  qCInfo(lcTray).noquote() << "no longer polled:"
                           << QString::fromStdString(AAccount.Name.empty() ? "(no account)"
                                                                           : AAccount.Name);
  AAccount.tmrCheckFeed->stop();
  AAccount.tmrResume->stop();
  AAccount.tmrRetry->stop();
  // Gone once the handler that retired it has returned; tests find the next account's timers.
  for (QObject* timer : AAccount.Clock->children()) timer->setObjectName(QString());
  AAccount.Clock->deleteLater();
  FClients->Retire(*AAccount.Client);
  // A retired thread answers no more: "Show" goes on with the others' tweets.
  for (const auto& merge : std::vector(FMerges)) MergeAnswered(merge, AAccount.Name);
  // Its tweets are another account's to show now.
  std::erase_if(FShown, [&](const auto& AShown) { return AShown.second == AAccount.Name; });
  FRetiredPolled.push_back(std::move(*it));
  FPolled.erase(it);
  // The lead always exists: a client thread for a first account's sign-in.
  if (FPolled.empty()) StartClock(AddPolled());
  if (FTrayHint == AAccount.PauseHint) SetTrayHint(AAccount.HintBeforePause);
  UpdateTrayImage();
  emit PolledChanged();
}

bool TfrmMain::StopPolling(const std::string& AName) {
  TPolledAccount* account = FindPolled(AName);
  if (!account) return false;
  RetirePolled(*account);
  return true;
}

void TfrmMain::StopClients() {
  for (const auto& account : FPolled) account->tmrCheckFeed->stop();
  FClients->StopAll();
}

QAction* TfrmMain::AddItem(QMenu* AMenu, const char* AName, const QString& ACaption,
                           std::optional<TTrayImage> AImage) {
  QAction* item = AMenu->addAction(ACaption);
  item->setObjectName(QString::fromLatin1(AName));
  if (AImage) SetItemImage(item, *AImage);
  return item;
}

QMenu* TfrmMain::CreateAccountItem(const TAccount& AAccount, bool AChecked,
                                   std::optional<TTrayImage> ARemoveImage) {
  const QString name = QString::fromStdString(AAccount.Name);
  auto* item = new QMenu(AccountCaption(AAccount), miAccount);
  item->setObjectName(QStringLiteral("mi") + name);
  item->setProperty("account", name);
  item->menuAction()->setCheckable(true);
  item->menuAction()->setChecked(AChecked);
  QAction* activate = item->addAction(QTr("Activate"));
  activate->setObjectName(QStringLiteral("Activate"));
  activate->setCheckable(true);
  activate->setChecked(AChecked);
  QAction* remove = item->addAction(QTr("Remove"));
  remove->setObjectName(QStringLiteral("Remove"));
  if (ARemoveImage) SetItemImage(remove, *ARemoveImage);
  connect(activate, &QAction::triggered, this,
          [this, activate] { RunAction([&] { AccountActivateClick(activate); }); });
  connect(remove, &QAction::triggered, this,
          [this, remove] { RunAction([&] { AccountRemoveClick(remove); }); });
  // Insert at the top of the "Accounts" submenu.
  const QList<QAction*> items = miAccount->actions();
  miAccount->insertMenu(items.isEmpty() ? nullptr : items.first(), item);
  return item;
}

QList<QMenu*> TfrmMain::AccountItems() const {
  QList<QMenu*> accounts;
  const QList<QAction*> items = miAccount->actions();
  // The last two items are the separator and "Add an Account".
  for (qsizetype i = 0; i + 2 < items.size(); ++i) {
    if (QMenu* account = items[i]->menu()) accounts.append(account);
  }
  return accounts;
}

std::string TfrmMain::AccountName(const QMenu* AItem) {
  return AItem->property("account").toString().toStdString();
}

QString TfrmMain::OwnServiceAddress() const {
  if (!FDeployment.Server.empty()) return QString::fromStdString(FDeployment.Server);
  if (FDeployment.ApiHost.empty()) return QString();
  return QStringLiteral("https://%1/").arg(QString::fromStdString(FDeployment.ApiHost));
}

QAction* TfrmMain::ActivateItem(QMenu* AItem) { return AItem->actions().value(0); }

QAction* TfrmMain::RemoveItem(QMenu* AItem) { return AItem->actions().value(1); }

void TfrmMain::SetItemPolled(QMenu* AItem, bool APolled) {
  AItem->menuAction()->setChecked(APolled);
  ActivateItem(AItem)->setChecked(APolled);
}

QMenu* TfrmMain::FindAccountItem(const std::string& AName) const {
  for (QMenu* item : AccountItems()) {
    if (AccountName(item) == AName) return item;
  }
  return nullptr;
}

void TfrmMain::SetItemImage(QAction* AItem, TTrayImage AImage) {
  AItem->setIcon(ilTray[AImage]);
  AItem->setProperty("imageIndex", static_cast<int>(AImage));
}

void TfrmMain::SetTrayImage(TTrayImage AImage) {
  // Each poll says all is well: the tray host is not made to fetch the same image again.
  if (AImage == FTrayImage && !TrayIcon->icon().isNull()) return;
  FTrayImage = AImage;
  TrayIcon->setIcon(ilTray[AImage]);
}

void TfrmMain::UpdateTrayImage() {
  const bool error = std::any_of(FPolled.begin(), FPolled.end(),
                                 [](const auto& AAccount) { return AAccount->Error; });
  SetTrayImage(FAway ? tiTraySuspended : error ? tiTrayError : tiTrayNormal);
}

void TfrmMain::SetTrayHint(const QString& AHint) {
  FTrayHint = AHint;
  QString shown = AHint;
  if (FFiltered > 0) {
    shown += QLatin1Char('\n') +
             QTrN("%1 tweet filtered", "%1 tweets filtered", FFiltered).arg(FFiltered);
  }
  // The hint carries the user's name and place as the service sends them.
  TrayIcon->setToolTip(PlainToolTip(shown));
}

QString TfrmMain::TrayHint() const { return FTrayHint; }

void TfrmMain::MarkError(TPolledAccount* AAccount, const std::string& AMessage) {
  FLastError = AMessage;
  // The reason under the hint: a broken proxy, a refused certificate and a server that is down
  // each read differently; with several accounts, which one failed.
  QString hint = QTr("Error during connecting...");
  QString reason = QString::fromStdString(AMessage);
  if (AAccount && SeveralPolled()) {
    reason = QTr("%1: %2").arg(AccountCaption(AAccount->Account), reason);
  }
  if (!reason.isEmpty()) hint += QLatin1Char('\n') + reason;
  SetTrayHint(hint);
  if (AAccount) {
    AAccount->Error = true;
  } else {
    for (const auto& account : FPolled) account->Error = true;
  }
  UpdateTrayImage();
}

void TfrmMain::ClientFailed(TPolledAccount& AAccount, const std::string& AMessage, TFailure AHow) {
  switch (AHow) {
    case TFailure::Mark:
      // Offline, asleep or just back, a failure is the network's absence, not an error.
      if (FAway) {
        qCInfo(lcTray).noquote() << "offline or asleep, not shown:"
                                 << QString::fromStdString(AMessage);
        FLastError = AMessage;
        AAccount.SignInFirst = true;
        break;
      }
      if (const auto wait = AAccount.Back.RetryAfter()) {
        qCInfo(lcTray).noquote() << "just back, trying again in" << wait->count()
                                 << "ms:" << QString::fromStdString(AMessage);
        FLastError = AMessage;
        AAccount.SignInFirst = true;
        AAccount.tmrRetry->start(*wait);
        break;
      }
      MarkError(&AAccount, AMessage);
      break;
    case TFailure::Report:
      ShowErrorMessage(AMessage);
      break;
  }
}

std::function<void()> TfrmMain::BusyUntilDone(TPolledAccount& AAccount) {
  ++AAccount.Busy;
  return [&AAccount] { --AAccount.Busy; };
}

void TfrmMain::FormCreate() {
  FSuspended = false;

  // The accounts, in the registry's order; every one marked "Active" is signed in and polled,
  // the first by the lead. The client thread is idle yet, so asking it does not wait on anything
  // else.
  const std::vector<TAccount> accounts = Lead().Client->Accounts();
  for (auto it = accounts.rbegin(); it != accounts.rend(); ++it) {
    CreateAccountItem(*it, it->Active, tiRemoveAccount);
  }
  for (const TAccount& account : accounts) {
    if (!account.Active) continue;
    TPolledAccount& polled = Lead().Name.empty() ? Lead() : AddPolled();
    polled.Name = account.Name;
    polled.Account = account;
  }
  miAccount->insertSeparator(miAddAccount)->setObjectName(QStringLiteral("N2"));

  SetTrayImage(tiTrayNormal);
  SetTrayHint(QApplication::applicationDisplayName());
  TrayIcon->setVisible(!FOptions.WithoutTray);

  try {
    frmTweet = std::make_unique<TfrmTweet>();
    FStartSettings = TfrmSettings::Load(FOptions.Settings);
    frmTweet->SetColor(FStartSettings.TweetWind);
    FTweetsAs = FStartSettings.TweetsAs;
    FPollInterval =
        std::chrono::milliseconds(TfrmSettings::PollIntervalFor(FStartSettings.CheckTweets));
    HandFilters();
    for (const auto& polled : FPolled) {
      polled->tmrCheckFeed->setInterval(FPollInterval);
      StartClock(*polled);
    }
    // The settings are written at quit, once no poll can run any more.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
      StopClients();
      if (frmSettings) {
        frmSettings->SaveAtQuit();
      } else {
        TfrmSettings::WriteAtQuit(FOptions.Settings, FStartSettings, {});
      }
    });

    // What this installation talks to; nothing of it is built in.
    FDeployment = quillory::LoadDeployment(FOptions.DeploymentFile);
    // Our own service at its host signs with the deployment's key; one named by address may be
    // a server that needs none (StatusNet's "anonymous", an OAuth 2 client), which the client
    // decides when it signs in.
    if (FDeployment.ApiKey.empty() && FDeployment.Server.empty()) {
      throw quillory::EDeploymentError(
          quillory::Subst(quillory::Tr("No consumer key in %1"), {FDeployment.File.string()}));
    }
    TCardServices& services = frmTweet->Services();
    WireCardActions(services, ClientOf());
    services.SiteBase = FSiteBase = FDeployment.SiteURL;
    for (const auto& polled : FPolled) polled->SiteBase = FSiteBase;
    StartNotifications();
  } catch (const std::exception& e) {
    const std::string message = quillory::FailureMessage(e);
    qCWarning(lcTray).noquote() << "the start-up failed:" << QString::fromStdString(message);
    MarkError(nullptr, message);
    for (const auto& polled : FPolled) polled->Client->SetUsername(polled->Name);
    return;
  }
  FStarted = true;
  // The picture cache is shared: pruned once, before any picture is needed.
  Lead().Client->PrunePictures();
  // The sign-ins run on the client threads; a failure marks the tray from there.
  for (const auto& polled : FPolled) {
    polled->Client->Start(FDeployment, polled->Name, BusyUntilDone(*polled));
  }
}

void TfrmMain::tmrCheckFeedTimer() {
  for (const auto& polled : FPolled) PollAccount(*polled);
}

void TfrmMain::PollAccount(TPolledAccount& AAccount) {
  if (AAccount.Busy > 0 || FAway || FSuspended || AAccount.PausedUntil != 0 ||
      AAccount.Name.empty()) {
    return;
  }
  // After a failed start-up, poll or refresh the client signs in again first.
  AAccount.Client->Poll(AAccount.Error || AAccount.SignInFirst, BusyUntilDone(AAccount));
}

void TfrmMain::UpdateAway() {
  const bool away = FSystem->Asleep() || !FSystem->Online();
  if (away == FAway) return;
  FAway = away;
  qCInfo(lcTray) << (FAway ? "offline or asleep: no polls" : "back: polling at once");
  if (FAway) {
    // No poll runs while away: the poll clocks rest until the network or the machine is back.
    for (const auto& polled : FPolled) {
      polled->tmrRetry->stop();
      polled->tmrCheckFeed->stop();
    }
    FHintBeforeAway = FTrayHint;
    FAwayHint = QTr("Offline: new tweets are fetched once the network is back");
    UpdateTrayImage();
    SetTrayHint(FAwayHint);
    return;
  }
  UpdateTrayImage();
  if (FTrayHint == FAwayHint) SetTrayHint(FHintBeforeAway);
  // The timers' clock stood still during sleep: a whole interval from now, and a pause for the
  // service's allowance ends by the computer's clock.
  for (const auto& polled : FPolled) {
    StartClock(*polled);
    if (polled->PausedUntil != 0) {
      const std::int64_t left = polled->PausedUntil - QDateTime::currentSecsSinceEpoch();
      polled->tmrResume->start(std::chrono::seconds(std::max<std::int64_t>(left, 0)));
    }
    polled->Back.Start();
  }
  tmrCheckFeedTimer();
}

void TfrmMain::Sleeping() {
  UpdateAway();
  // The polls in flight fail fast (not shown, the program being away); then the machine may
  // sleep.
  QPointer<TSystemWatch> system(FSystem);
  auto left = std::make_shared<std::size_t>(FPolled.size());
  for (const auto& polled : FPolled) {
    polled->Client->Halt([system, left] {
      if (--*left == 0 && system) system->ReadyToSleep();
    });
  }
}

void TfrmMain::ShowDigest(TPolledAccount& AAccount, const TDigest& ADigest) {
  FDigestAccount = AAccount.Name;
  FDigestIDs = ADigest.IDs;
  FDigestText = QTrN("%1 new tweet while you were away", "%1 new tweets while you were away",
                     ADigest.IDs.size())
                    .arg(ADigest.IDs.size());
  if (SeveralPolled()) FDigestText += QStringLiteral("\n") + ToAccountCaption(AAccount.Account);
  if (ADigest.Gap)
    FDigestText += QStringLiteral("\n") + QTr("More tweets came than could be fetched");
  if (ShowsNotifications()) {
    // This digest's tweets, also when a later one has taken its place.
    FNotifications->ShowDigest(FDigestText, [this, account = FDigestAccount, ids = FDigestIDs] {
      ShowTweetsOf(account, ids);
    });
    return;
  }
  // One message beside the tray; clicking it shows the tweets.
  TrayIcon->showMessage(QApplication::applicationDisplayName(), FDigestText, ilTray[tiTrayNormal]);
}

void TfrmMain::ShowDigestTweets() { ShowTweetsOf(FDigestAccount, FDigestIDs); }

void TfrmMain::ShowTweetsOf(const std::string& AAccount, const std::vector<std::int64_t>& AIDs) {
  if (AIDs.empty()) return;
  TClientThread* client = Client(AAccount);
  if (!client) return;
  if (frmTweet) frmTweet->WantKeyboard();
  client->ShowTweets(AIDs);
}

void TfrmMain::AllowanceReported(TPolledAccount& AAccount, const TAllowance& AAllowance) {
  const std::int64_t now = QDateTime::currentSecsSinceEpoch();
  const TPollPace pace = PaceFor(FPollInterval, AAllowance, now);
  if (!pace.Paused) {
    if (AAccount.tmrCheckFeed->intervalAsDuration() != pace.Interval)
      AAccount.tmrCheckFeed->setInterval(pace.Interval);
    return;
  }
  if (AAccount.PausedUntil == 0) {
    AAccount.HintBeforePause = FTrayHint;
    qCInfo(lcTray).noquote() << "polling paused by the service's limit until"
                             << QDateTime::fromSecsSinceEpoch(pace.ResumeAt).toString(Qt::ISODate);
  }
  AAccount.PausedUntil = pace.ResumeAt;
  // Until the reset the account's poll clock rests; its tmrResume starts it again.
  AAccount.tmrCheckFeed->stop();
  const QTime until = QDateTime::fromSecsSinceEpoch(pace.ResumeAt).time();
  AAccount.PauseHint = QTr("Paused by the service's limit until %1")
                           .arg(QLocale().toString(until, QLocale::ShortFormat));
  if (SeveralPolled()) {
    AAccount.PauseHint = QTr("%1: %2").arg(AccountCaption(AAccount.Account), AAccount.PauseHint);
  }
  SetTrayHint(AAccount.PauseHint);
  AAccount.tmrResume->start(std::chrono::seconds(pace.ResumeAt - now));
}

bool TfrmMain::SeenElsewhere(const TPolledAccount& AAccount, const TTweetCardData& ATweet) {
  // The same server is the same host; the tweet's id is its own there.
  std::pair<std::string, std::int64_t> key{AAccount.Account.Host, ATweet.ID};
  const auto [it, added] = FShown.try_emplace(key, AAccount.Name);
  if (!added) return it->second != AAccount.Name;
  // Enough for every polled account's kept tweets; the oldest leaves first.
  constexpr std::size_t kRemembered = 4 * kKeptTweets;
  if (FShownOrder.size() < kRemembered) {
    FShownOrder.push_back(std::move(key));
  } else {
    FShown.erase(FShownOrder[FShownNext]);
    FShownOrder[FShownNext] = std::move(key);
    FShownNext = (FShownNext + 1) % kRemembered;
  }
  return false;
}

void TfrmMain::TwitterAsyncTimeline(TPolledAccount& AAccount, const TTweetCardData& ATweet,
                                    std::int64_t ASinceID, TFailure AOnFailure) {
  AAccount.SinceID = ASinceID;
  if (!frmTweet) return;
  if (SeenElsewhere(AAccount, ATweet)) {
    qCDebug(lcTray) << "tweet" << ATweet.ID << "came to another polled account already";
    return;
  }
  TTweetCardData tweet = ATweet;
  if (SeveralPolled()) tweet.To = ToAccountCaption(AAccount.Account);
  try {
    if (ShowsNotifications()) {
      FNotifications->Show(tweet);
      return;
    }
    frmTweet->ShowTweet(tweet);
  } catch (const std::exception& e) {
    qCWarning(lcTray) << "a tweet could not be shown:" << e.what();
    ClientFailed(AAccount, e.what(), AOnFailure);
  }
}

void TfrmMain::ShowLastTweets(std::uint8_t Count) {
  if (frmTweet) frmTweet->WantKeyboard();
  if (SeveralPolled()) {
    ShowMergedLastTweets(Count);
    return;
  }
  for (const auto& polled : FPolled) {
    if (!polled->Name.empty()) {
      polled->Client->ShowLastTweets(Count);
      return;
    }
  }
  Client().ShowLastTweets(Count);
}

void TfrmMain::ShowMergedLastTweets(int ACount) {
  auto merge = std::make_shared<TMergedLastTweets>();
  merge->Count = ACount;
  const std::vector<std::string> names = PolledAccounts();
  merge->Waiting.insert(names.begin(), names.end());
  FMerges.push_back(merge);
  for (const std::string& name : names) {
    FindPolled(name)->Client->LastTweets(
        ACount, [this, merge, name](std::vector<TTweetCardData> ACards, std::int64_t ASinceID) {
          if (TPolledAccount* account = FindPolled(name)) account->SinceID = ASinceID;
          for (TTweetCardData& card : ACards) merge->Cards.push_back(std::move(card));
          MergeAnswered(merge, name);
        });
  }
}

void TfrmMain::MergeAnswered(const std::shared_ptr<TMergedLastTweets>& AMerge,
                             const std::string& AAccount) {
  AMerge->Waiting.erase(AAccount);
  if (!AMerge->Waiting.empty()) return;
  // Shown once: an account retired meanwhile no longer holds it up.
  const auto it = std::find(FMerges.begin(), FMerges.end(), AMerge);
  if (it == FMerges.end()) return;
  FMerges.erase(it);
  // The newest Count of them all, oldest first; a tweet that came to two accounts on one server
  // once, as the account it was shown for.
  std::vector<TTweetCardData>& cards = AMerge->Cards;
  std::stable_sort(
      cards.begin(), cards.end(),
      [](const TTweetCardData& A, const TTweetCardData& B) { return A.Created < B.Created; });
  std::set<std::pair<std::string, std::int64_t>> taken;
  std::vector<const TTweetCardData*> newest;
  for (auto it = cards.rbegin(); it != cards.rend() && std::cmp_less(newest.size(), AMerge->Count);
       ++it) {
    std::pair<std::string, std::int64_t> key{TAccount::FromText(it->Account).Host, it->ID};
    const auto shown = FShown.find(key);
    if (shown != FShown.end() && shown->second != it->Account) continue;
    if (taken.insert(std::move(key)).second) newest.push_back(&*it);
  }
  for (auto it = newest.rbegin(); it != newest.rend(); ++it) {
    if (TPolledAccount* account = FindPolled((*it)->Account)) {
      TwitterAsyncTimeline(*account, **it, account->SinceID, TFailure::Report);
    }
  }
}

void TfrmMain::TwitterUsernameChange(TPolledAccount& AAccount, const TSignedIn& ASignedIn) {
  const std::string& name = ASignedIn.Account.Name;
  // An account added again that another thread already polls: that one goes on.
  if (const TPolledAccount* other = FindPolled(name); other && other != &AAccount) {
    qCInfo(lcTray).noquote() << "already polled:" << QString::fromStdString(name);
    RetirePolled(AAccount);
    return;
  }
  AAccount.Name = name;
  AAccount.Account = ASignedIn.Account;
  // An account added on a thread of its own polls from now on.
  StartClock(AAccount);
  SetTrayHint(ASignedIn.Hint);
  AAccount.SinceID = 0;
  // What the account's server takes and where its authors' pages are.
  AAccount.TextLimit = ASignedIn.TextLimit;
  AAccount.SiteBase = ASignedIn.SiteBase.empty() ? FSiteBase : ASignedIn.SiteBase;
  if (frmTweet) frmTweet->Services().Servers[name] = {AAccount.SiteBase, AAccount.TextLimit};
  if (&AAccount == &Lead()) {
    if (frmTweet) {
      frmTweet->Services().SiteBase = AAccount.SiteBase;
      frmTweet->Services().TextLimit = AAccount.TextLimit;
    }
  }
  emit PolledChanged();
  if (QMenu* item = FindAccountItem(name)) {
    // Listed: polled now, whatever it was.
    if (!item->menuAction()->isChecked()) {
      SetItemPolled(item, true);
      AAccount.Client->SetActive(name, true);
    }
    return;
  }
  // A newly added account: polled with the others.
  AAccount.Client->SetActive(name, true);
  CreateAccountItem(ASignedIn.Account, true, std::nullopt);
}

void TfrmMain::TrayIconClick() {
  if (frmPostTweet) frmPostTweet->PlaceAndOpen();
}

void TfrmMain::miSuspendClick() {
  FSuspended = !FSuspended;
  qCInfo(lcTray) << (FSuspended ? "polling suspended by the user" : "polling active again");
  // No poll runs while suspended: the poll clocks rest rather than ticking for nothing.
  for (const auto& polled : FPolled) {
    if (FSuspended) {
      polled->tmrCheckFeed->stop();
    } else {
      StartClock(*polled);
    }
  }
  SetItemImage(miSuspend, FSuspended ? tiSuspendedItem : tiActiveItem);
  miSuspend->setText(FSuspended ? QTr("Suspended") : QTr("Active"));
}

void TfrmMain::miLastTweetClick() { ShowLastTweets(1); }

void TfrmMain::mi3LastTweetsClick() { ShowLastTweets(3); }

void TfrmMain::mi5LastTweetsClick() { ShowLastTweets(5); }

void TfrmMain::AccountActivateClick(QAction* Sender) {
  auto* item = qobject_cast<QMenu*>(Sender->parent());
  if (!item) return;
  const std::string name = AccountName(item);
  if (StopPolling(name)) {
    SetItemPolled(item, false);
    Lead().Client->SetActive(name, false);
    return;
  }
  SetItemPolled(item, true);
  // The lead without an account (and idle) takes it; otherwise a thread of its own.
  TPolledAccount& account = Lead().Name.empty() && Lead().Busy == 0 ? Lead() : AddPolled();
  account.Name = name;
  account.Account = TAccount::FromText(name, true);
  StartClock(account);
  // Sign-in, fetch and its "Active" value; a failure is shown in a message box.
  account.Client->Activate(name, BusyUntilDone(account));
}

void TfrmMain::AccountRemoveClick(QAction* Sender) {
  auto* item = qobject_cast<QMenu*>(Sender->parent());
  if (!item) return;
  const std::string name = AccountName(item);
  StopPolling(name);
  miAccount->removeAction(item->menuAction());
  item->deleteLater();
  Lead().Client->RemoveAccount(name);
}

void TfrmMain::miAddAccountClick() {
  if (FServerAddress) {
    FServerAddress->raise();
    FServerAddress->activateWindow();
    return;
  }
  // First the server; the interface goes on meanwhile. The sign-in runs on a thread of its own
  // (or the lead's, when no account is polled yet), the other accounts polled meanwhile.
  FServerAddress = TfrmServerAddress::Ask(OwnServiceAddress(), [this](const QString& AAddress) {
    TPolledAccount& account = Lead().Name.empty() ? Lead() : AddPolled();
    account.Client->AddAccount(AAddress.toStdString(),
                               [this, &account, done = BusyUntilDone(account)] {
                                 done();
                                 // Abandoned: the thread goes, unless it is the lead.
                                 if (account.Name.empty() && &account != &Lead())
                                   RetirePolled(account);
                               });
  });
}

void TfrmMain::SetPostWindow(TfrmPostTweet* AWindow) {
  frmPostTweet = AWindow;
  if (frmPostTweet) frmPostTweet->SetTextLimit(Lead().TextLimit);
  OfferPostAccounts();
}

void TfrmMain::OfferPostAccounts() {
  if (!frmPostTweet) return;
  // Each polled account with its server's limit; the window chooses among more than one.
  std::vector<TPostAccount> accounts;
  for (const std::string& name : PolledAccounts()) {
    const TPolledAccount* polled = Polled(name);
    accounts.push_back({name, AccountCaption(polled->Account), polled->TextLimit});
  }
  frmPostTweet->SetAccounts(accounts);
}

TPostAction TfrmMain::PostTweetAction() { return shell::PostTweetAction(ClientOf()); }

TfrmSettings& TfrmMain::SettingsDialog() {
  if (!frmSettings) {
    frmSettings = std::make_unique<TfrmSettings>(FOptions.Settings);
    if (frmTweet) frmTweet->SetColor(frmSettings->PopupColor());
    connect(frmSettings.get(), &TfrmSettings::PopupColorChanged, this, [this](quint32 AColor) {
      if (frmTweet) frmTweet->SetColor(AColor);
    });
    FTweetsAs = frmSettings->TweetsAs();
    connect(frmSettings.get(), &TfrmSettings::TweetsAsChanged, this,
            [this] { FTweetsAs = frmSettings->TweetsAs(); });
    connect(frmSettings.get(), &TfrmSettings::FiltersChanged, this, [this] { HandFilters(); });
  }
  return *frmSettings;
}

void TfrmMain::HandFilters() {
  TTweetFilters filters;
  filters.Settings = frmSettings ? frmSettings->Filters() : FStartSettings.Filters;
  // A tweet to any polled account mentions "you".
  for (const std::string& name : PolledAccounts()) {
    const TAccount account = TAccount::FromText(name);
    filters.Accounts.push_back({account.ScreenName, account.Host});
  }
  for (const auto& polled : FPolled) polled->Client->SetFilters(filters);
}

void TfrmMain::miSettingsClick() {
  TfrmSettings& dialog = SettingsDialog();
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
}

void TfrmMain::miAboutClick() {
  TAboutDetails details;
  details.Copyright = QString::fromStdString(FDeployment.Copyright);
  details.WebURL = QString::fromStdString(FDeployment.WebURL);
  details.SupportMail = QString::fromStdString(FDeployment.SupportMail);
  // Owned by the application: it frees itself when it closes.
  auto* about = new TfrmAbout(details);
  about->show();
  about->raise();
  about->activateWindow();
}

void TfrmMain::miQuitClick() {
  // Prompt even while requests hang: every one is cancelled, then the client threads joined.
  StopClients();
  QuitProgram();
}

void TfrmMain::OpenAddress(const std::string& AAddress) {
  const QUrl url(QString::fromStdString(AAddress), QUrl::StrictMode);
  if (url.isValid() && !url.scheme().isEmpty()) QDesktopServices::openUrl(url);
}

void TfrmMain::miPageonFacebookClick() { OpenAddress(FDeployment.FacebookURL); }

void TfrmMain::miFollowUsClick() { OpenAddress(FDeployment.AccountURL); }

void TfrmMain::miHelpClick() { OpenAddress(FDeployment.HelpURL); }

void TfrmMain::miVisitTweeterClick() { OpenAddress(FDeployment.SiteURL); }

void TfrmMain::StartNotifications() {
  FNotifications = std::make_unique<TDesktopNotifications>();
  // The notification's buttons act as a card's do, on the client thread.
  const TCardServices& services = frmTweet->Services();
  const auto report = [](bool AOk, const std::string& AError) {
    if (!AOk) ShowErrorMessageLater(AError);
  };
  FNotifications->Actions.Favorite = [&services, report](const TTweetCardData& ATweet) {
    if (services.AddFavorite) services.AddFavorite(ATweet.Account, ATweet.ID, report);
  };
  FNotifications->Actions.Retweet = [&services, report](const TTweetCardData& ATweet) {
    if (services.ReTweet) services.ReTweet(ATweet.Account, ATweet.ID, report);
  };
  FNotifications->Actions.Reply = [this](const TTweetCardData& ATweet) { ReplyTo(ATweet); };
  FNotifications->Actions.Open = [&services, this](const TTweetCardData& ATweet) {
    OpenAddress(services.SiteBaseOf(ATweet.Account) + ATweet.ScreenName);
  };
  FNotifications->Probe([](bool) {});
}

bool TfrmMain::ShowsNotifications() const {
  if (!FNotifications || !FNotifications->Answered()) return false;
  switch (FTweetsAs) {
    case TTweetsAs::Cards:
      return false;
    case TTweetsAs::Notifications:
      return true;
    case TTweetsAs::Automatic:
      break;
  }
  // Cards need a place beside the tray, which a Wayland compositor does not let a program choose.
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void TfrmMain::ReplyTo(const TTweetCardData& ATweet) {
  const TCardServices& services = frmTweet->Services();
  const std::int64_t id = ATweet.ID;
  // The reply goes out as the account the tweet came to.
  frmReply = std::make_unique<TfrmPostTweet>(
      [&services, id, account = ATweet.Account](const std::string&, const std::string& AMsg,
                                                TActionDone ADone) {
        if (services.Reply) services.Reply(account, AMsg, id, std::move(ADone));
      });
  frmReply->setObjectName(QStringLiteral("frmReply"));
  frmReply->setWindowTitle(QTr("Reply to %1").arg(QString::fromStdString(ATweet.Name)));
  frmReply->SetTextLimit(services.TextLimitOf(ATweet.Account));
  frmReply->PlaceAndOpen();
  frmReply->rePostTweet->setPlainText(
      QStringLiteral("@") + QString::fromStdString(ATweet.ScreenName) + QStringLiteral(" "));
  frmReply->rePostTweet->moveCursor(QTextCursor::End);
  frmReply->rePostTweetKeyPress();
}

void TfrmMain::ShowYourself() {
  miLastTweetClick();
  if (!FOptions.WithoutTray) return;
  if (!frmCommands) {
    frmCommands = std::make_unique<TfrmCommands>(*pmTray, [this] { TrayIconClick(); });
  }
  frmCommands->Open();
}

}  // namespace quillory::shell
