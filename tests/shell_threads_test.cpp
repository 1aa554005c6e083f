// The tray program keeps working while its client thread waits on a stalled answer: the tray menu
// opens, the post window opens and takes text (its post waits its turn, visibly), and Quit ends
// the client thread by cancelling the stalled request, all before the stall is over. Quit also
// ends a client thread that waits for the sign-in window.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>

#include "link_edit.h"
#include "picture_button.h"
#include "sandbox_client.h"
#include "support/page_wait.h"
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

const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::QtEnvironment);

class StalledPollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info = quillory::test::loadSandbox();
    admin = std::make_unique<quillory::test::SandboxAdmin>(info);
    admin->reset();
  }

  // Signs in through the sandbox's page unless another presenter is given.
  std::unique_ptr<TfrmMain> Program(
      std::unique_ptr<quillory::TTwitterLoginPresenter> APresenter = nullptr) {
    TMainOptions options = quillory::test::sandboxProgramOptions(info, tmp.path().toStdString());
    options.Presenter = APresenter ? std::move(APresenter)
                                   : std::make_unique<quillory::test::SandboxSignIn>(
                                         info, info.user, info.password);
    return std::make_unique<TfrmMain>(std::move(options));
  }

  // Whether the fault is still waiting for its request.
  bool FaultWaiting(int id) {
    quillory::test::HttpRequest get;
    get.url = info.baseUrl + "/admin/faults";
    get.headers = {"Authorization: Bearer " + info.adminToken};
    const auto reply = quillory::test::httpRequest(get, info.caFile);
    return reply.body.find("\"id\":" + std::to_string(id) + ",") != std::string::npos;
  }

  quillory::test::ProgramDir dir;
  QTemporaryDir tmp;
  quillory::test::SandboxInfo info;
  std::unique_ptr<quillory::test::SandboxAdmin> admin;
};

TEST_F(StalledPollTest, TheInterfaceWorksAndQuitsWhileAPollIsStalled) {
  auto frmMain = Program();
  frmMain->FormCreate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frmMain->Pending() == 0; }, 60000));
  ASSERT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  TfrmPostTweet window(frmMain->PostTweetAction());
  frmMain->SetPostWindow(&window);
  const std::size_t cards = findWindow<TfrmTweet>("frmTweet")->CardCount();

  // The next timeline answer sends half its body and then stalls far longer than this test runs.
  quillory::test::ScopedFaults faults(*admin);
  admin->makeTweets(2, info.user);
  const int stall = faults.inject("kind=stall&stall_ms=600000&count=1&path=/1/statuses/");
  frmMain->tmrCheckFeedTimer();
  ASSERT_TRUE(frmMain->Busy());
  // The poll's request has reached the service: the client thread is now waiting on the stall.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FaultWaiting(stall); }, 20000));

  // The tray menu opens.
  QMenu* pmTray = findPart<QMenu>(*frmMain, "pmTray");
  pmTray->popup(QPoint(10, 10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pmTray->isVisible(); }, 10000));
  EXPECT_TRUE(frmMain->Busy());
  pmTray->hide();

  // The post window opens and takes text; its post waits behind the poll, visibly working.
  frmMain->TrayIconClick();
  ASSERT_TRUE(window.isVisible());
  QTest::keyClicks(window.rePostTweet, "typed while the poll is stalled");
  EXPECT_EQ(window.rePostTweet->toPlainText(), "typed while the poll is stalled");
  EXPECT_EQ(window.lblChars->text(), "109");
  window.imgPostClick();
  EXPECT_TRUE(window.Posting());
  EXPECT_FALSE(window.imgPost->isEnabled());
  EXPECT_TRUE(frmMain->Busy());
  // Ticks meanwhile send nothing.
  const int pending = frmMain->Pending();
  frmMain->tmrCheckFeedTimer();
  EXPECT_EQ(frmMain->Pending(), pending);

  // Quit: the stalled request is cancelled and the client thread joined; the poll never got
  // its answer, and the post queued behind it was dropped.
  findPart<QAction>(*frmMain, "miQuit")->trigger();
  EXPECT_TRUE(frmMain->Client().Stopped());
  EXPECT_EQ(frmMain->Client().LastFailure(), "The request was cancelled");
  EXPECT_EQ(findWindow<TfrmTweet>("frmTweet")->CardCount(), cards);
  EXPECT_EQ(frmMain->TrayImage(), 0);
  // What the client thread posted before it ended reaches nobody.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(window.Posting());
  frmMain.reset();
}

// A sign-in window that stays open until the program ends it.
class QuitWhileOpen : public quillory::TTwitterLoginPresenter {
 public:
  std::atomic<bool> Opened{false};
  std::atomic<bool> Returned{false};
  quillory::TTwitterLoginResult ShowLoginPage(const quillory::TTwitterLoginPage&) override {
    Opened = true;
    wait_.Wait();
    Returned = true;
    return {};
  }
  void Cancel() override { wait_.Cancel(); }

 private:
  quillory::test::PageWait wait_;
};

TEST_F(StalledPollTest, QuitEndsAClientThreadThatWaitsForTheSignInWindow) {
  auto presenter = std::make_unique<QuitWhileOpen>();
  QuitWhileOpen* window = presenter.get();
  auto frmMain = Program(std::move(presenter));
  frmMain->FormCreate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Opened.load(); }, 60000));
  // The client thread waits for this window; Quit cancels the wait and joins the thread.
  EXPECT_TRUE(frmMain->Busy());
  findPart<QAction>(*frmMain, "miQuit")->trigger();
  EXPECT_TRUE(frmMain->Client().Stopped());
  EXPECT_TRUE(window->Returned);
  // The sign-in ended without an account and without reaching the interface.
  EXPECT_EQ(frmMain->Username(), "");
  EXPECT_EQ(frmMain->AccountItems().size(), 0);
  frmMain.reset();
}

}  // namespace
