// The tray controller against the sandbox: start-up sign-in of a new account, polling into cards
// (newest on top, no duplicates), the error image after a failed poll and the recovery at the
// next tick, and ticks that arrive while a sign-in is under way.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <map>

#include <unistd.h>

#include "Twitter.h"
#include "Twitter_TokenStore.h"
#include "client_records.h"
#include "link_edit.h"
#include "sandbox_client.h"
#include "support/sandbox_signin.h"
#include "support/shell_test_support.h"
#include "uMain.h"
#include "uPostTweet.h"
#include "uTweet.h"

namespace {

const auto* const kQtEnv =
    ::testing::AddGlobalTestEnvironment(new quillory::testing::QtEnvironment);

class PollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info = quillory::test::loadSandbox();
    admin = std::make_unique<quillory::test::SandboxAdmin>(info);
  }

  std::filesystem::path Tmp() const { return tmp.path().toStdString(); }

  std::unique_ptr<TfrmMain> Program() {
    TMainOptions options;
    options.DeploymentFile = Tmp() / "deployment.ini";
    std::ofstream(options.DeploymentFile)
        << "[Application]\nApiKey=" << info.consumerKey << "\nApiSecret=" << info.consumerSecret
        << "\nApplicationName=Quillory\nCallbackURL=https://quillory.invalid/callback\n"
        << "[Service]\nApiHost=" << info.apiHost << "\nCAFile=" << info.caFile
        << "\nSiteURL=" << info.baseUrl << "/\n";
    options.RegistryFile = Tmp() / "registry.db";
    options.Protection.source = quillory::platform::KeySource::KeyFile;
    options.Protection.keyDirectory = Tmp() / "keys";
    options.Settings.IniFile = Tmp() / "larkspur.ini";
    options.Settings.AutostartEntry = Tmp() / "autostart" / "larkspur.desktop";
    options.Settings.Executable = (Tmp() / "larkspur").string();
    auto presenter =
        std::make_unique<quillory::testing::SandboxSignIn>(info, info.user, info.password);
    signIn = presenter.get();
    options.Presenter = std::move(presenter);
    return std::make_unique<TfrmMain>(std::move(options));
  }

  std::vector<std::int64_t> CardIds(TfrmTweet& popup) {
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < popup.CardCount(); ++i) ids.push_back(popup.Card(i)->Tweet().ID);
    return ids;
  }

  quillory::testing::ProgramDir dir;
  QTemporaryDir tmp;
  quillory::test::SandboxInfo info;
  std::unique_ptr<quillory::test::SandboxAdmin> admin;
  quillory::testing::SandboxSignIn* signIn = nullptr;
};

// The first start opens the sign-in window before the main loop runs; Quit from the tray menu
// ends its loop and the program.
TEST_F(PollTest, QuitDuringTheFirstSignInEndsTheProgram) {
  admin->reset();
  auto frmMain = Program();
  bool quitEndedTheWindow = false;
  signIn->WhileOpen = [&] {
    // A modal window with its own loop, as the sign-in window is.
    QDialog window;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &window, &QDialog::reject);
    giveUp.start(5000);
    QTimer::singleShot(100, frmMain->miQuit, &QAction::trigger);
    window.exec();
    quitEndedTheWindow = giveUp.isActive();
  };
  frmMain->FormCreate();
  EXPECT_TRUE(quitEndedTheWindow);
  EXPECT_EQ(quillory::testing::RunMainLoop(), 0);
}

TEST_F(PollTest, SignInPollAndRecover) {
  admin->reset();
  admin->makeTweets(2, info.user);
  auto frmMain = Program();
  frmMain->FormCreate();
  ASSERT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  EXPECT_EQ(signIn->Shown(), 1);
  EXPECT_EQ(frmMain->Twitter->Username(), info.user);
  EXPECT_TRUE(frmMain->TrayHint().contains(QString::fromStdString("\n@" + info.user + "\n")));
  // The new account is listed, checked and marked active in the registry.
  ASSERT_EQ(frmMain->AccountItems().size(), 1);
  EXPECT_EQ(frmMain->AccountItems()[0]->title().toStdString(), info.user);
  EXPECT_TRUE(frmMain->AccountItems()[0]->menuAction()->isChecked());
  EXPECT_EQ(frmMain->TwitterTokenRegistry->ReadActive(info.user), 1);

  // Only the newest tweet of the first page pops up.
  TfrmTweet& popup = *frmMain->frmTweet;
  ASSERT_TRUE(popup.isVisible());
  ASSERT_EQ(popup.CardCount(), 1u);
  quillory::TTwitterTimeline& following = frmMain->Twitter->Timelines().Following();
  const std::int64_t newest =
      quillory::shell::TweetID(*following.Tweets(following.TweetCount() - 1));
  EXPECT_EQ(popup.Card(0)->Tweet().ID, newest);
  EXPECT_EQ(following.SinceID(), newest);

  // Counting downloads from now on: one per author at most.
  std::map<std::string, int> fetched;
  auto fetch = popup.Services().Fetch;
  popup.Services().Fetch = [&, fetch](const std::string& url) {
    ++fetched[url];
    return fetch(url);
  };

  ASSERT_EQ(admin->makeTweets(3, info.user), 3);
  frmMain->tmrCheckFeedTimer();
  EXPECT_EQ(frmMain->TrayImage(), 0);
  std::vector<std::int64_t> ids = CardIds(popup);
  ASSERT_EQ(ids.size(), 4u);
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i - 1], ids[i]);  // newest on top
  EXPECT_EQ(following.SinceID(), ids.front());
  for (const auto& [url, count] : fetched) EXPECT_EQ(count, 1) << url;
  EXPECT_FALSE(QDir(dir.Images()).entryList(QDir::Files).isEmpty());

  // Nothing new: no duplicates, neither from the poll nor from "3 Last Tweets".
  frmMain->tmrCheckFeedTimer();
  frmMain->ShowLastTweets(3);
  EXPECT_EQ(CardIds(popup), ids);

  {
    quillory::test::ScopedFaults faults(*admin);
    faults.inject("kind=status&status=503&count=1&path=/1/statuses/");
    frmMain->tmrCheckFeedTimer();
    EXPECT_EQ(frmMain->TrayImage(), 1);
    EXPECT_EQ(frmMain->TrayHint(), "Error during connecting...");
  }
  // The next tick signs in again (with the stored token, no window) and polls.
  admin->makeTweets(1, info.user);
  frmMain->tmrCheckFeedTimer();
  EXPECT_EQ(frmMain->TrayImage(), 0);
  EXPECT_EQ(signIn->Shown(), 1);
  EXPECT_EQ(popup.CardCount(), 5u);
}

TEST_F(PollTest, ATickDuringASignInDoesNothing) {
  admin->reset();
  {
    quillory::TTwitterTokenRegistry registry(Tmp() / "registry.db", {});
    registry.SetPath(TfrmMain::kAccountsPath);
    registry.WriteActive(info.user, 1);  // listed and active, but no token yet
  }
  auto frmMain = Program();
  bool ticked = false;
  signIn->WhileOpen = [&] {
    ticked = true;
    frmMain->tmrCheckFeedTimer();
    EXPECT_EQ(frmMain->Twitter->Timelines().Following().TweetCount(), 0);
    EXPECT_FALSE(frmMain->frmTweet && frmMain->frmTweet->isVisible());
  };
  frmMain->FormCreate();
  EXPECT_TRUE(ticked);
  EXPECT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  // Already listed: the item keeps its state, the registry is left as it was.
  ASSERT_EQ(frmMain->AccountItems().size(), 1);
  EXPECT_TRUE(frmMain->AccountItems()[0]->menuAction()->isChecked());
}

TEST_F(PollTest, ThePostWindowPostsAndCloses) {
  admin->reset();
  auto frmMain = Program();
  frmMain->FormCreate();
  ASSERT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  TfrmPostTweet window(frmMain->Twitter.get());
  frmMain->SetPostWindow(&window);
  frmMain->TrayIconClick();
  ASSERT_TRUE(window.isVisible());
  const std::string text = "Posted from the post window " + std::to_string(::getpid());
  window.rePostTweet->setPlainText(QString::fromStdString(text));
  window.imgPostClick();
  EXPECT_FALSE(window.isVisible());
  quillory::test::HttpRequest get;
  get.url = info.baseUrl + "/1/statuses/user_timeline.json?screen_name=" + info.user;
  EXPECT_NE(quillory::test::httpRequest(get, info.caFile).body.find(text), std::string::npos);

  // Too long: the client refuses it; the window stays open with the text and says why.
  frmMain->TrayIconClick();
  window.rePostTweet->setPlainText(QString(141, 'x'));
  window.imgPostClick();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.rePostTweet->toPlainText(), QString(141, 'x'));
  EXPECT_TRUE(window.PostError().startsWith("Not posted: ")) << window.PostError().toStdString();
}

}  // namespace
