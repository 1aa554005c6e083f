// The tray controller against the sandbox: start-up sign-in of a new account, polling into cards
// (newest on top, no duplicates), the error image after a failed poll and the recovery at the
// next tick, and ticks that arrive while a sign-in is under way. The client works on its own
// thread, so each step waits until the client thread has answered.
#include <gtest/gtest.h>

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>
#include <span>

#include <unistd.h>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_HTTP.h"
#include "Twitter_TokenStore.h"
#include "client_records.h"
#include "data_protection.h"
#include "link_edit.h"
#include "picture_button.h"
#include "registry.h"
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

// The sandbox's sign-in page, with something the user does on the interface thread while it is
// open (the client thread waits for the page meanwhile); Quit ends the page.
class OpenPageSignIn : public quillory::test::SandboxSignIn {
 public:
  using SandboxSignIn::SandboxSignIn;
  std::function<void()> WhileOpen;

  quillory::TTwitterLoginResult ShowLoginPage(const quillory::TTwitterLoginPage& page) override {
    if (WhileOpen) {
      QMetaObject::invokeMethod(
          qApp,
          [this] {
            WhileOpen();
            wait_.Done();
          },
          Qt::QueuedConnection);
      if (!wait_.Wait()) return {};
    }
    return SandboxSignIn::ShowLoginPage(page);
  }
  void Cancel() override { wait_.Cancel(); }

 private:
  quillory::test::PageWait wait_;
};

class PollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info = quillory::test::loadSandbox();
    admin = std::make_unique<quillory::test::SandboxAdmin>(info);
  }

  std::filesystem::path Tmp() const { return tmp.path().toStdString(); }

  std::unique_ptr<TfrmMain> Program() {
    TMainOptions options = quillory::test::sandboxProgramOptions(info, Tmp());
    auto presenter = std::make_unique<OpenPageSignIn>(info, info.user, info.password);
    signIn = presenter.get();
    options.Presenter = std::move(presenter);
    return std::make_unique<TfrmMain>(std::move(options));
  }

  // Waits until the client thread has answered everything sent to it.
  static void Settle(TfrmMain& frmMain) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return frmMain.Pending() == 0; }, 60000));
  }

  // The client's Following timeline: its SinceID and the id of its newest stored tweet.
  static std::pair<std::int64_t, std::int64_t> Following(TfrmMain& frmMain) {
    std::pair<std::int64_t, std::int64_t> result{0, 0};
    frmMain.Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
      quillory::TTwitterTimeline& following = ATwitter.Timelines().Following();
      result.first = following.SinceID();
      if (following.TweetCount() > 0) {
        result.second = quillory::shell::TweetID(*following.Tweets(following.TweetCount() - 1));
      }
    });
    return result;
  }

  static std::int32_t ActiveValue(TfrmMain& frmMain, const std::string& name) {
    std::int32_t value = -1;
    frmMain.Client().Call([&](quillory::TTwitter&, quillory::TTwitterTokenRegistry& ARegistry) {
      value = ARegistry.ReadActive(name).value_or(-1);
    });
    return value;
  }

  std::vector<std::int64_t> CardIds(TfrmTweet& popup) {
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < popup.CardCount(); ++i) ids.push_back(popup.Card(i)->Tweet().ID);
    return ids;
  }

  quillory::test::ProgramDir dir;
  QTemporaryDir tmp;
  quillory::test::SandboxInfo info;
  std::unique_ptr<quillory::test::SandboxAdmin> admin;
  OpenPageSignIn* signIn = nullptr;
};

// The first start opens the sign-in window before the main loop runs; Quit from the tray menu
// ends its loop and the program.
TEST_F(PollTest, QuitDuringTheFirstSignInEndsTheProgram) {
  admin->reset();
  auto frmMain = Program();
  bool quitEndedTheWindow = false;
  bool opened = false;
  signIn->WhileOpen = [&] {
    opened = true;
    // A modal window with its own loop, as the sign-in window is.
    QDialog window;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &window, &QDialog::reject);
    giveUp.start(5000);
    QTimer::singleShot(100, findPart<QAction>(*frmMain, "miQuit"), &QAction::trigger);
    window.exec();
    quitEndedTheWindow = giveUp.isActive();
  };
  frmMain->FormCreate();
  // The sign-in runs on the client thread; its page is open while this thread runs a window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 60000));
  EXPECT_TRUE(quitEndedTheWindow);
  EXPECT_TRUE(frmMain->Client().Stopped());
  EXPECT_EQ(quillory::test::runMainLoop(), 0);
}

TEST_F(PollTest, SignInPollAndRecover) {
  admin->reset();
  admin->makeTweets(2, info.user);
  auto frmMain = Program();
  frmMain->FormCreate();
  Settle(*frmMain);
  ASSERT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  EXPECT_EQ(signIn->Shown(), 1);
  EXPECT_EQ(frmMain->Username(), info.user);
  EXPECT_TRUE(frmMain->TrayHint().contains(QString::fromStdString("\n@" + info.user + "\n")));
  // The new account is listed, checked and marked active in the registry.
  ASSERT_EQ(frmMain->AccountItems().size(), 1);
  EXPECT_EQ(frmMain->AccountItems()[0]->title().toStdString(), info.user);
  EXPECT_TRUE(frmMain->AccountItems()[0]->menuAction()->isChecked());
  EXPECT_EQ(ActiveValue(*frmMain, info.user), 1);

  // Only the newest tweet of the first page pops up.
  TfrmTweet& popup = *findWindow<TfrmTweet>("frmTweet");
  ASSERT_TRUE(popup.isVisible());
  ASSERT_EQ(popup.CardCount(), 1u);
  const auto [since, newest] = Following(*frmMain);
  EXPECT_EQ(popup.Card(0)->Tweet().ID, newest);
  EXPECT_EQ(since, newest);
  EXPECT_EQ(frmMain->SinceID(), newest);
  // The card came with its author's picture, already in the cache.
  ASSERT_FALSE(popup.Card(0)->Tweet().Picture.isEmpty());
  EXPECT_TRUE(QFile::exists(popup.Card(0)->Tweet().Picture));

  ASSERT_EQ(admin->makeTweets(3, info.user), 3);
  frmMain->tmrCheckFeedTimer();
  EXPECT_TRUE(frmMain->Busy());
  Settle(*frmMain);
  EXPECT_FALSE(frmMain->Busy());
  EXPECT_EQ(frmMain->TrayImage(), 0);
  std::vector<std::int64_t> ids = CardIds(popup);
  ASSERT_EQ(ids.size(), 4u);
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i - 1], ids[i]);  // newest on top
  EXPECT_EQ(Following(*frmMain).first, ids.front());
  EXPECT_EQ(frmMain->SinceID(), ids.front());
  // One picture per author, each downloaded once into the cache.
  std::set<std::int64_t> authors;
  for (std::size_t i = 0; i < popup.CardCount(); ++i) authors.insert(popup.Card(i)->Tweet().UserID);
  EXPECT_EQ(QDir(dir.Images()).entryList(QDir::Files).size(),
            static_cast<qsizetype>(authors.size()));

  // Nothing new: no duplicates, neither from the poll nor from "3 Last Tweets".
  frmMain->tmrCheckFeedTimer();
  frmMain->ShowLastTweets(3);
  Settle(*frmMain);
  EXPECT_EQ(CardIds(popup), ids);

  {
    quillory::test::ScopedFaults faults(*admin);
    faults.inject("kind=status&status=503&count=1&path=/1/statuses/");
    frmMain->tmrCheckFeedTimer();
    Settle(*frmMain);
    EXPECT_EQ(frmMain->TrayImage(), 1);
    // The design's hint, and the reason under it.
    EXPECT_EQ(frmMain->TrayHint().section('\n', 0, 0), "Error during connecting...");
    EXPECT_TRUE(frmMain->TrayHint().section('\n', 1).contains("(503 Service Unavailable)"))
        << frmMain->TrayHint().toStdString();
  }
  // The next tick signs in again (with the stored token, no window) and polls.
  admin->makeTweets(1, info.user);
  frmMain->tmrCheckFeedTimer();
  Settle(*frmMain);
  EXPECT_EQ(frmMain->TrayImage(), 0);
  EXPECT_EQ(signIn->Shown(), 1);
  EXPECT_EQ(popup.CardCount(), 5u);
}

// A spent allowance pauses polling (no connection error, nothing sent) until the service renews
// it; then the program polls by itself.
TEST_F(PollTest, TheServicesLimitPausesPollingUntilItsReset) {
  admin->reset();
  auto frmMain = Program();
  frmMain->FormCreate();
  Settle(*frmMain);
  ASSERT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  TfrmTweet& popup = *findWindow<TfrmTweet>("frmTweet");
  // The Following timeline is read unsigned: the service counts it by address.
  const std::string caller = "addr:127.0.0.1";
  admin->setHourlyLimit(1);
  admin->setRateWindow(4);
  for (int i = 0; i < 3 && !frmMain->Paused(); ++i) {
    frmMain->tmrCheckFeedTimer();
    Settle(*frmMain);
  }
  ASSERT_TRUE(frmMain->Paused());
  EXPECT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  // The poll clock rests until the reset.
  auto* clock = findPart<QTimer>(*frmMain, "tmrCheckFeed");
  ASSERT_NE(clock, nullptr);
  EXPECT_FALSE(clock->isActive());
  const QString until = QLocale().toString(
      QDateTime::fromSecsSinceEpoch(frmMain->PausedUntil()).time(), QLocale::ShortFormat);
  EXPECT_EQ(frmMain->TrayHint(), "Paused by the service's limit until " + until);

  const std::int64_t received = admin->received(caller);
  ASSERT_EQ(admin->makeTweets(1, info.user), 1);
  const std::size_t cards = popup.CardCount();
  frmMain->tmrCheckFeedTimer();
  frmMain->tmrCheckFeedTimer();
  Settle(*frmMain);
  EXPECT_EQ(admin->received(caller), received);

  ASSERT_TRUE(QTest::qWaitFor([&] { return popup.CardCount() > cards; }, 15000));
  EXPECT_EQ(admin->received(caller), received + 1);
  EXPECT_EQ(frmMain->TrayImage(), 0);
  EXPECT_TRUE(clock->isActive());
}

// An author's new picture address shows the new picture; the program keeps a bounded timeline
// from which "Show" still replays the newest tweets.
TEST_F(PollTest, ANewPictureAddressShowsTheNewPictureAndTheTimelineStaysBounded) {
  admin->reset();
  admin->makeTweets(1, info.user);
  auto frmMain = Program();
  frmMain->FormCreate();
  Settle(*frmMain);
  ASSERT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  TfrmTweet& popup = *findWindow<TfrmTweet>("frmTweet");
  ASSERT_EQ(popup.CardCount(), 1u);
  const TTweetCardData first = popup.Card(0)->Tweet();
  ASSERT_TRUE(!first.Picture.isEmpty() && QFile::exists(first.Picture));
  const QImage before(first.Picture);

  admin->changePicture(first.ScreenName);
  ASSERT_EQ(
      admin->makeTweetBy(info.user, first.ScreenName, "A new face " + std::to_string(::getpid())),
      1);
  frmMain->tmrCheckFeedTimer();
  Settle(*frmMain);
  const TTweetCardData second = popup.Card(0)->Tweet();
  EXPECT_EQ(second.UserID, first.UserID);
  ASSERT_FALSE(second.Picture.isEmpty());
  EXPECT_NE(second.Picture, first.Picture);
  EXPECT_FALSE(QFile::exists(first.Picture));
  EXPECT_NE(QImage(second.Picture), before);

  // 1,100 more tweets reach the client's timeline (quietly); it keeps the newest 1,000.
  std::int64_t newest = 0;
  frmMain->Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
    quillory::TTwitterTimeline& following = ATwitter.Timelines().Following();
    const auto shown = std::move(ATwitter.OnAsyncTimeline);
    ATwitter.OnAsyncTimeline = nullptr;
    const std::int64_t base = following.SinceID() + 1;
    std::string json = "[";
    for (std::int64_t id = base + 1099; id >= base; --id) {
      if (json.size() > 1) json += ',';
      json += R"({"id":)" + std::to_string(id) +
              R"(,"created_at":"Tue Dec 15 05:29:12 +0000 2026","text":"bulk )" +
              std::to_string(id) + R"(","user":{"id":)" + std::to_string(first.UserID) +
              R"(,"screen_name":"bulk","created_at":"Mon Jan 01 00:00:00 +0000 2024"}})";
    }
    quillory::TTwitterParser().ParseTimeline(
        json + "]",
        [&](quillory::TTwitterTimelines AKind, std::unique_ptr<quillory::TTwitterTweet> ATweet) {
          following.HandleTweet(AKind, std::move(ATweet));
        },
        quillory::ttFollowing);
    ATwitter.OnAsyncTimeline = shown;
    EXPECT_EQ(following.TweetCount(), kKeptTweets);
    newest = base + 1099;
    EXPECT_EQ(TweetID(*following.Tweets(0)), newest - kKeptTweets + 1);
  });
  popup.hide();
  frmMain->ShowLastTweets(5);
  Settle(*frmMain);
  const std::vector<std::int64_t> ids = CardIds(popup);
  ASSERT_GE(ids.size(), 5u);
  for (std::int64_t i = 0; i < 5; ++i) EXPECT_EQ(ids[static_cast<std::size_t>(i)], newest - i);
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
    // The sign-in page is open; the client thread waits for it.
    ticked = true;
    EXPECT_TRUE(frmMain->Busy());
    const int pending = frmMain->Pending();
    frmMain->tmrCheckFeedTimer();
    EXPECT_EQ(frmMain->Pending(), pending);  // the tick sent nothing
    const TfrmTweet* popup = findWindow<TfrmTweet>("frmTweet");
    EXPECT_FALSE(popup && popup->isVisible());
  };
  frmMain->FormCreate();
  Settle(*frmMain);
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
  Settle(*frmMain);
  ASSERT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  TfrmPostTweet window(frmMain->PostTweetAction());
  frmMain->SetPostWindow(&window);
  frmMain->TrayIconClick();
  ASSERT_TRUE(window.isVisible());
  const std::string text = "Posted from the post window " + std::to_string(::getpid());
  window.rePostTweet->setPlainText(QString::fromStdString(text));
  window.imgPostClick();
  // Working until the client thread answers.
  EXPECT_TRUE(window.Posting());
  EXPECT_TRUE(window.rePostTweet->isReadOnly());
  EXPECT_FALSE(window.imgPost->isEnabled());
  Settle(*frmMain);
  EXPECT_FALSE(window.Posting());
  EXPECT_FALSE(window.isVisible());
  quillory::test::HttpRequest get;
  get.url = info.baseUrl + "/1/statuses/user_timeline.json?screen_name=" + info.user;
  EXPECT_NE(quillory::test::httpRequest(get, info.caFile).body.find(text), std::string::npos);

  // Too long: the client refuses it; the window stays open with the text and says why.
  frmMain->TrayIconClick();
  window.rePostTweet->setPlainText(QString(141, 'x'));
  window.imgPostClick();
  Settle(*frmMain);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.rePostTweet->toPlainText(), QString(141, 'x'));
  EXPECT_FALSE(window.rePostTweet->isReadOnly());
  EXPECT_EQ(window.PostError(),
            "Not posted: Twitter Messages must be between 1 and 140 Characters long!");
}

// An account that an earlier version stored (its key named by the screen name alone, with
// "Token", the sealed "TokenSecret" and "Active", and nothing about servers anywhere) still
// signs in without the sign-in window and polls.
TEST_F(PollTest, AnAccountStoredBeforeServersStillPolls) {
  admin->reset();
  // A token of the account, as the earlier version got it.
  quillory::TTwitterUserToken token;
  {
    auto first = Program();
    first->FormCreate();
    Settle(*first);
    ASSERT_EQ(first->TrayImage(), 0) << first->LastError();
    first->Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
      token = ATwitter.HTTP().UserToken();
    });
  }
  ASSERT_FALSE(token.Token.empty());
  // The registry as the earlier version left it, written value by value.
  const TMainOptions options = quillory::test::sandboxProgramOptions(info, Tmp());
  std::filesystem::remove(options.RegistryFile);
  {
    quillory::platform::Registry registry(options.RegistryFile);
    quillory::platform::DataProtection protection(options.Protection);
    const std::string secret = token.TokenSecret;
    auto key = registry.openKey(quillory::hkCurrentUser,
                                std::string(TfrmMain::kAccountsPath) + "\\" + info.user, true);
    ASSERT_TRUE(key);
    key->writeString("Token", token.Token);
    key->writeBinary("TokenSecret",
                     protection.protect(std::span(
                         reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size())));
    key->writeInteger("Active", 1);
  }

  admin->makeTweets(2, info.user);
  auto frmMain = Program();
  frmMain->FormCreate();
  Settle(*frmMain);
  ASSERT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  EXPECT_EQ(signIn->Shown(), 0);
  ASSERT_EQ(frmMain->AccountItems().size(), 1);
  EXPECT_EQ(frmMain->AccountItems()[0]->title().toStdString(), info.user);
  EXPECT_EQ(frmMain->Username(), info.user);
  TfrmTweet* popup = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<TfrmTweet*>(window)) popup = found;
  }
  ASSERT_NE(popup, nullptr);
  const std::size_t before = popup->CardCount();
  ASSERT_EQ(admin->makeTweets(2, info.user), 2);
  frmMain->tmrCheckFeedTimer();
  Settle(*frmMain);
  EXPECT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  EXPECT_EQ(popup->CardCount(), before + 2);
}

// "Add an Account" offers the deployment's own service: one click on "Sign In" signs in there,
// as before the program knew other servers.
TEST_F(PollTest, AddingAnAccountAtTheOwnServiceIsOneClick) {
  admin->reset();
  auto frmMain = Program();
  frmMain->FormCreate();
  Settle(*frmMain);
  ASSERT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  ASSERT_EQ(signIn->Shown(), 1);

  frmMain->findChild<QAction*>("miAddAccount")->trigger();
  QWidget* dialog = quillory::test::waitForWindow<QWidget>("frmServerAddress");
  ASSERT_NE(dialog, nullptr);
  auto* box = dialog->findChild<QLineEdit*>("edServerAddress");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), "https://" + info.apiHost + "/");
  // A second "Add an Account" brings the same question forward.
  frmMain->findChild<QAction*>("miAddAccount")->trigger();
  int open = 0;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == "frmServerAddress" && window->isVisible()) ++open;
  }
  EXPECT_EQ(open, 1);
  dialog->findChild<QPushButton*>("btnSignIn")->click();
  EXPECT_TRUE(frmMain->Busy());
  Settle(*frmMain);
  EXPECT_EQ(signIn->Shown(), 2);
  EXPECT_EQ(frmMain->Username(), info.user);
  // The same account again: still one item, named as before.
  ASSERT_EQ(frmMain->AccountItems().size(), 1);
  EXPECT_EQ(frmMain->AccountItems()[0]->title().toStdString(), info.user);
}

}  // namespace
