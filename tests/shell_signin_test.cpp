// The tray program's sign-in window: where it finds the helper program, and that waiting for it
// on the interface thread keeps the event loop going and ends with the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "signin_helper.h"
#include "support/shell_test_support.h"

using namespace quillory::shell;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::QtEnvironment);

TEST(SignInHelper, FoundByOverrideElseInTheInstalledLayout) {
  qputenv("QUILLORY_SIGNIN_HELPER", "/opt/elsewhere/signin");
  EXPECT_EQ(quillory::shell::SignInHelperPath(), "/opt/elsewhere/signin");
  qunsetenv("QUILLORY_SIGNIN_HELPER");
  // Nothing of that name beside this test program.
  const QString dir = QCoreApplication::applicationDirPath();
  EXPECT_EQ(quillory::shell::SignInHelperPath(),
            QDir::cleanPath(dir + "/../libexec/quillory/quillory-signin"));
}

// The program quits while the helper's window is open: the client thread's wait ends and so does
// the helper.
TEST(SignInHelper, QuittingWhileTheWindowIsOpenEndsTheHelper) {
  QTemporaryDir dir;
  const std::string helper = (dir.path() + "/open").toStdString();
  std::ofstream(helper) << "#!/bin/sh\necho 'quillory-signin 1'\necho $$ > \"$0.pid\"\n"
                           "while read -r l; do [ \"$l\" = open ] && break; done\nexec sleep 60\n";
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  qputenv("QUILLORY_SIGNIN_HELPER", QByteArray::fromStdString(helper));
  const auto presenter = quillory::shell::MakeSignInPresenter();
  qunsetenv("QUILLORY_SIGNIN_HELPER");

  std::atomic<bool> stopped{false};
  std::thread client([&] {
    quillory::TTwitterLoginPage page;
    page.URL = "http://127.0.0.1:9/authorize";
    try {
      presenter->ShowLoginPage(page);
    } catch (const quillory::ETwitterSignInStopped&) {
      stopped = true;
    }
  });
  // Quit once the helper's window is open.
  std::ifstream pidFile;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        pidFile.open(helper + ".pid");
        return pidFile.is_open();
      },
      20000));
  pid_t pid = 0;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        pidFile.clear();
        pidFile.seekg(0);
        return static_cast<bool>(pidFile >> pid);
      },
      20000));
  presenter->Cancel();
  client.join();
  EXPECT_TRUE(stopped);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);
}

}  // namespace
