// The tray program on the desktops people use, each test in a session of its own: a private
// session bus with stand-ins for a StatusNotifierItem host and a notification server, and a
// headless Wayland compositor (weston) that Qt's "wayland" platform draws on.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_ProcessLogin.h"
#include "error_display.h"
#include "link_edit.h"
#include "notifications.h"
#include "sandbox_client.h"
#include "support/desktop_session.h"
#include "support/sandbox_program.h"
#include "support/sandbox_signin.h"
#include "support/shell_test_support.h"
#include "transport_support.h"
#include "tray_commands.h"
#include "tray_host.h"
#include "uMain.h"
#include "uPostTweet.h"
#include "uTweet.h"

namespace {

using namespace quillory::shell;
using quillory::test::findWindow;
using quillory::test::StandIn;

// A Wayland session on a bus of its own, set up before Qt starts.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new quillory::test::SessionEnvironment(quillory::test::DesktopSession::TDisplay::Wayland));

// A call on the session bus, waited for while events go on (the answer may come from this
// very program).
QDBusMessage Ask(const QString& AService, const QString& APath, const QString& AInterface,
                 const QString& AMethod, const QVariantList& AArgs = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(AService, APath, AInterface, AMethod);
  call.setArguments(AArgs);
  QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
  (void)QTest::qWaitFor([&] { return pending.isFinished(); }, 20000);
  return pending.reply();
}

struct TMenuItem {
  int Id = 0;
  QString Label;
};

// A com.canonical.dbusmenu layout, (ia{sv}av), flattened in menu order.
void ReadLayout(const QDBusArgument& ANode, QList<TMenuItem>& AItems) {
  int id = 0;
  QVariantMap properties;
  ANode.beginStructure();
  ANode >> id >> properties;
  AItems.append({id, properties.value(QStringLiteral("label")).toString()});
  ANode.beginArray();
  while (!ANode.atEnd()) {
    QDBusVariant child;
    ANode >> child;
    ReadLayout(child.variant().value<QDBusArgument>(), AItems);
  }
  ANode.endArray();
  ANode.endStructure();
}

// The sandbox account signed in, in a program directory of the test's own.
struct SignedInProgram {
  quillory::test::ProgramDir dir;
  quillory::test::SandboxInfo info = quillory::test::loadSandbox();
  quillory::test::SandboxAdmin admin{info};
  QTemporaryDir tmp;
  std::unique_ptr<TfrmMain> main;
  std::unique_ptr<TfrmPostTweet> post;

  SignedInProgram() {
    admin.reset();
    TMainOptions options = quillory::test::sandboxProgramOptions(info, tmp.path().toStdString());
    options.Presenter =
        std::make_unique<quillory::test::SandboxSignIn>(info, info.user, info.password);
    main = std::make_unique<TfrmMain>(std::move(options));
    main->FormCreate();
    post = std::make_unique<TfrmPostTweet>(main->PostTweetAction());
    main->SetPostWindow(post.get());
  }
  bool Idle() {
    return QTest::qWaitFor([&] { return main->Pending() == 0; }, 60000);
  }
  std::int64_t Favorites() {
    std::int64_t count = -1;
    main->Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
      count = ATwitter.GetUserInfo(info.user, false)->Favorites();
    });
    return count;
  }
};

// Started at login before the panel: the tray host appears seconds after the program, which
// still gets its icon; the host reads the whole menu, a click on the icon opens the post window
// and "Quit" chosen in the host's menu ends the program.
TEST(Desktops, ATrayHostThatAppearsLateGetsTheItemWithItsWholeMenu) {
  std::unique_ptr<StandIn> watcher;
  const auto started = std::chrono::steady_clock::now();
  QTimer::singleShot(2000, [&] { watcher = std::make_unique<StandIn>(QStringList{"watcher"}); });
  ASSERT_TRUE(WaitForTrayHost(30000));
  ASSERT_TRUE(watcher);
  std::printf("tray host found %lld ms after the program started waiting\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()));

  SignedInProgram program;
  ASSERT_TRUE(program.Idle());
  ASSERT_EQ(program.main->TrayImage(), 0) << program.main->LastError();
  const auto line = watcher->Await([](const QByteArray& l) { return l.startsWith("item "); });
  ASSERT_TRUE(line.has_value()) << "the item did not register";
  const QList<QByteArray> words = line->split(' ');
  const QString service = QString::fromUtf8(words.value(1));
  const QString item = QString::fromUtf8(words.value(2));

  const QDBusMessage menuPath =
      Ask(service, item, "org.freedesktop.DBus.Properties", "Get",
          {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
  ASSERT_EQ(menuPath.type(), QDBusMessage::ReplyMessage) << menuPath.errorMessage().toStdString();
  const QString menu =
      menuPath.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
  const QDBusMessage layout = Ask(service, menu, "com.canonical.dbusmenu", "GetLayout",
                                  {0, -1, QStringList{QStringLiteral("label")}});
  ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
  QList<TMenuItem> items;
  ReadLayout(layout.arguments().value(1).value<QDBusArgument>(), items);
  const auto find = [&](const QString& ALabel) {
    for (const TMenuItem& i : items)
      if (QString(i.Label).remove('_') == ALabel) return i.Id;
    return -1;
  };
  for (const QString& label :
       QStringList{"Active", "Show", "Last Tweet", "3 Last Tweets", "5 Last Tweets", "Accounts",
                   QString::fromStdString(program.info.user), "Activate", "Remove",
                   "Add an Account", "Settings", "Visit", "Page on Facebook",
                   "Follow Us on Twitter", "Online Help", "Twitter", "About", "Quit"}) {
    EXPECT_GE(find(label), 0) << "missing in the host's menu: " << label.toStdString();
  }

  // The suspend item, chosen in the host's menu, shows its new state there.
  QDBusMessage suspend =
      QDBusMessage::createMethodCall(service, menu, "com.canonical.dbusmenu", "Event");
  suspend.setArguments(
      {find("Active"), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
  QDBusConnection::sessionBus().asyncCall(suspend);
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.main->Suspended(); }));
  const QDBusMessage after = Ask(service, menu, "com.canonical.dbusmenu", "GetLayout",
                                 {0, -1, QStringList{QStringLiteral("label")}});
  items.clear();
  ReadLayout(after.arguments().value(1).value<QDBusArgument>(), items);
  EXPECT_GE(find("Suspended"), 0);
  EXPECT_LT(find("Active"), 0);

  // A left click on the icon.
  Ask(service, item, "org.kde.StatusNotifierItem", "Activate", {0, 0});
  EXPECT_TRUE(QTest::qWaitForWindowExposed(program.post.get()));

  QDBusMessage quit =
      QDBusMessage::createMethodCall(service, menu, "com.canonical.dbusmenu", "Event");
  quit.setArguments(
      {find("Quit"), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
  QDBusConnection::sessionBus().asyncCall(quit);
  EXPECT_EQ(quillory::test::runMainLoop(20000), 0);
}

// The notification for a tweet whose text holds markup and quotes, with the author's picture
// and the actions; the favourite action favourites the tweet on the service. "Show" brings the
// last tweet back the same way, and many new tweets at once give a few and one summary.
TEST(Desktops, NewTweetsReachTheUserAsNotificationsThatAct) {
  StandIn server({"notifications"});
  SignedInProgram program;
  ASSERT_TRUE(program.Idle());
  ASSERT_EQ(program.main->TrayImage(), 0) << program.main->LastError();
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.main->ShowsNotifications(); }, 10000))
      << "automatic is notifications under Wayland";
  const std::string text = "<b>bold</b> & \"quoted\" 'too' <a href=\"x\">link</a>";
  ASSERT_EQ(program.admin.makeTweetBy(program.info.user, "yuki_tanaka", text), 1);
  program.main->tmrCheckFeedTimer();
  ASSERT_TRUE(program.Idle());
  ASSERT_TRUE(server.Await([&](const QByteArray& l) { return l.contains("bold"); }).has_value());
  const QJsonObject shown = server.Notifications().last();
  EXPECT_EQ(shown["body"].toString(), QString::fromStdString(text).toHtmlEscaped());
  EXPECT_FALSE(shown["summary"].toString().isEmpty());
  EXPECT_FALSE(shown["summary"].toString().contains('<'));
  const QJsonObject picture = shown["hints"].toObject()["image-data"].toObject();
  EXPECT_EQ(picture["width"].toInt(), 48);
  EXPECT_EQ(picture["channels"].toInt(), 4);
  EXPECT_EQ(picture["bytes"].toInt(), picture["rowstride"].toInt() * picture["height"].toInt());
  const QJsonArray actions = shown["actions"].toArray();
  for (const char* key : {"favorite", "retweet", "reply", "open"}) {
    EXPECT_TRUE(actions.contains(QString::fromLatin1(key))) << key;
  }

  // Reply: a reply window, set up for this tweet.
  server.Send("invoke " + QByteArray::number(shown["id"].toInt()) + " reply");
  TfrmPostTweet* frmReply = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (frmReply = findWindow<TfrmPostTweet>("frmReply")) != nullptr; }));
  EXPECT_TRUE(QTest::qWaitForWindowExposed(frmReply));
  EXPECT_EQ(frmReply->rePostTweet->toPlainText(), "@yuki_tanaka ");
  frmReply->close();

  const std::int64_t before = program.Favorites();
  server.Send("invoke " + QByteArray::number(shown["id"].toInt()) + " favorite");
  // Another program's notification id is not this program's business.
  server.Send("invoke 9999 favorite");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return program.main->Pending() == 0 && program.Favorites() == before + 1; },
      20000));

  // "Show" > "Last Tweet".
  const qsizetype count = server.Notifications().size();
  program.main->miLastTweetClick();
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.Notifications().size() == count + 1; }));
  EXPECT_EQ(server.Notifications().last()["body"], shown["body"]);

  // A burst.
  const qsizetype beforeBurst = server.Notifications().size();
  // None mentions the account: a mention would be shown on its own, outside the digest.
  ASSERT_EQ(program.admin.makeTweetsSaying(25, program.info.user, "Back soon"), 25);
  program.main->tmrCheckFeedTimer();
  ASSERT_TRUE(program.Idle());
  const int expected = TDesktopNotifications::kBurst + 1;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return server.Notifications().size() == beforeBurst + expected; }, 10000));
  QStringList summaries;
  for (const QJsonObject& n : server.Notifications().mid(beforeBurst))
    summaries << n["body"].toString();
  // One poll fetches them all: the newest few and one digest of all of them.
  EXPECT_EQ(summaries.filter(QRegularExpression("^25 new tweets while you were away$")).size(), 1)
      << summaries.join('|').toStdString();
  // The digest's "Show" brings them all, as a burst: the newest few and the rest counted.
  QJsonObject digest;
  for (const QJsonObject& n : server.Notifications().mid(beforeBurst)) {
    if (n["body"].toString().endsWith(QStringLiteral("while you were away"))) digest = n;
  }
  ASSERT_TRUE(digest["actions"].toArray().contains(QStringLiteral("show")));
  const qsizetype beforeShow = server.Notifications().size();
  server.Send("invoke " + QByteArray::number(digest["id"].toInt()) + " show");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return server.Notifications().size() == beforeShow + expected; }, 20000));
  summaries.clear();
  for (const QJsonObject& n : server.Notifications().mid(beforeShow))
    summaries << n["body"].toString();
  EXPECT_EQ(summaries.filter(QRegularExpression("^22 more new tweets$")).size(), 1)
      << summaries.join('|').toStdString();

  // The program's windows open under Wayland.
  program.main->TrayIconClick();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(program.post.get()));
  program.main->miSettingsClick();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(findWindow<TfrmSettings>("frmSettings")));
  program.main->miQuitClick();
  EXPECT_EQ(quillory::test::runMainLoop(20000), 0);
}

// The body is the tweet's text, escaped only for a server that reads markup; without "actions"
// there are none.
TEST(Desktops, NotificationTextIsNeverMarkup) {
  const QString text = QStringLiteral("a <i>b</i> & \"c\"");
  const struct {
    const char* title;
    QStringList capabilities;
    QString body;
  } cases[] = {
      {"plain server", {"body"}, text},
      {"markup server", {"body", "body-markup"}, text.toHtmlEscaped()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    StandIn server(QStringList{"notifications"} + c.capabilities);
    TDesktopNotifications notifications;
    bool answered = false;
    notifications.Probe([&](bool AOk) { answered = AOk; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }));
    TTweetCardData tweet;
    tweet.ID = 7;
    tweet.Name = "<b>Anna</b>";
    tweet.Msg = text.toStdString();
    tweet.Picture = QString();  // the built-in avatar
    notifications.Show(tweet);
    notifications.Flush();
    ASSERT_TRUE(server.Await([](const QByteArray& l) { return l.startsWith('{'); }).has_value());
    const QJsonObject shown = server.Notifications().last();
    EXPECT_EQ(shown["summary"].toString(), QStringLiteral("<b>Anna</b>"));
    EXPECT_EQ(shown["body"].toString(), c.body);
    EXPECT_TRUE(shown["actions"].toArray().isEmpty());
    EXPECT_EQ(shown["hints"].toObject()["image-data"].toObject()["width"].toInt(), 48);
  }
}

// Notifications on the stand-in server, asked what it can do.
struct NotificationsOnStandIn {
  StandIn server{QStringList{"notifications"}};
  TDesktopNotifications notifications;

  NotificationsOnStandIn() {
    bool answered = false;
    notifications.Probe([&](bool AOk) { answered = AOk; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }));
  }
  // Flushes what was shown and waits for ACount more notifications; those.
  QList<QJsonObject> Flushed(qsizetype ACount) {
    const qsizetype before = server.Notifications().size();
    notifications.Flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.Notifications().size() >= before + ACount; }));
    return server.Notifications().mid(before);
  }
};

TTweetCardData TweetTo(std::int64_t AID, const QString& ATo, bool AMention) {
  TTweetCardData tweet;
  tweet.ID = AID;
  tweet.Name = "Anna";
  tweet.Msg = "tweet " + std::to_string(AID);
  tweet.To = ATo;
  tweet.Mention = AMention;
  return tweet;
}

// A notification names the account its tweet came to where that is told, as plain text, and is
// of normal urgency (the byte 1) for a mention, low (0) for everything else.
TEST(Desktops, ANotificationNamesItsAccountAndIsUrgentOnlyForAMention) {
  NotificationsOnStandIn on;
  const QString to = QStringLiteral("to @alice at social.example");
  const struct {
    const char* title;
    QString to;
    bool mention;
    QString summary;
    int urgency;
  } cases[] = {
      {"neither", {}, false, "Anna", 0},
      {"an account", to, false, "Anna (to @alice at social.example)", 0},
      {"a mention", {}, true, "Anna", 1},
      {"a mention to an account", to, true, "Anna (to @alice at social.example)", 1},
      {"markup in the account", "to @<b>a</b>", false, "Anna (to @<b>a</b>)", 0},
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    on.notifications.Show(TweetTo(++id, c.to, c.mention));
    const QList<QJsonObject> shown = on.Flushed(1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]["summary"].toString(), c.summary);
    EXPECT_EQ(shown[0]["body"].toString(), QStringLiteral("tweet ") + QString::number(id));
    EXPECT_EQ(shown[0]["hints"].toObject()["urgency"].toInt(-1), c.urgency);
    EXPECT_EQ(shown[0]["hint_types"].toObject()["urgency"].toString(), "uchar");
  }
  // A digest is never urgent.
  const qsizetype before = on.server.Notifications().size();
  on.notifications.ShowDigest(QStringLiteral("5 new tweets while you were away"), [] {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return on.server.Notifications().size() == before + 1; }));
  EXPECT_EQ(on.server.Notifications().last()["hints"].toObject()["urgency"].toInt(-1), 0);
}

// Many tweets at once give the newest few and a count of the rest; a mention is never counted
// away: each has its own notification, and the others take the places left.
TEST(Desktops, ABurstNeverFoldsAMentionIntoItsCount) {
  static_assert(TDesktopNotifications::kBurst == 3, "the cases count with three places");
  const struct {
    const char* arrival;  // oldest first; 'm' a mention, '.' another tweet
    const char* own;      // the same places: those with a notification of their own, by urgency
    int more;             // counted in "N more new tweets"; 0: no count
  } cases[] = {
      {"..", "..", 0},
      {".....", "  ...", 2},
      {"m.........", "m       ..", 7},
      {".........m", "       ..m", 7},
      {"m..m.", "m  m.", 2},
      {"mm..m", "mm  m", 2},
      {"mmmm..", "mmmm  ", 2},
      {"mmmmm", "mmmmm", 0},
  };
  NotificationsOnStandIn on;
  std::int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arrival);
    const std::string arrival = c.arrival;
    const std::int64_t first = id + 1;
    for (const char kind : arrival) on.notifications.Show(TweetTo(++id, {}, kind == 'm'));
    const std::string expected = c.own;
    const auto own =
        static_cast<qsizetype>(arrival.size()) - std::count(expected.begin(), expected.end(), ' ');
    const QList<QJsonObject> shown = on.Flushed(own + (c.more > 0 ? 1 : 0));
    // Each tweet's notification at its place in the arrival, marked by its urgency.
    std::string got(arrival.size(), ' ');
    std::int64_t previous = 0;
    int more = 0;
    for (const QJsonObject& n : shown) {
      const int urgency = n["hints"].toObject()["urgency"].toInt(-1);
      if (n["summary"].toString() == "Quillory") {
        EXPECT_EQ(n["body"].toString().section(' ', 1), "more new tweets");
        more = n["body"].toString().section(' ', 0, 0).toInt();
        EXPECT_EQ(urgency, 0);
        continue;
      }
      const std::int64_t number = n["body"].toString().section(' ', 1).toLongLong();
      ASSERT_GE(number, first);
      ASSERT_LT(number - first, static_cast<std::int64_t>(arrival.size()));
      got[static_cast<std::size_t>(number - first)] = urgency == 1 ? 'm' : urgency == 0 ? '.' : '?';
      EXPECT_GT(number, previous) << "the newest last";
      previous = number;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(more, c.more);
  }
}

// One program per user, on a desktop without a tray but with notifications: a second start hands
// over and ends, the first shows its last tweet; after the first was killed, a new start runs.
TEST(Desktops, OneProgramPerUserEvenAfterAKill) {
  StandIn server({"notifications"});
  const quillory::test::SandboxInfo info = quillory::test::loadSandbox();
  quillory::test::SandboxAdmin admin(info);
  admin.reset();
  QTemporaryDir tmp;
  // The program as installed: its deployment in the user's configuration, its account signed in
  // once already, no settings or deployment file beside it.
  const QString bin = tmp.path() + "/bin/larkspur";
  QDir().mkpath(tmp.path() + "/bin");
  ASSERT_TRUE(QFile::copy(QStringLiteral(LARKSPUR_PATH), bin));
  const std::filesystem::path config =
      std::filesystem::path(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString()) / "quillory";
  std::filesystem::create_directories(config);
  {
    TMainOptions options = quillory::test::sandboxProgramOptions(info, tmp.path().toStdString());
    std::filesystem::copy_file(options.DeploymentFile, config / "deployment.ini");
    options.RegistryFile.clear();
    options.Protection = {};
    options.Presenter =
        std::make_unique<quillory::test::SandboxSignIn>(info, info.user, info.password);
    TfrmMain signIn(std::move(options));
    signIn.FormCreate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return signIn.Pending() == 0; }, 60000));
    ASSERT_EQ(signIn.TrayImage(), 0) << signIn.LastError();
  }
  ASSERT_EQ(admin.makeTweets(2, info.user), 2);

  const auto start = [&](QProcess& AProgram) {
    AProgram.setProcessChannelMode(QProcess::ForwardedChannels);
    AProgram.start(bin, {QStringLiteral("--tray-wait=1")});
    return AProgram.waitForStarted();
  };
  const auto shownSoFar = [&] { return server.Notifications().size(); };

  QProcess first;
  ASSERT_TRUE(start(first));
  // Signed in, it shows the newest tweet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownSoFar() == 1; }, 60000));
  const QJsonObject newest = server.Notifications().last();

  QProcess second;
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(start(second));
  EXPECT_TRUE(second.waitForFinished(10000));
  std::printf("second start ended after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - began)
                                         .count()));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownSoFar() == 2; }, 20000));
  EXPECT_EQ(server.Notifications().last()["body"], newest["body"]);
  EXPECT_EQ(first.state(), QProcess::Running);

  first.kill();  // SIGKILL: no chance to tidy up
  ASSERT_TRUE(first.waitForFinished(10000));
  QProcess third;
  ASSERT_TRUE(start(third));
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownSoFar() == 3; }, 60000))
      << "the start after a kill did not run";
  EXPECT_EQ(third.state(), QProcess::Running);
  third.terminate();
  if (!third.waitForFinished(10000)) third.kill();
}

// Under Wayland a program cannot place its windows, and a frameless tool window needs a parent:
// every window of the program still opens (the cards too, when chosen), and the commands window
// of a desktop without a tray holds the tray menu's commands.
TEST(Desktops, EveryWindowOpensUnderWayland) {
  quillory::test::ProgramDir dir;
  QTemporaryDir tmp;
  TMainOptions options;
  options.DeploymentFile = tmp.path().toStdString() + "/none.ini";  // no service: no sign-in
  options.RegistryFile = tmp.path().toStdString() + "/registry.db";
  options.Protection.source = quillory::platform::KeySource::KeyFile;
  options.Protection.keyDirectory = tmp.path().toStdString() + "/keys";
  options.Settings.IniFile = tmp.path().toStdString() + "/larkspur.ini";
  options.Settings.AutostartEntry = tmp.path().toStdString() + "/autostart/larkspur.desktop";
  options.Settings.Executable = tmp.path().toStdString() + "/larkspur";
  options.WithoutTray = true;
  TfrmMain main(std::move(options));
  main.FormCreate();
  TfrmPostTweet post(main.PostTweetAction());
  main.SetPostWindow(&post);

  main.TrayIconClick();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&post));
  post.close();
  main.miSettingsClick();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(findWindow<TfrmSettings>("frmSettings")));
  main.miAboutClick();
  QWidget* about = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("frmAbout")) about = w;
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(about));
  // It frees itself once closed.
  about->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The modal ones: the colour picker and an error box, each answered once it is on screen.
  for (const auto& open : std::initializer_list<std::function<void()>>{
           [&] { findWindow<TfrmSettings>("frmSettings")->btnChooseClick(); },
           [] { ShowErrorMessage("Something failed"); }}) {
    bool exposed = false;
    QTimer::singleShot(0, [&] {
      exposed = QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }) &&
                QTest::qWaitForWindowExposed(QApplication::activeModalWidget());
      if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
    });
    open();
    EXPECT_TRUE(exposed);
  }

  // The cards, chosen in the settings.
  findWindow<TfrmSettings>("frmSettings")->SetTweetsAs(TTweetsAs::Cards);
  EXPECT_FALSE(main.ShowsNotifications());
  TTweetCardData tweet;
  tweet.ID = 1;
  tweet.Name = "Anna";
  tweet.Msg = "A new tweet";
  tweet.Picture = QString();
  main.TwitterAsyncTimeline(tweet, 1, TFailure::Report);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(findWindow<TfrmTweet>("frmTweet")));

  // A second start while there is no tray.
  main.ShowYourself();
  auto* frmCommands = findWindow<TfrmCommands>("frmCommands");
  ASSERT_TRUE(frmCommands);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(frmCommands));
  auto* quit = frmCommands->findChild<QPushButton*>("btnmiQuit");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->accessibleName(), "Quit");
  for (const char* name : {"btnNewTweet", "btnmiSuspend", "btnmiShowLast", "btnmiAccount",
                           "btnmiSettings", "btnmiVisit", "btnmiAbout"}) {
    EXPECT_NE(frmCommands->findChild<QPushButton*>(name), nullptr) << name;
  }
  QTest::mouseClick(quit, Qt::LeftButton);
  EXPECT_EQ(quillory::test::runMainLoop(20000), 0);
}

#ifdef QUILLORY_SIGNIN_DRIVER_EXE
// The sign-in window's helper under Wayland: its window opens, pre-filled, and the sign-in
// completes (the test plays the user inside it).
TEST(Desktops, TheSignInHelpersWindowWorksUnderWayland) {
  using namespace quillory::test;
  UseHeadlessBrowser();  // no GPU; keeps the Wayland platform
  quillory::TTwitterApplicationDetails details = SandboxApplication();
  quillory::TTwitterProxyDetails proxy;
  TTemporaryStore tokens;
  quillory::TTwitterHTTP http{details};
  UseSandbox(http);
  quillory::TTwitterProcessLogin helper(QUILLORY_SIGNIN_DRIVER_EXE);
  ::setenv("QUILLORY_SIGNIN_DRIVER", "allow", 1);
  http.SetLoginPresenter(&helper);
  std::string user = Sandbox().user;
  ASSERT_NO_THROW(http.Login(user, Sandbox().password, &tokens.Store(), false, proxy));
  EXPECT_FALSE(tokens.Stored(Sandbox().user).Token.empty());
}
#endif

}  // namespace
