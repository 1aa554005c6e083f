// On a real X server with a system tray host: the program runs against the sandbox, and the
// tray menu, the popup with three cards and the post window are saved as screenshots.
#include <gtest/gtest.h>

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "link_edit.h"
#include "sandbox_client.h"
#include "support/sandbox_program.h"
#include "support/sandbox_signin.h"
#include "support/shell_test_support.h"
#include "uMain.h"
#include "uPostTweet.h"
#include "uTweet.h"

using namespace quillory::shell;
using quillory::test::findPart;
using quillory::test::findWindow;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::XvfbEnvironment);

bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

QString Save(const QRect& area, const char* name) {
  QDir().mkpath(QStringLiteral(QUILLORY_SCREENSHOT_DIR));
  const QString path = QStringLiteral(QUILLORY_SCREENSHOT_DIR "/") + QString::fromLatin1(name);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect bounded = area.intersected(screen->geometry());
  screen->grabWindow(0, bounded.x(), bounded.y(), bounded.width(), bounded.height()).save(path);
  std::printf("screenshot: %s\n", qPrintable(path));
  return path;
}

TEST(Screens, TrayMenuPopupAndPostWindow) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    GTEST_SKIP() << "needs the X server of the xvfb fixture";
  }
  ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
      << "no system tray host on the X server " << qgetenv("DISPLAY").constData();
  quillory::test::ProgramDir dir;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const auto info = quillory::test::loadSandbox();
  quillory::test::SandboxAdmin admin(info);
  admin.reset();
  admin.makeTweets(2, info.user);

  QTemporaryDir tmp;
  TMainOptions options = quillory::test::sandboxProgramOptions(info, tmp.path().toStdString());
  options.Presenter =
      std::make_unique<quillory::test::SandboxSignIn>(info, info.user, info.password);
  TfrmMain frmMain(std::move(options));
  frmMain.FormCreate();
  ASSERT_TRUE(WaitFor([&] { return frmMain.Pending() == 0; }, 60000));
  ASSERT_EQ(frmMain.TrayImage(), 0) << frmMain.LastError();
  TfrmPostTweet frmPostTweet(frmMain.PostTweetAction());
  frmMain.SetPostWindow(&frmPostTweet);

  // The colour of the settings dialog's "Default" button.
  frmMain.SettingsDialog().btnDefaultColorClick();
  // A fresh display with three new tweets.
  TfrmTweet& popup = *findWindow<TfrmTweet>("frmTweet");
  popup.hide();
  ASSERT_EQ(admin.makeTweets(3, info.user), 3);
  frmMain.tmrCheckFeedTimer();
  ASSERT_TRUE(WaitFor([&] { return frmMain.Pending() == 0; }, 60000));
  ASSERT_EQ(popup.CardCount(), 3u);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  ASSERT_TRUE(WaitFor([&] { return popup.FormStatus() == fsVisible; }));
  QTest::qWait(200);
  Save(popup.frameGeometry().adjusted(-20, -20, 20, 44), "popup_three_cards.png");

  // The tray menu, opened where the tray icon sits, with the accounts submenu.
  popup.hide();
  const QRect icon = findPart<QSystemTrayIcon>(frmMain, "TrayIcon")->geometry();
  ASSERT_FALSE(icon.isEmpty());
  QMenu* pmTray = findPart<QMenu>(frmMain, "pmTray");
  QMenu* miAccount = findPart<QMenu>(frmMain, "miAccount");
  // Above and left of the icon, as a desktop opens a tray menu, so the icon stays in view.
  const QSize menuSize = pmTray->sizeHint();
  pmTray->popup(icon.topLeft() - QPoint(menuSize.width(), menuSize.height()));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(pmTray));
  pmTray->setActiveAction(miAccount->menuAction());
  miAccount->popup(pmTray->actionGeometry(miAccount->menuAction()).topRight() + pmTray->pos());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(miAccount));
  QTest::qWait(200);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  Save(QRect(screen.right() - 420, screen.bottom() - 300, 421, 301), "tray_menu.png");
  miAccount->hide();
  pmTray->hide();

  // The post window, opened by a click on the tray icon.
  frmMain.TrayIconClick();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frmPostTweet));
  QTest::keyClicks(frmPostTweet.rePostTweet, "Trying Quillory, see www.example.org");
  QTest::qWait(200);
  Save(frmPostTweet.frameGeometry().adjusted(-10, -10, 10, 40), "post_window.png");
}

}  // namespace
