// The tray host watch on an X server of the test's own, whose XEmbed tray host (trayer) comes
// after the program, goes and comes back, as a panel that starts late or restarts does. The
// watch is told of each change by the X server and asks it nothing while nothing changes.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <memory>

#include "support/desktop_session.h"
#include "tray_host.h"

namespace {

using quillory::shell::TTrayHostWatch;
using quillory::shell::WaitForTrayHost;

// A bare X server and a session bus without a StatusNotifierWatcher, set up before Qt starts.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new quillory::test::SessionEnvironment(quillory::test::DesktopSession::TDisplay::X));

// The tray host of the desktop tests' X server, on this one.
class Trayer {
 public:
  Trayer() {
    process_.start(QStringLiteral("trayer"),
                   {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                    "24", "--SetDockType", "true", "--SetPartialStrut", "true"});
  }
  ~Trayer() { Stop(); }
  bool Started() { return process_.waitForStarted(10000); }
  // Ends it as a session ending or a crash would: its windows go with its connection.
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) process_.kill();
  }

 private:
  QProcess process_;
};

// The sequence number of this program's next request to the X server: how many it has sent.
unsigned RequestsSent() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return xcb_no_operation(x11->connection()).sequence;
}

TEST(TrayHostWatch, FollowsAnXEmbedTrayThatComesGoesAndComesBack) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  TTrayHostWatch watch;
  int appeared = 0;
  int gone = 0;
  QObject::connect(&watch, &TTrayHostWatch::HostAppeared, [&] { ++appeared; });
  QObject::connect(&watch, &TTrayHostWatch::HostGone, [&] { ++gone; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.Settled(); }, 20000));
  EXPECT_FALSE(watch.HostPresent());

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round == 1 ? "a tray that starts after the program" : "the tray restarted");
    Trayer tray;
    ASSERT_TRUE(tray.Started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.HostPresent(); }, 20000));
    EXPECT_EQ(appeared, round);
    // A tray there already is found at once.
    EXPECT_TRUE(WaitForTrayHost(0));

    // While the tray stays, nothing is asked of the X server: the one request is the count's own.
    const unsigned before = RequestsSent();
    EXPECT_FALSE(QTest::qWaitFor([&] { return !watch.HostPresent(); }, 1000));
    EXPECT_EQ(RequestsSent() - before, 1u);

    tray.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.HostPresent(); }, 20000));
    EXPECT_EQ(gone, round);
  }
}

}  // namespace
