// The desktop program with several accounts polled at once: two on the own service (the sandbox)
// and one on a second sandbox of another kind, each signed in through "Add an Account", each
// polled on a client thread of its own. Each account's tweets reach the interface as its own; a
// tweet two accounts see is shown once; a card's favourite acts as the card's account; unchecking
// "Activate" stops an account's polls and marks it not "Active"; a hanging server delays no other
// account's polls, and Quit ends them all.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_TokenStore.h"
#include "error_display.h"
#include "link_edit.h"
#include "picture_button.h"
#include "sandbox_client.h"
#include "server_browser.h"
#include "support/sandbox_program.h"
#include "support/shell_test_support.h"
#include "uMain.h"
#include "uPostTweet.h"
#include "uTweet.h"
#include "uTweetFrame.h"

using namespace quillory::shell;
using quillory::test::findPart;

namespace {

const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::QtEnvironment);

// The user at the sign-in pages: who signs in next is set before each sign-in, which the test
// starts one at a time.
class NextUserSignIn : public quillory::TTwitterLoginPresenter {
 public:
  void Next(const quillory::test::SandboxInfo& AServer, const std::string& AUser,
            const std::string& APassword) {
    FNext = std::make_unique<quillory::test::TServerBrowser>(AServer, AUser, APassword);
  }
  quillory::TTwitterLoginResult ShowLoginPage(const quillory::TTwitterLoginPage& APage) override {
    if (!FNext) return {};
    return FNext->ShowLoginPage(APage);
  }

 private:
  std::unique_ptr<quillory::test::TServerBrowser> FNext;
};

class MultiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    own = quillory::test::loadSandbox();
    other = quillory::test::loadSandboxLayout("statusnet");
    ownAdmin = std::make_unique<quillory::test::SandboxAdmin>(own);
    otherAdmin = std::make_unique<quillory::test::SandboxAdmin>(other);
    ownAdmin->reset();
    otherAdmin->reset();
    SetErrorDisplay([this](const std::string& AMessage) { errors.push_back(AMessage); });
  }
  void TearDown() override { SetErrorDisplay(nullptr); }

  std::unique_ptr<TfrmMain> Program() {
    // Each sandbox has a certificate authority of its own: the program trusts both.
    quillory::test::SandboxInfo trusted = own;
    trusted.caFile = tmp.filePath(QStringLiteral("both-ca.pem")).toStdString();
    {
      std::ofstream both(trusted.caFile);
      for (const std::string& file : {own.caFile, other.caFile})
        both << std::ifstream(file).rdbuf();
    }
    TMainOptions options = quillory::test::sandboxProgramOptions(trusted, tmp.path().toStdString());
    auto presenter = std::make_unique<NextUserSignIn>();
    signIn = presenter.get();
    options.Presenter = std::move(presenter);
    return std::make_unique<TfrmMain>(std::move(options));
  }

  static void Settle(TfrmMain& AMain) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return AMain.Pending() == 0; }, 60000));
  }

  // "Add an Account" at AAddress, signed in as AUser.
  void AddAccount(TfrmMain& AMain, const quillory::test::SandboxInfo& AServer,
                  const std::string& AUser, const std::string& APassword) {
    signIn->Next(AServer, AUser, APassword);
    AMain.findChild<QAction*>("miAddAccount")->trigger();
    QWidget* dialog = quillory::test::waitForWindow<QWidget>("frmServerAddress");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("edServerAddress")
        ->setText(QString::fromStdString(AServer.baseUrl + "/"));
    dialog->findChild<QPushButton*>("btnSignIn")->click();
    Settle(AMain);
  }

  static TfrmTweet& Popup() { return *quillory::test::findWindow<TfrmTweet>("frmTweet"); }

  // The cards on screen by tweet id, with the account each came to; a tweet shown twice fails.
  static std::map<std::int64_t, TTweetCardData> Cards() {
    std::map<std::int64_t, TTweetCardData> cards;
    for (std::size_t i = 0; i < Popup().CardCount(); ++i) {
      const TTweetCardData& tweet = Popup().Card(i)->Tweet();
      EXPECT_TRUE(cards.emplace(tweet.ID, tweet).second) << "shown twice: " << tweet.ID;
    }
    return cards;
  }

  // A count of AUser's record (its favourites, its tweets) as the account AAccount's client sees
  // it.
  static std::int64_t CountOf(TfrmMain& AMain, const std::string& AAccount,
                              const std::string& AUser,
                              std::int64_t (quillory::TTwitterUser::*ACount)() const) {
    std::int64_t count = -1;
    AMain.Client(AAccount)->Call(
        [&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
          count = ((*ATwitter.GetUserInfo(AUser, false)).*ACount)();
        });
    return count;
  }
  static std::int64_t Favorites(TfrmMain& AMain, const std::string& AAccount,
                                const std::string& AUser) {
    return CountOf(AMain, AAccount, AUser, &quillory::TTwitterUser::Favorites);
  }
  static std::int64_t TweetsOf(TfrmMain& AMain, const std::string& AAccount,
                               const std::string& AUser) {
    return CountOf(AMain, AAccount, AUser, &quillory::TTwitterUser::TweetCount);
  }

  static std::int32_t ActiveValue(TfrmMain& AMain, const std::string& AName) {
    std::int32_t value = -1;
    AMain.Client().Call([&](quillory::TTwitter&, quillory::TTwitterTokenRegistry& ARegistry) {
      value = ARegistry.ReadActive(AName).value_or(-1);
    });
    return value;
  }

  quillory::test::ProgramDir dir;
  QTemporaryDir tmp;
  quillory::test::SandboxInfo own;
  quillory::test::SandboxInfo other;
  std::unique_ptr<quillory::test::SandboxAdmin> ownAdmin;
  std::unique_ptr<quillory::test::SandboxAdmin> otherAdmin;
  NextUserSignIn* signIn = nullptr;
  std::vector<std::string> errors;
};

TEST_F(MultiTest, ThreeAccountsOnTwoServersArePolledAtOnceEachAsItself) {
  auto frmMain = Program();
  // The first start signs in a first account at the own service.
  signIn->Next(own, own.user, own.password);
  frmMain->FormCreate();
  Settle(*frmMain);
  ASSERT_EQ(frmMain->Username(), own.user);
  AddAccount(*frmMain, own, own.user2, own.password2);
  AddAccount(*frmMain, other, other.user, other.password);
  ASSERT_TRUE(errors.empty()) << errors.front();

  const std::string elsewhere = other.user + "@" + other.apiHost;
  const std::vector<std::string> all{own.user, own.user2, elsewhere};
  ASSERT_EQ(frmMain->PolledAccounts(), all);
  // Each polls on its own clock.
  const auto clocks = [&] {
    int running = 0;
    for (QTimer* clock : frmMain->findChildren<QTimer*>("tmrCheckFeed"))
      running += clock->isActive();
    return running;
  };
  EXPECT_EQ(clocks(), 3);
  ASSERT_EQ(frmMain->AccountItems().size(), 3);
  for (QMenu* item : frmMain->AccountItems()) {
    SCOPED_TRACE(TfrmMain::AccountName(item));
    EXPECT_TRUE(item->menuAction()->isChecked());
    EXPECT_TRUE(TfrmMain::ActivateItem(item)->isChecked());
    EXPECT_EQ(ActiveValue(*frmMain, TfrmMain::AccountName(item)), 1);
  }
  // Each its own client, signed in as itself.
  for (const std::string& name : all) {
    std::string signedIn;
    frmMain->Client(name)->Call(
        [&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
          signedIn = ATwitter.Account().Text();
        });
    EXPECT_EQ(signedIn, name);
  }

  // New tweets on both servers: each reaches the interface with the account it came to, and one
  // that both accounts of the own service see is shown once.
  const std::map<std::int64_t, TTweetCardData> before = Cards();
  ASSERT_EQ(ownAdmin->makeTweets(1, own.user), 1);
  ASSERT_EQ(otherAdmin->makeTweets(1, other.user), 1);
  frmMain->tmrCheckFeedTimer();
  Settle(*frmMain);
  EXPECT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  std::map<std::string, int> newCards;
  const TTweetCardData* fromElsewhere = nullptr;
  std::size_t fromElsewhereAt = 0;
  std::int64_t ownNew = 0;
  const std::map<std::int64_t, TTweetCardData> after = Cards();
  for (const auto& [id, card] : after) {
    if (before.count(id) && before.at(id).Account == card.Account) continue;
    ++newCards[card.Account];
    const QString expected =
        card.Account == elsewhere
            ? QString::fromStdString("to @" + other.user + " at " + other.apiHost)
            : QString::fromStdString("to @" + card.Account);
    EXPECT_EQ(card.To, expected) << card.Account;
    if (card.Account == elsewhere) fromElsewhere = &after.at(id);
    if (card.Account != elsewhere) ownNew = id;
  }
  EXPECT_EQ(newCards[elsewhere], 1);
  EXPECT_EQ(newCards[own.user] + newCards[own.user2], 1);
  ASSERT_NE(fromElsewhere, nullptr);
  for (std::size_t i = 0; i < Popup().CardCount(); ++i) {
    if (Popup().Card(i)->Tweet().ID == fromElsewhere->ID &&
        Popup().Card(i)->Tweet().Account == elsewhere) {
      fromElsewhereAt = i;
    }
  }

  // A favourite from the card of the account elsewhere acts as that account, on its server.
  const std::int64_t favoritesElsewhere = Favorites(*frmMain, elsewhere, other.user);
  const std::int64_t favoritesOwn = Favorites(*frmMain, own.user, own.user);
  auto* favorite = Popup().Card(fromElsewhereAt)->findChild<PictureButton*>("imgFavorite");
  ASSERT_NE(favorite, nullptr);
  favorite->Press();
  ASSERT_TRUE(QTest::qWaitFor([&] { return favorite->isEnabled(); }, 60000));
  QTest::qWait(0);
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(Favorites(*frmMain, elsewhere, other.user), favoritesElsewhere + 1);
  EXPECT_EQ(Favorites(*frmMain, own.user, own.user), favoritesOwn);

  // "3 Last Tweets": the newest three of all polled accounts, oldest first, on a new display
  // (the newest card on top): the two new tweets, the one both accounts of the own service saw
  // once, and the newest before them.
  Popup().hide();
  frmMain->mi3LastTweetsClick();
  Settle(*frmMain);
  ASSERT_EQ(Popup().CardCount(), 3u);
  std::vector<std::int64_t> lastThree;
  for (std::size_t i = 0; i < Popup().CardCount(); ++i) {
    lastThree.push_back(Popup().Card(i)->Tweet().ID);
    if (i > 0) EXPECT_GE(Popup().Card(i - 1)->Tweet().Created, Popup().Card(i)->Tweet().Created);
  }
  EXPECT_EQ(std::count(lastThree.begin(), lastThree.end(), fromElsewhere->ID), 1);
  EXPECT_EQ(std::count(lastThree.begin(), lastThree.end(), ownNew), 1);

  // "Activate" unchecked (while "3 Last Tweets" waits for its answer: the other accounts'
  // tweets come all the same): the account is no longer polled and no longer "Active".
  QMenu* second = frmMain->AccountItems()[1];
  ASSERT_EQ(TfrmMain::AccountName(second), own.user2);
  Popup().hide();
  frmMain->mi3LastTweetsClick();
  TfrmMain::ActivateItem(second)->trigger();
  EXPECT_FALSE(second->menuAction()->isChecked());
  EXPECT_FALSE(TfrmMain::ActivateItem(second)->isChecked());
  EXPECT_EQ(frmMain->Client(own.user2), nullptr);
  EXPECT_EQ(frmMain->PolledAccounts(), (std::vector<std::string>{own.user, elsewhere}));
  EXPECT_EQ(clocks(), 2);
  Settle(*frmMain);
  EXPECT_TRUE(Popup().isVisible());
  EXPECT_EQ(Popup().CardCount(), 3u);
  EXPECT_EQ(ActiveValue(*frmMain, own.user2), 0);
  EXPECT_EQ(ActiveValue(*frmMain, own.user), 1);
  // Checked again: polled again, on a new thread.
  signIn->Next(own, own.user2, own.password2);
  TfrmMain::ActivateItem(second)->trigger();
  Settle(*frmMain);
  EXPECT_TRUE(second->menuAction()->isChecked());
  ASSERT_NE(frmMain->Client(own.user2), nullptr);
  EXPECT_EQ(ActiveValue(*frmMain, own.user2), 1);
  EXPECT_TRUE(errors.empty()) << errors.front();

  // The own service hangs on its next timeline answers: the account elsewhere is polled all the
  // same, and Quit ends every thread, the hanging ones too.
  quillory::test::ScopedFaults faults(*ownAdmin);
  faults.inject("kind=stall&stall_ms=600000&count=2&path=/1/statuses/");
  ASSERT_EQ(otherAdmin->makeTweets(1, other.user), 1);
  const auto cardsOf = [](const std::string& AAccount) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < Popup().CardCount(); ++i)
      n += Popup().Card(i)->Tweet().Account == AAccount;
    return n;
  };
  const std::size_t shown = cardsOf(elsewhere);
  frmMain->tmrCheckFeedTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return cardsOf(elsewhere) == shown + 1; }, 60000));
  EXPECT_TRUE(frmMain->Busy());
  QTimer::singleShot(0, findPart<QAction>(*frmMain, "miQuit"), &QAction::trigger);
  EXPECT_EQ(quillory::test::runMainLoop(), 0);
  for (const std::string& name : all) EXPECT_TRUE(frmMain->Client(name)->Stopped()) << name;
}

TEST_F(MultiTest, ThePostWindowPostsAsTheChosenAccountAndAMentionOfAnyPolledAccountIsMarked) {
  auto frmMain = Program();
  signIn->Next(own, own.user, own.password);
  frmMain->FormCreate();
  Settle(*frmMain);
  AddAccount(*frmMain, own, own.user2, own.password2);
  AddAccount(*frmMain, other, other.user, other.password);
  ASSERT_TRUE(errors.empty()) << errors.front();
  const std::string elsewhere = other.user + "@" + other.apiHost;

  // The post window offers every polled account and posts as the one chosen.
  TfrmPostTweet window(frmMain->PostTweetAction());
  frmMain->SetPostWindow(&window);
  frmMain->TrayIconClick();
  ASSERT_TRUE(window.cbAccount->isVisible());
  ASSERT_EQ(window.cbAccount->count(), 3);
  window.cbAccount->setCurrentIndex(2);
  ASSERT_EQ(window.ChosenAccount(), elsewhere);
  const std::int64_t ownBefore = TweetsOf(*frmMain, own.user, own.user);
  const std::int64_t elsewhereBefore = TweetsOf(*frmMain, elsewhere, other.user);
  // A text of its own each run: the server refuses the same text again soon after.
  window.rePostTweet->setPlainText(QStringLiteral("Posted as the account elsewhere, %1 %2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(QDateTime::currentMSecsSinceEpoch()));
  window.imgPostClick();
  Settle(*frmMain);
  EXPECT_EQ(window.PostError(), QString());
  EXPECT_EQ(TweetsOf(*frmMain, elsewhere, other.user), elsewhereBefore + 1);
  EXPECT_EQ(TweetsOf(*frmMain, own.user, own.user), ownBefore);

  // A tweet to the first account that names the second, polled as well: a mention; one that
  // names nobody polled is not.
  const std::string mention = "Lunch today, @" + own.user2 + "?";
  const std::string plain = "Nobody named in this one.";
  // Only the cards of this poll count: the sandbox keeps tweets of earlier runs.
  const std::map<std::int64_t, TTweetCardData> before = Cards();
  ASSERT_EQ(ownAdmin->makeTweetBy(own.user, "sam_o_neill", plain), 1);
  ASSERT_EQ(ownAdmin->makeTweetBy(own.user, "sam_o_neill", mention), 1);
  frmMain->tmrCheckFeedTimer();
  Settle(*frmMain);
  std::map<std::string, bool> marked;
  for (const auto& [id, tweet] : Cards()) {
    if (!before.count(id) && (tweet.Msg == mention || tweet.Msg == plain))
      marked[tweet.Msg] = tweet.Mention;
  }
  EXPECT_EQ(marked, (std::map<std::string, bool>{{mention, true}, {plain, false}}));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
