// Threads of the tray program, and what each owns:
// - The interface thread (this form) owns every widget, the tray icon and its menu, the poll and
//   fade timers, the popup with its cards, the post, settings and about windows. It never waits on
//   the network, the token store or the keyring: it sends requests to the client thread and
//   receives copies (card data with the local path of the author's picture, the tray hint, the
//   SinceID reached), outcomes and errors.
// - The client thread (shell/client/client_thread) owns the client component TTwitter with its
//   timelines and user cache, the token store and the picture downloads. Requests run there one
//   at a time in the order sent; the client's events run there too and report to this thread,
//   in order. A sign-in that needs the sign-in page starts the sign-in helper program from
//   there and waits for it; Quit ends the helper.
// - Nothing on the client thread points at a widget, so a card or window may go while its
//   request runs. Quit cancels the transfer in flight and any waiting sign-in, then joins the
//   client thread; a request under way ends (failing fast) and the token store's writes stay
//   whole.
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
      tmrCheckFeed(new QTimer(this)),
      tmrResume(new QTimer(this)),
      tmrRetry(new QTimer(this)),
      FOptions(std::move(AOptions)),
      FSystem(new TSystemWatch(this)),
      FBack(FOptions.Back, FOptions.Clock) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QCoreApplication::applicationName());

  auto registry = FOptions.RegistryFile.empty()
                      ? std::make_unique<quillory::TTwitterTokenRegistry>()
                      : std::make_unique<quillory::TTwitterTokenRegistry>(FOptions.RegistryFile,
                                                                          FOptions.Protection);
  registry->SetRootKey(quillory::hkCurrentUser);
  registry->SetPath(kAccountsPath);
  if (!FOptions.Presenter) FOptions.Presenter = MakeSignInPresenter();
  TClientEvents events;
  events.SignedIn = [this](const TSignedIn& ASignedIn) { TwitterUsernameChange(ASignedIn); };
  events.Tweet = [this](const TTweetCardData& ATweet, std::int64_t ASinceID, TFailure AHow) {
    TwitterAsyncTimeline(ATweet, ASinceID, AHow);
  };
  events.PollSucceeded = [this] {
    FSignInFirst = false;
    FBack.Succeeded();
    tmrRetry->stop();
    if (FAway) {
      FImageBeforeAway = tiTrayNormal;
      return;
    }
    if (FTrayImage == tiTrayError) qCInfo(lcTray) << "polling works again";
    SetTrayImage(tiTrayNormal);
  };
  events.Digest = [this](const TDigest& ADigest) { ShowDigest(ADigest); };
  events.Allowance = [this](const TAllowance& AAllowance) { AllowanceReported(AAllowance); };
  events.Failed = [this](const std::string& AMessage, TFailure AHow) {
    ClientFailed(AMessage, AHow);
  };
  FClient = std::make_unique<TClientThread>(std::move(registry), *FOptions.Presenter, ImagesDir(),
                                            std::move(events));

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

  tmrCheckFeed->setObjectName(QStringLiteral("tmrCheckFeed"));
  tmrCheckFeed->setInterval(TfrmSettings::kDesignInterval);
  connect(tmrCheckFeed, &QTimer::timeout, this, [this] { tmrCheckFeedTimer(); });
  tmrResume->setObjectName(QStringLiteral("tmrResume"));
  tmrResume->setSingleShot(true);
  connect(tmrResume, &QTimer::timeout, this, [this] {
    qCInfo(lcTray) << "polling resumed: the service's allowance is renewed";
    FPausedUntil = 0;
    if (FTrayHint == FPauseHint) SetTrayHint(FHintBeforePause);
    if (!FSuspended && !FAway) tmrCheckFeed->start();
    tmrCheckFeedTimer();
  });
  tmrRetry->setObjectName(QStringLiteral("tmrRetry"));
  tmrRetry->setSingleShot(true);
  connect(tmrRetry, &QTimer::timeout, this, [this] {
    // The retry waits for a request under way.
    if (Busy()) {
      tmrRetry->start(FOptions.Back.FirstRetry);
      return;
    }
    tmrCheckFeedTimer();
  });

  connect(FSystem, &TSystemWatch::OnlineChanged, this, [this] { UpdateAway(); });
  connect(FSystem, &TSystemWatch::Sleeping, this, [this] { Sleeping(); });
  connect(FSystem, &TSystemWatch::Woke, this, [this] { UpdateAway(); });
}

TfrmMain::~TfrmMain() {
  // Their buttons refer to the tray menu.
  frmCommands.reset();
  // The client thread reports into this form.
  FClient->Stop();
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
  activate->setEnabled(!AChecked);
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

void TfrmMain::SetTrayHint(const QString& AHint) {
  FTrayHint = AHint;
  // The hint carries the user's name and place as the service sends them.
  TrayIcon->setToolTip(PlainToolTip(AHint));
}

QString TfrmMain::TrayHint() const { return FTrayHint; }

void TfrmMain::MarkError(const std::string& AMessage) {
  FLastError = AMessage;
  // The reason under the hint: a broken proxy, a refused certificate and a server that is down
  // each read differently.
  QString hint = QTr("Error during connecting...");
  if (!AMessage.empty()) hint += QLatin1Char('\n') + QString::fromStdString(AMessage);
  SetTrayHint(hint);
  SetTrayImage(tiTrayError);
}

void TfrmMain::ClientFailed(const std::string& AMessage, TFailure AHow) {
  switch (AHow) {
    case TFailure::Mark:
      // Offline, asleep or just back, a failure is the network's absence, not an error.
      if (FAway) {
        qCInfo(lcTray).noquote() << "offline or asleep, not shown:"
                                 << QString::fromStdString(AMessage);
        FLastError = AMessage;
        FSignInFirst = true;
        break;
      }
      if (const auto wait = FBack.RetryAfter()) {
        qCInfo(lcTray).noquote() << "just back, trying again in" << wait->count()
                                 << "ms:" << QString::fromStdString(AMessage);
        FLastError = AMessage;
        FSignInFirst = true;
        tmrRetry->start(*wait);
        break;
      }
      MarkError(AMessage);
      break;
    case TFailure::Report:
      ShowErrorMessage(AMessage);
      break;
  }
}

std::function<void()> TfrmMain::BusyUntilDone() {
  ++FBusy;
  return [this] { --FBusy; };
}

void TfrmMain::FormCreate() {
  FSuspended = false;

  // The accounts, in the registry's order; the one marked "Active" is signed in. The client
  // thread is idle yet, so asking it does not wait on anything else.
  const std::vector<TAccount> accounts = FClient->Accounts();
  for (auto it = accounts.rbegin(); it != accounts.rend(); ++it) {
    CreateAccountItem(*it, it->Active, tiRemoveAccount);
    if (it->Active) FUsername = it->Name;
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
    tmrCheckFeed->setInterval(FPollInterval);
    tmrCheckFeed->start();
    // The settings are written at quit, once no poll can run any more.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
      tmrCheckFeed->stop();
      FClient->Stop();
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
    WireCardActions(services, *FClient);
    services.SiteBase = FSiteBase = FDeployment.SiteURL;
    StartNotifications();
  } catch (const std::exception& e) {
    const std::string message = quillory::FailureMessage(e);
    qCWarning(lcTray).noquote() << "the start-up failed:" << QString::fromStdString(message);
    MarkError(message);
    FClient->SetUsername(FUsername);
    return;
  }
  // The sign-in runs on the client thread; its failure marks the tray from there.
  FClient->Start(FDeployment, FUsername, BusyUntilDone());
}

void TfrmMain::tmrCheckFeedTimer() {
  if (Busy() || FAway || FSuspended || Paused() || FUsername.empty()) return;
  // After a failed start-up, poll or refresh the client signs in again first.
  FClient->Poll(FTrayImage == tiTrayError || FSignInFirst, BusyUntilDone());
}

void TfrmMain::UpdateAway() {
  const bool away = FSystem->Asleep() || !FSystem->Online();
  if (away == FAway) return;
  FAway = away;
  qCInfo(lcTray) << (FAway ? "offline or asleep: no polls" : "back: polling at once");
  if (FAway) {
    tmrRetry->stop();
    // No poll runs while away: the poll clock rests until the network or the machine is back.
    tmrCheckFeed->stop();
    FImageBeforeAway = FTrayImage;
    FHintBeforeAway = FTrayHint;
    FAwayHint = QTr("Offline: new tweets are fetched once the network is back");
    SetTrayImage(tiTraySuspended);
    SetTrayHint(FAwayHint);
    return;
  }
  SetTrayImage(FImageBeforeAway);
  if (FTrayHint == FAwayHint) SetTrayHint(FHintBeforeAway);
  // The timers' clock stood still during sleep: a whole interval from now, and a pause for the
  // service's allowance ends by the computer's clock.
  if (!FSuspended && !Paused()) tmrCheckFeed->start();
  if (Paused()) {
    const std::int64_t left = FPausedUntil - QDateTime::currentSecsSinceEpoch();
    tmrResume->start(std::chrono::seconds(std::max<std::int64_t>(left, 0)));
  }
  FBack.Start();
  tmrCheckFeedTimer();
}

void TfrmMain::Sleeping() {
  UpdateAway();
  // The poll in flight fails fast (not shown, the program being away); then the machine may
  // sleep.
  QPointer<TSystemWatch> system(FSystem);
  FClient->Halt([system] {
    if (system) system->ReadyToSleep();
  });
}

void TfrmMain::ShowDigest(const TDigest& ADigest) {
  FDigestIDs = ADigest.IDs;
  FDigestText =
      QTrN("%1 new tweet while you were away", "%1 new tweets while you were away", ADigest.Count)
          .arg(ADigest.Count);
  if (ADigest.Gap)
    FDigestText += QStringLiteral("\n") + QTr("More tweets came than could be fetched");
  if (ShowsNotifications()) {
    FNotifications->ShowDigest(FDigestText, [this] { ShowDigestTweets(); });
    return;
  }
  // One message beside the tray; clicking it shows the tweets.
  TrayIcon->showMessage(QApplication::applicationDisplayName(), FDigestText, ilTray[tiTrayNormal]);
}

void TfrmMain::ShowDigestTweets() {
  if (FDigestIDs.empty()) return;
  if (frmTweet) frmTweet->WantKeyboard();
  FClient->ShowTweets(FDigestIDs);
}

void TfrmMain::AllowanceReported(const TAllowance& AAllowance) {
  const std::int64_t now = QDateTime::currentSecsSinceEpoch();
  const TPollPace pace = PaceFor(FPollInterval, AAllowance, now);
  if (!pace.Paused) {
    if (tmrCheckFeed->intervalAsDuration() != pace.Interval)
      tmrCheckFeed->setInterval(pace.Interval);
    return;
  }
  if (!Paused()) {
    FHintBeforePause = FTrayHint;
    qCInfo(lcTray).noquote() << "polling paused by the service's limit until"
                             << QDateTime::fromSecsSinceEpoch(pace.ResumeAt).toString(Qt::ISODate);
  }
  FPausedUntil = pace.ResumeAt;
  // Until the reset the poll clock rests; tmrResume starts it again.
  tmrCheckFeed->stop();
  const QTime until = QDateTime::fromSecsSinceEpoch(pace.ResumeAt).time();
  FPauseHint = QTr("Paused by the service's limit until %1")
                   .arg(QLocale().toString(until, QLocale::ShortFormat));
  SetTrayHint(FPauseHint);
  tmrResume->start(std::chrono::seconds(pace.ResumeAt - now));
}

void TfrmMain::TwitterAsyncTimeline(const TTweetCardData& ATweet, std::int64_t ASinceID,
                                    TFailure AOnFailure) {
  FSinceID = ASinceID;
  if (!frmTweet) return;
  try {
    if (ShowsNotifications()) {
      FNotifications->Show(ATweet);
      return;
    }
    frmTweet->ShowTweet(ATweet);
  } catch (const std::exception& e) {
    qCWarning(lcTray) << "a tweet could not be shown:" << e.what();
    ClientFailed(e.what(), AOnFailure);
  }
}

void TfrmMain::ShowLastTweets(std::uint8_t Count) {
  if (frmTweet) frmTweet->WantKeyboard();
  FClient->ShowLastTweets(Count);
}

void TfrmMain::TwitterUsernameChange(const TSignedIn& ASignedIn) {
  const std::string& account = ASignedIn.Account.Name;
  FUsername = account;
  SetTrayHint(ASignedIn.Hint);
  FSinceID = 0;
  // What the account's server takes and where its authors' pages are.
  FTextLimit = ASignedIn.TextLimit;
  if (frmPostTweet) frmPostTweet->SetTextLimit(FTextLimit);
  if (!ASignedIn.SiteBase.empty()) FSiteBase = ASignedIn.SiteBase;
  if (frmTweet) {
    frmTweet->Services().SiteBase = FSiteBase;
    frmTweet->Services().TextLimit = FTextLimit;
  }
  bool listed = false;
  for (QMenu* item : AccountItems()) {
    if (AccountName(item) == account) {
      listed = true;
      break;
    }
    item->menuAction()->setChecked(false);
    ActivateItem(item)->setEnabled(true);
  }
  if (!listed) {
    // A newly added account: it becomes the active one.
    FClient->RewriteActive(account);
    CreateAccountItem(ASignedIn.Account, true, std::nullopt);
  }
}

void TfrmMain::TrayIconClick() {
  if (frmPostTweet) frmPostTweet->PlaceAndOpen();
}

void TfrmMain::miSuspendClick() {
  FSuspended = !FSuspended;
  qCInfo(lcTray) << (FSuspended ? "polling suspended by the user" : "polling active again");
  // No poll runs while suspended: the poll clock rests rather than ticking for nothing.
  if (FSuspended) {
    tmrCheckFeed->stop();
  } else if (!Paused() && !FAway) {
    tmrCheckFeed->start();
  }
  SetItemImage(miSuspend, FSuspended ? tiSuspendedItem : tiActiveItem);
  miSuspend->setText(FSuspended ? QTr("Suspended") : QTr("Active"));
}

void TfrmMain::miLastTweetClick() { ShowLastTweets(1); }

void TfrmMain::mi3LastTweetsClick() { ShowLastTweets(3); }

void TfrmMain::mi5LastTweetsClick() { ShowLastTweets(5); }

void TfrmMain::AccountActivateClick(QAction* Sender) {
  if (Busy()) return;
  auto* account = qobject_cast<QMenu*>(Sender->parent());
  if (!account) return;
  for (QMenu* item : AccountItems()) {
    const bool chosen = item == account;
    item->menuAction()->setChecked(chosen);
    ActivateItem(item)->setEnabled(!chosen);
  }
  FUsername = AccountName(account);
  // Sign-in, fetch and the registry's "Active" values; a failure is shown in a message box.
  FClient->Activate(FUsername, BusyUntilDone());
}

void TfrmMain::AccountRemoveClick(QAction* Sender) {
  auto* account = qobject_cast<QMenu*>(Sender->parent());
  if (!account) return;
  const std::string name = AccountName(account);
  miAccount->removeAction(account->menuAction());
  account->deleteLater();
  FClient->RemoveAccount(name);
}

void TfrmMain::miAddAccountClick() {
  if (FServerAddress) {
    FServerAddress->raise();
    FServerAddress->activateWindow();
    return;
  }
  // First the server; the interface goes on meanwhile. The sign-in waits on the client thread
  // behind a request still under way.
  FServerAddress = TfrmServerAddress::Ask(OwnServiceAddress(), [this](const QString& AAddress) {
    // Until a new account signs in, the poll does nothing.
    FUsername.clear();
    FClient->AddAccount(AAddress.toStdString(), BusyUntilDone());
  });
}

void TfrmMain::SetPostWindow(TfrmPostTweet* AWindow) {
  frmPostTweet = AWindow;
  if (frmPostTweet) frmPostTweet->SetTextLimit(FTextLimit);
}

TPostAction TfrmMain::PostTweetAction() { return shell::PostTweetAction(*FClient); }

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
  }
  return *frmSettings;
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
  // Prompt even while a request hangs: it is cancelled and the client thread joined.
  FClient->Stop();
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
    if (services.AddFavorite) services.AddFavorite(ATweet.ID, report);
  };
  FNotifications->Actions.Retweet = [&services, report](const TTweetCardData& ATweet) {
    if (services.ReTweet) services.ReTweet(ATweet.ID, report);
  };
  FNotifications->Actions.Reply = [this](const TTweetCardData& ATweet) { ReplyTo(ATweet); };
  FNotifications->Actions.Open = [this](const TTweetCardData& ATweet) {
    OpenAddress(FSiteBase + ATweet.ScreenName);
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
  frmReply = std::make_unique<TfrmPostTweet>(
      [&services, id](const std::string& /*AAccount*/, const std::string& AMsg, TActionDone ADone) {
        if (services.Reply) services.Reply(AMsg, id, std::move(ADone));
      });
  frmReply->setObjectName(QStringLiteral("frmReply"));
  frmReply->setWindowTitle(QTr("Reply to %1").arg(QString::fromStdString(ATweet.Name)));
  frmReply->SetTextLimit(FTextLimit);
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
