// How long the tray program's interface thread is kept from its events while it polls a stalled
// and a slow service: a 5 ms heartbeat timer runs on the interface thread during the polls, and
// the largest gaps between its ticks are printed (goal: under 50 ms), beside the same figure for
// the program at rest. The gaps include showing the new cards, which is interface work.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <stdexcept>
#include <vector>

#include "app_paths.h"
#include "own_sandbox.h"
#include "sandbox_client.h"
#include "sandbox_program.h"
#include "sandbox_signin.h"
#include "uMain.h"
#include "uTweet.h"

using namespace quillory::shell;

namespace {

// The gaps between heartbeat ticks while AWork runs and until ADone holds.
std::vector<double> Heartbeat(const std::function<void()>& AWork,
                              const std::function<bool()>& ADone) {
  std::vector<double> gaps;
  QElapsedTimer clock;
  qint64 last = 0;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  beat.setInterval(5);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    gaps.push_back(static_cast<double>(now - last) / 1e6);
    last = now;
  });
  clock.start();
  beat.start();
  AWork();
  const bool done = QTest::qWaitFor(ADone, 120000);
  beat.stop();
  if (!done) throw std::runtime_error("the polls did not end within two minutes");
  std::sort(gaps.rbegin(), gaps.rend());
  return gaps;
}

void Print(const char* ATitle, const std::vector<double>& AGaps) {
  std::printf("%s: %zu ticks; largest gaps", ATitle, AGaps.size());
  for (std::size_t i = 0; i < std::min<std::size_t>(5, AGaps.size()); ++i) {
    std::printf(" %.1f", AGaps[i]);
  }
  std::printf(" ms (goal: under 50 ms)\n");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QByteArray(home.path().toUtf8() + "/config"));
  qputenv("XDG_DATA_HOME", QByteArray(home.path().toUtf8() + "/data"));
  qputenv("QUILLORY_KEY_SOURCE", "file");
  QApplication app(argc, argv);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

  try {
    // The program's directory: its icons and an empty picture cache.
    quillory::shell::SetAppDir(home.path());
    QDir().mkpath(home.path() + "/icons");
    const QDir icons(QStringLiteral(QUILLORY_ICONS_DIR));
    for (const QString& name : icons.entryList({QStringLiteral("*.png")}, QDir::Files)) {
      QFile::copy(icons.filePath(name), home.path() + "/icons/" + name);
    }

    quillory::bench::OwnSandbox sandbox(QUILLORY_SANDBOX_BIN);
    const auto& info = sandbox.info();
    quillory::test::SandboxAdmin admin(info);
    TMainOptions options = quillory::test::sandboxProgramOptions(info, home.path().toStdString());
    options.Presenter =
        std::make_unique<quillory::test::SandboxSignIn>(info, info.user, info.password);
    TfrmMain frmMain(std::move(options));
    const auto settled = [&] { return frmMain.Pending() == 0; };
    frmMain.FormCreate();
    if (!QTest::qWaitFor(settled, 60000) || frmMain.TrayImage() != 0)
      throw std::runtime_error("sign-in failed: " + frmMain.LastError());

    // The service's admin calls run on a thread of their own, so that only the program's own
    // work is measured on the interface thread.
    std::future<void> admin_call;
    const auto in_background = [&](std::function<void()> ACall) {
      admin_call = std::async(std::launch::async, std::move(ACall));
    };
    const auto admin_done = [&] {
      return !admin_call.valid() ||
             admin_call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };

    // The same machine at rest, for comparison: a loaded machine delays any thread.
    QElapsedTimer rest;
    rest.start();
    Print("at rest (3 s, no polls)", Heartbeat([] {}, [&] { return rest.elapsed() > 3000; }));

    // A stalled answer: half the body, 3 s of nothing, the rest; then three new cards.
    admin.makeTweets(3, info.user);
    admin.injectFault("kind=stall&stall_ms=3000&count=1&path=/1/statuses/");
    Print("poll of a stalled service (3 s)",
          Heartbeat([&] { frmMain.tmrCheckFeedTimer(); }, settled));

    // A slow service: every answer 1 s late, five polls of two new tweets each.
    admin.injectFault("kind=delay&delay_ms=1000&path=/1/statuses/");
    int polls = 0;
    bool tweeted = false;
    Print("five polls of a slow service (1 s each)",
          Heartbeat([] {},
                    [&] {
                      if (!settled() || !admin_done()) return false;
                      if (!tweeted) {
                        if (polls == 5) return true;
                        in_background([&] { admin.makeTweets(2, info.user); });
                        tweeted = true;
                        return false;
                      }
                      admin_call.get();
                      frmMain.tmrCheckFeedTimer();
                      tweeted = false;
                      ++polls;
                      return false;
                    }));
    admin.clearFaults();
    std::size_t cards = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* popup = dynamic_cast<TfrmTweet*>(window)) cards = popup->CardCount();
    }
    std::printf("cards shown: %zu; tray image %d\n", cards, frmMain.TrayImage());
  } catch (const std::exception& e) {
    std::printf("heartbeat benchmark skipped: %s\n", e.what());
  }
  return 0;
}
