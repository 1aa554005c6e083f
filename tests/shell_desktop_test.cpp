// The tray program's windows on a real X server (fixture "xvfb"), where activation and focus
// are the X server's: a failed post keeps the post window, the new-tweet popup leaves the
// keyboard where it is; and the program itself on a desktop without a system tray.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "link_edit.h"
#include "picture_button.h"
#include "support/shell_test_support.h"
#include "uPostTweet.h"
#include "uTweet.h"

using namespace quillory::shell;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::XvfbEnvironment);

bool OnX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// A bounded wait for something that must not happen; true if it did.
bool HappensWithin(const std::function<bool()>& ACondition, int AMs = 1000) {
  return QTest::qWaitFor(ACondition, AMs);
}

TEST(Desktop, AFailedPostKeepsTheWindowWithItsTextAndSaysWhy) {
  if (!OnX()) GTEST_SKIP() << "needs the X server of the xvfb fixture";
  quillory::test::ProgramDir dir;
  quillory::TTwitter twitter;  // no account, and nothing listens on the service's port
  twitter.SetApiHost("127.0.0.1:9");
  // The post runs here rather than on a client thread: the window's side is the same.
  TfrmPostTweet window(
      [&twitter](const std::string&, const std::string& AMsg, quillory::shell::TActionDone ADone) {
        try {
          twitter.PostTweet(AMsg, 0, 181, 181, "", false, false, true);
          ADone(true, {});
        } catch (const std::exception& e) {
          ADone(false, e.what());
        }
      });
  // Whatever box might open is answered, as a user would.
  int boxes = 0;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ++boxes;
      box->done(QDialog::Accepted);
    }
  });
  answer.start(20);

  const struct {
    const char* title;
    QString text;
    const char* reason;
  } cases[] = {
      {"refused: too long", QString(141, 'x'), "140"},
      {"failed: no connection", QStringLiteral("hello <b>world</b>"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    window.PlaceAndOpen();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QRect before = window.frameGeometry();
    window.rePostTweet->setPlainText(c.text);
    QTest::mouseClick(window.imgPost, Qt::LeftButton);
    EXPECT_FALSE(HappensWithin([&] { return !window.isVisible(); }));
    EXPECT_EQ(boxes, 0);
    EXPECT_TRUE(window.isActiveWindow());
    EXPECT_EQ(window.rePostTweet->toPlainText(), c.text);
    EXPECT_TRUE(window.PostError().startsWith("Not posted: ")) << window.PostError().toStdString();
    EXPECT_TRUE(window.PostError().contains(c.reason)) << window.PostError().toStdString();
    EXPECT_EQ(window.lblError->textFormat(), Qt::PlainText);
    EXPECT_TRUE(window.lblError->isVisible());
    EXPECT_TRUE(window.rect().contains(window.lblError->geometry()));
    // It grew upward: its bottom edge stays near the tray.
    EXPECT_EQ(window.frameGeometry().bottom(), before.bottom());
    // The next opening starts afresh.
    window.close();
    window.PlaceAndOpen();
    EXPECT_TRUE(window.PostError().isEmpty());
    EXPECT_EQ(window.height(), TfrmPostTweet::kClientHeight);
    window.close();
  }
}

TEST(Desktop, TheNewTweetPopupLeavesTheKeyboardWhereItIs) {
  if (!OnX()) GTEST_SKIP() << "needs the X server of the xvfb fixture";
  quillory::test::ProgramDir dir;
  QLineEdit editor;
  editor.setWindowTitle("Some other window");
  editor.show();
  editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  TfrmTweet popup;
  TTweetCardData tweet;
  tweet.ID = 1;
  tweet.Name = "Anna";
  tweet.Msg = "A new tweet";
  popup.ShowTweet(tweet);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  EXPECT_FALSE(HappensWithin([&] { return !editor.isActiveWindow(); }));
  EXPECT_EQ(QApplication::focusWidget(), &editor);
  EXPECT_EQ(popup.FormStatus(), fsAppearance);

  // Another of the program's windows becoming the active one closes the popup.
  TfrmPostTweet post(nullptr);
  post.PlaceAndOpen();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&post));
  EXPECT_TRUE(QTest::qWaitFor([&] { return popup.FormStatus() == fsHiding; }, 5000));
}

// Collects a child's output until it holds AText; false when it does not within AMs.
bool ReadUntil(QProcess& AChild, QProcess::ProcessChannel AChannel, const char* AText,
               QByteArray& AOutput, int AMs) {
  return QTest::qWaitFor(
      [&] {
        AOutput += AChannel == QProcess::StandardOutput ? AChild.readAllStandardOutput()
                                                        : AChild.readAllStandardError();
        return AOutput.contains(AText);
      },
      AMs);
}

// Run as a user would start it, on a desktop without a tray and without a notification service
// (no session bus, none started for it): it waits a while, says why it cannot run, and ends with
// a failure status once the message is acknowledged.
TEST(Desktop, WithoutASystemTrayTheProgramSaysSoAndEnds) {
  QTemporaryDir home;
  QProcess xvfb;
  xvfb.start(QStringLiteral("Xvfb"),
             {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
  ASSERT_TRUE(xvfb.waitForStarted());
  QByteArray number;
  ASSERT_TRUE(ReadUntil(xvfb, QProcess::StandardOutput, "\n", number, 10000));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.path() + "/config");
  env.insert("XDG_DATA_HOME", home.path() + "/data");
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");

  QProcess program;
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(home.path());
  program.start(QStringLiteral(LARKSPUR_PATH), {"--tray-wait=1"});
  ASSERT_TRUE(program.waitForStarted());
  QByteArray errors;
  EXPECT_TRUE(
      ReadUntil(program, QProcess::StandardError, "No system tray is available", errors, 20000))
      << errors.toStdString();
  // The same message in a box on screen; Enter acknowledges it.
  QProcess user;
  user.setProcessEnvironment(env);
  user.start(QStringLiteral("xdotool"),
             {"search", "--sync", "--onlyvisible", "--name", "^Quillory$", "windowfocus", "--sync",
              "%1", "key", "Return"});
  EXPECT_TRUE(user.waitForFinished(15000));
  EXPECT_TRUE(program.waitForFinished(15000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  if (program.state() != QProcess::NotRunning) program.kill();
  if (user.state() != QProcess::NotRunning) user.kill();
  xvfb.terminate();
  xvfb.waitForFinished(5000);
}

}  // namespace
