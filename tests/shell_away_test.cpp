// The tray controller asleep, offline and back, against the sandbox, with logind and
// NetworkManager stand-ins on a private system bus: no polls and no error picture while away,
// one poll at once when back, failures of the first moments retried rather than shown, a long
// absence caught up without a tweet missing, and summed up in a digest instead of a flood.
#include <gtest/gtest.h>

#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "client_records.h"
#include "sandbox_client.h"
#include "support/sandbox_program.h"
#include "support/sandbox_signin.h"
#include "support/shell_test_support.h"
#include "support/system_bus_mocks.h"
#include "system_watch.h"
#include "uMain.h"
#include "uTweet.h"

using namespace quillory::shell;

namespace {

const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::QtEnvironment);

// The Following timeline is read unsigned: the service counts it by address.
const std::string kCaller = "addr:127.0.0.1";

class AwayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info = quillory::test::loadSandbox();
    admin = std::make_unique<quillory::test::SandboxAdmin>(info);
    admin->reset();
    mocks = std::make_unique<quillory::test::SystemBusMocks>();
  }
  void TearDown() override {
    admin->clearFaults();
    frmMain.reset();
    mocks.reset();
  }

  // The program signed in and polled once, watching the system bus; failures just after a
  // return are retried after AFirstRetry (and then twice as long each time) for as long as the
  // test's clock says.
  void Start(std::chrono::milliseconds AFirstRetry = std::chrono::milliseconds(20)) {
    frmMain.reset();
    TMainOptions options = quillory::test::sandboxProgramOptions(
        info, std::filesystem::path(tmp.path().toStdString()));
    options.Presenter =
        std::make_unique<quillory::test::SandboxSignIn>(info, info.user, info.password);
    options.Back = {std::chrono::milliseconds(60000), AFirstRetry};
    options.Clock = [this] { return now; };
    frmMain = std::make_unique<TfrmMain>(std::move(options));
    frmMain->FormCreate();
    Settle();
    ASSERT_EQ(frmMain->TrayImage(), tiTrayNormal) << frmMain->LastError();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frmMain->System().Inhibiting() && frmMain->System().NetworkKnown(); }, 20000));
    ASSERT_EQ(mocks->inhibitors(), 1);
  }

  TfrmTweet& popup() { return *quillory::test::findWindow<TfrmTweet>("frmTweet"); }

  void Settle() {
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frmMain->Pending() == 0 && !frmMain->Busy(); }, 60000));
  }

  std::int64_t SinceOfClient() {
    std::int64_t since = 0;
    frmMain->Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
      since = ATwitter.Timelines().Following().SinceID();
    });
    return since;
  }

  quillory::test::ProgramDir dir;
  QTemporaryDir tmp;
  quillory::test::SandboxInfo info;
  std::unique_ptr<quillory::test::SandboxAdmin> admin;
  std::unique_ptr<quillory::test::SystemBusMocks> mocks;
  std::unique_ptr<TfrmMain> frmMain;
  std::chrono::steady_clock::time_point now{};
};

TEST_F(AwayTest, SleepStopsPollingAndWakingPollsOnce) {
  Start();
  const QString hint = frmMain->TrayHint();
  const std::int64_t before = admin->received(kCaller);
  mocks->prepareForSleep(true);
  // The program lets the machine sleep once nothing is under way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return mocks->inhibitors() == 0; }, 20000));
  EXPECT_TRUE(frmMain->Away());
  EXPECT_EQ(frmMain->TrayImage(), tiTraySuspended);
  EXPECT_NE(frmMain->TrayHint(), hint);
  ASSERT_EQ(admin->makeTweets(2, info.user), 2);
  frmMain->tmrCheckFeedTimer();
  frmMain->tmrCheckFeedTimer();
  Settle();
  EXPECT_EQ(admin->received(kCaller), before);

  // A new display starts empty.
  popup().hide();
  mocks->prepareForSleep(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return admin->received(kCaller) > before; }, 20000));
  Settle();
  EXPECT_EQ(admin->received(kCaller), before + 1);
  EXPECT_FALSE(frmMain->Away());
  EXPECT_EQ(frmMain->TrayImage(), tiTrayNormal) << frmMain->LastError();
  EXPECT_EQ(frmMain->TrayHint(), hint);
  EXPECT_EQ(popup().CardCount(), 2u);
  // Awake again, the program holds its inhibitor again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return mocks->inhibitors() == 1; }, 20000));
}

TEST_F(AwayTest, SleepStopsThePollInFlightWithoutAnError) {
  Start();
  {
    quillory::test::ScopedFaults faults(*admin);
    faults.inject("kind=stall&stall_ms=60000&path=/1/statuses/following_timeline.json");
    frmMain->tmrCheckFeedTimer();
    ASSERT_TRUE(frmMain->Busy());
    mocks->prepareForSleep(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mocks->inhibitors() == 0; }, 20000));
    Settle();
    EXPECT_EQ(frmMain->TrayImage(), tiTraySuspended);
    EXPECT_FALSE(frmMain->LastError().empty());
  }
  ASSERT_EQ(admin->makeTweets(1, info.user), 1);
  popup().hide();
  const std::int64_t since = frmMain->SinceID();
  mocks->prepareForSleep(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frmMain->SinceID() != since; }, 20000));
  Settle();
  EXPECT_EQ(popup().CardCount(), 1u);
  EXPECT_EQ(frmMain->TrayImage(), tiTrayNormal) << frmMain->LastError();
}

TEST_F(AwayTest, OfflineShowsTheOfflineStateAndSendsNothing) {
  Start();
  const QString hint = frmMain->TrayHint();
  const std::int64_t before = admin->received(kCaller);
  mocks->setNetworkState(quillory::test::SystemBusMocks::kDisconnected);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frmMain->Away(); }, 20000));
  EXPECT_EQ(frmMain->TrayImage(), tiTraySuspended);
  EXPECT_EQ(frmMain->TrayHint(), "Offline: new tweets are fetched once the network is back");
  for (int i = 0; i < 3; ++i) frmMain->tmrCheckFeedTimer();
  Settle();
  EXPECT_EQ(admin->received(kCaller), before);
  // Offline is no reason to keep the machine awake.
  EXPECT_EQ(mocks->inhibitors(), 1);

  mocks->setNetworkState(quillory::test::SystemBusMocks::kConnectedGlobal);
  ASSERT_TRUE(QTest::qWaitFor([&] { return admin->received(kCaller) > before; }, 20000));
  Settle();
  EXPECT_EQ(admin->received(kCaller), before + 1);
  EXPECT_EQ(frmMain->TrayImage(), tiTrayNormal);
  EXPECT_EQ(frmMain->TrayHint(), hint);
}

// While away the poll clock rests; a Suspend chosen meanwhile still holds once the network is
// back: no poll and no clock then.
TEST_F(AwayTest, ThePollClockRestsWhileOfflineAndSuspendHoldsAcrossTheReturn) {
  Start();
  QTimer& clock = *quillory::test::findPart<QTimer>(*frmMain, "tmrCheckFeed");
  ASSERT_TRUE(clock.isActive());
  mocks->setNetworkState(quillory::test::SystemBusMocks::kDisconnected);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frmMain->Away(); }, 20000));
  EXPECT_FALSE(clock.isActive());

  frmMain->miSuspendClick();
  ASSERT_TRUE(frmMain->Suspended());
  const std::int64_t before = admin->received(kCaller);
  mocks->setNetworkState(quillory::test::SystemBusMocks::kConnectedGlobal);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frmMain->Away(); }, 20000));
  Settle();
  EXPECT_FALSE(clock.isActive());
  EXPECT_EQ(admin->received(kCaller), before);

  frmMain->miSuspendClick();
  EXPECT_TRUE(clock.isActive());
}

// A system bus without NetworkManager: online as ever, the polls go on.
TEST_F(AwayTest, WithoutNetworkManagerThePollsGoOn) {
  mocks.reset();
  mocks = std::make_unique<quillory::test::SystemBusMocks>(false);
  Start();
  EXPECT_FALSE(frmMain->Away());
  const std::int64_t before = admin->received(kCaller);
  frmMain->tmrCheckFeedTimer();
  Settle();
  EXPECT_EQ(admin->received(kCaller), before + 1);
  EXPECT_EQ(frmMain->TrayImage(), tiTrayNormal) << frmMain->LastError();
}

// Just back, the network may need a moment more: failures then are tried again soon and never
// shown; once the moment is over (by the test's clock), a failure is an error as ever.
TEST_F(AwayTest, FailuresJustAfterReturnAreRetriedNotShown) {
  struct Case {
    const char* name;
    std::chrono::seconds later;  // on the test's clock, when the retry comes
    int failures;                // answers that fail
    TTrayImage image;
  };
  // The retry signs in first, and the refresh after the sign-in fetches the timeline too: three
  // failures fail the retry whole.
  const Case cases[] = {
      {"within the grace", std::chrono::seconds(0), 2, tiTrayNormal},
      {"after it", std::chrono::seconds(61), 3, tiTrayError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Past the grace, the first retry waits for the test, which moves the clock before it.
    Start(c.later.count() == 0 ? std::chrono::milliseconds(20) : std::chrono::hours(1));
    mocks->setNetworkState(quillory::test::SystemBusMocks::kDisconnected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frmMain->Away(); }, 20000));
    const std::int64_t before = admin->received(kCaller);
    quillory::test::ScopedFaults faults(*admin);
    faults.inject("kind=status&status=503&count=" + std::to_string(c.failures) +
                  "&path=/1/statuses/following_timeline.json");
    mocks->setNetworkState(quillory::test::SystemBusMocks::kConnectedGlobal);
    // Back: a poll at once, which fails within the grace and is retried.
    ASSERT_TRUE(QTest::qWaitFor([&] { return admin->received(kCaller) > before; }, 20000));
    if (c.later.count() > 0) {
      Settle();
      ASSERT_EQ(frmMain->TrayImage(), tiTrayNormal) << frmMain->LastError();
      QTimer* retry = nullptr;
      for (QTimer* timer : frmMain->findChildren<QTimer*>("tmrRetry")) {
        if (timer->isActive()) retry = timer;
      }
      ASSERT_NE(retry, nullptr);
      now += c.later;
      retry->start(0);
    }
    // Retried: within the grace until the service answers (the failures, then the fetch that
    // succeeds); after it the retry's failure is shown.
    const std::int64_t tries = c.image == tiTrayNormal ? c.failures + 1 : c.failures;
    ASSERT_TRUE(QTest::qWaitFor([&] { return admin->received(kCaller) >= before + tries; }, 20000));
    Settle();
    EXPECT_EQ(frmMain->TrayImage(), c.image) << frmMain->LastError();
  }
}

// Three hundred tweets while asleep: the poll at the wake fetches them all in two answers, shows
// the newest few and one digest whose "Show" replays the rest.
TEST_F(AwayTest, ALongAbsenceIsCaughtUpAndSummedUp) {
  Start();
  const std::int64_t before = admin->received(kCaller);
  mocks->prepareForSleep(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mocks->inhibitors() == 0; }, 20000));
  // None mentions the account: a mention would be shown on its own, outside the digest.
  ASSERT_EQ(admin->makeTweetsSaying(300, info.user, "Back soon"), 300);
  popup().hide();
  mocks->prepareForSleep(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frmMain->DigestText().isEmpty(); }, 30000));
  Settle();
  EXPECT_EQ(admin->received(kCaller), before + 2);
  EXPECT_EQ(frmMain->DigestText(), "300 new tweets while you were away");
  TfrmTweet& cards = popup();
  ASSERT_EQ(cards.CardCount(), kDigestShown);
  EXPECT_EQ(cards.Card(0)->Tweet().ID, SinceOfClient());
  EXPECT_EQ(frmMain->SinceID(), SinceOfClient());
  // Every one of them is held, oldest first after what came before.
  std::vector<std::int64_t> held;
  frmMain->Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
    const quillory::TTwitterTimeline& following = ATwitter.Timelines().Following();
    for (std::int32_t i = following.TweetCount() - 300; i < following.TweetCount(); ++i) {
      held.push_back(TweetID(*following.Tweets(i)));
    }
  });
  ASSERT_EQ(held.size(), 300u);
  EXPECT_TRUE(std::is_sorted(held.begin(), held.end()));

  // A click on the digest beside the tray replays them as a poll would have shown them; SinceID
  // stays at the newest.
  cards.hide();
  const std::int64_t since = SinceOfClient();
  QSystemTrayIcon* tray = quillory::test::findPart<QSystemTrayIcon>(*frmMain, "TrayIcon");
  ASSERT_NE(tray, nullptr);
  emit tray->messageClicked();
  ASSERT_TRUE(QTest::qWaitFor([&] { return cards.CardCount() == 300u; }, 60000));
  Settle();
  EXPECT_EQ(cards.Card(0)->Tweet().ID, held.back());
  EXPECT_EQ(cards.Card(299)->Tweet().ID, held.front());
  EXPECT_EQ(SinceOfClient(), since);
}

// More than could be fetched: the digest says so.
TEST_F(AwayTest, AGapIsTold) {
  Start();
  frmMain->Client().SetCatchUpLimits({20, 40, 4, 2});
  ASSERT_EQ(admin->makeTweetsSaying(60, info.user, "Back soon"), 60);
  frmMain->tmrCheckFeedTimer();
  Settle();
  EXPECT_EQ(frmMain->DigestText(),
            "40 new tweets while you were away\nMore tweets came than could be fetched");
  EXPECT_EQ(frmMain->TrayImage(), tiTrayNormal);
}

// A few new tweets are shown each as ever, with no digest.
TEST_F(AwayTest, AFewNewTweetsAreShownEach) {
  Start();
  popup().hide();
  ASSERT_EQ(admin->makeTweets(static_cast<int>(kDigestAbove), info.user),
            static_cast<int>(kDigestAbove));
  frmMain->tmrCheckFeedTimer();
  Settle();
  EXPECT_TRUE(frmMain->DigestText().isEmpty());
  EXPECT_EQ(popup().CardCount(), kDigestAbove);
}

}  // namespace
