// The desktop program with an account on another kind of server, one test program per kind
// (its sandbox fixture's layout names the kind): "Add an Account" with the server's address,
// the sign-in in the real sign-in window (the driver plays the user on the server's own pages),
// the poll, a post, and a card's favourite, repeat, reply and unfollow; a "Cancel" at the server
// and an address where no known server answers end with a message.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_TokenStore.h"
#include "error_display.h"
#include "picture_button.h"
#include "sandbox_client.h"
#include "support/sandbox_program.h"
#include "support/shell_test_support.h"
#include "transport_support.h"
#include "uMain.h"
#include "uPostTweet.h"
#include "uTweet.h"
#include "uTweetFrame.h"

using namespace quillory::shell;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::XvfbEnvironment);

class ServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillory::test::UseHeadlessBrowser();
    info = quillory::test::loadSandbox();
    admin = std::make_unique<quillory::test::SandboxAdmin>(info);
    admin->reset();
    SetErrorDisplay([this](const std::string& AMessage) { errors.push_back(AMessage); });
    // The sign-in window is the real one; the driver in it types what the user would.
    ::setenv("QUILLORY_SIGNIN_HELPER", QUILLORY_SIGNIN_DRIVER_EXE, 1);
    ::setenv("QUILLORY_SIGNIN_DRIVER", "form", 1);
    ::setenv("QUILLORY_SIGNIN_USER", info.user.c_str(), 1);
    ::setenv("QUILLORY_SIGNIN_PASSWORD", info.password.c_str(), 1);
  }
  void TearDown() override {
    SetErrorDisplay(nullptr);
    for (const char* name : {"QUILLORY_SIGNIN_HELPER", "QUILLORY_SIGNIN_DRIVER",
                             "QUILLORY_SIGNIN_USER", "QUILLORY_SIGNIN_PASSWORD"}) {
      ::unsetenv(name);
    }
  }

  // The program of a deployment whose own service is elsewhere (nothing answers there): the
  // sandbox is another server to it. AService names the own service, AKey its consumer,
  // ACallback where servers send the browser back to.
  std::unique_ptr<TfrmMain> Program(
      const std::string& AService = "ApiHost=127.0.0.1:1",
      const std::string& AKey = "ApiKey=ownkey\nApiSecret=ownsecret",
      const std::string& ACallback = "https://quillory.invalid/callback") {
    const std::filesystem::path root = tmp.path().toStdString();
    TMainOptions options = quillory::test::sandboxProgramOptions(info, root);
    std::ofstream(options.DeploymentFile)
        << "[Application]\n"
        << AKey << "\nApplicationName=Quillory\n"
        << "CallbackURL=" << ACallback << "\n"
        << "[Service]\n"
        << AService << "\nCAFile=" << info.caFile << "\nSiteURL=https://own.invalid/\n";
    auto program = std::make_unique<TfrmMain>(std::move(options));
    program->FormCreate();
    Settle(*program);
    post = std::make_unique<TfrmPostTweet>(program->PostTweetAction());
    program->SetPostWindow(post.get());
    return program;
  }

  static void Settle(TfrmMain& AMain) {
    // A sign-in starts the browser engine in a program of its own: give it its time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return AMain.Pending() == 0; }, 240000));
  }

  // "Add an Account", the address typed into its dialog, "Sign In".
  void AddAccount(TfrmMain& AMain, const std::string& AAddress) {
    AMain.findChild<QAction*>("miAddAccount")->trigger();
    QWidget* dialog = quillory::test::waitForWindow<QWidget>("frmServerAddress");
    ASSERT_NE(dialog, nullptr);
    auto* box = dialog->findChild<QLineEdit*>("edServerAddress");
    ASSERT_NE(box, nullptr);
    // Prefilled with the deployment's own service.
    EXPECT_EQ(box->text(), "https://127.0.0.1:1/");
    box->setText(QString::fromStdString(AAddress));
    dialog->findChild<QPushButton*>("btnSignIn")->click();
    // The interface is free while the client thread finds the server and signs in.
    EXPECT_TRUE(AMain.Busy());
    Settle(AMain);
  }

  // The program's popup with its cards (one program at a time).
  static TfrmTweet& Popup() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* popup = qobject_cast<TfrmTweet*>(window)) return *popup;
    }
    throw std::runtime_error("no popup");
  }

  // The server's name for itself in account names: "host:port".
  std::string Host() const { return info.apiHost; }

  std::int64_t Favorites(TfrmMain& AMain) {
    std::int64_t count = -1;
    AMain.Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
      count = ATwitter.GetUserInfo(info.user, false)->Favorites();
    });
    return count;
  }

  // Presses a card's button and waits until its action has ended; true when it succeeded.
  bool Press(TfrTweet& ACard, const char* AButton) {
    auto* button = ACard.findChild<PictureButton*>(AButton);
    if (!button) return false;
    const std::size_t before = errors.size();
    button->Press();
    const bool ended = QTest::qWaitFor([&] { return button->isEnabled(); }, 60000);
    QTest::qWait(0);  // errors are shown once the handler has returned
    return ended && errors.size() == before;
  }

  quillory::test::ProgramDir dir;
  QTemporaryDir tmp;
  quillory::test::SandboxInfo info;
  std::unique_ptr<quillory::test::SandboxAdmin> admin;
  std::unique_ptr<TfrmPostTweet> post;
  std::vector<std::string> errors;
};

TEST_F(ServersTest, AnAccountOnTheServerSignsInPollsPostsAndActsFromACard) {
  admin->makeTweets(2, info.user);
  auto frmMain = Program();
  ASSERT_TRUE(frmMain->AccountItems().isEmpty());
  AddAccount(*frmMain, info.baseUrl + "/");
  ASSERT_TRUE(errors.empty()) << errors.front();

  // Listed with its server, signed in and the newest tweet shown.
  const std::string account = info.user + "@" + Host();
  EXPECT_EQ(frmMain->Username(), account);
  ASSERT_EQ(frmMain->AccountItems().size(), 1);
  QMenu* item = frmMain->AccountItems()[0];
  EXPECT_EQ(item->title().toStdString(), info.user + " at " + Host());
  EXPECT_EQ(TfrmMain::AccountName(item), account);
  EXPECT_TRUE(item->menuAction()->isChecked());
  EXPECT_TRUE(frmMain->TrayHint().contains(QString::fromStdString("\n@" + info.user + "\n")));
  TfrmTweet& popup = Popup();
  ASSERT_EQ(popup.CardCount(), 1u);

  // The start's failure at the own service still marks the tray: the next tick signs in again
  // and polls, which clears it.
  frmMain->tmrCheckFeedTimer();
  Settle(*frmMain);
  EXPECT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();

  // The poll: the signed home timeline of this server.
  const std::size_t before = popup.CardCount();
  ASSERT_EQ(admin->makeTweets(3, info.user), 3);
  frmMain->tmrCheckFeedTimer();
  Settle(*frmMain);
  EXPECT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  EXPECT_EQ(popup.CardCount(), before + 3);
  EXPECT_TRUE(errors.empty());

  // The post window counts against this server's limit, and posts there.
  frmMain->TrayIconClick();
  auto* counter = post->findChild<QLabel*>("lblChars");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->text().toInt(), post->TextLimit());
  std::int32_t limit = 0;
  frmMain->Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
    limit = ATwitter.Server().TextLimit();
  });
  EXPECT_EQ(post->TextLimit(), limit);
  auto* text = post->findChild<QTextEdit*>("rePostTweet");
  ASSERT_NE(text, nullptr);
  text->setPlainText(QStringLiteral("Posted to another server %1").arg(::getpid()));
  post->imgPostClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !post->Posting(); }, 60000));
  EXPECT_EQ(post->PostError(), "");

  // A card's actions act as this account on this server.
  TfrTweet& card = *popup.Card(0);
  const std::int64_t favorites = Favorites(*frmMain);
  EXPECT_TRUE(Press(card, "imgFavorite")) << (errors.empty() ? "" : errors.back());
  EXPECT_EQ(Favorites(*frmMain), favorites + 1);
  EXPECT_TRUE(Press(card, "imgRetweet")) << (errors.empty() ? "" : errors.back());
  auto* reply = card.findChild<QTextEdit*>("memReply");
  ASSERT_NE(reply, nullptr);
  reply->setPlainText(QString::fromStdString("@" + card.Tweet().ScreenName + " a reply"));
  EXPECT_TRUE(Press(card, "imgReply")) << (errors.empty() ? "" : errors.back());
  EXPECT_TRUE(Press(card, "imgUnfollow")) << (errors.empty() ? "" : errors.back());

  // Another start finds the account with its server and polls without a sign-in.
  frmMain.reset();
  ::setenv("QUILLORY_SIGNIN_DRIVER", "close", 1);
  auto again = Program();
  ASSERT_EQ(again->AccountItems().size(), 1);
  EXPECT_EQ(again->Username(), account);
  EXPECT_EQ(again->TrayImage(), 0) << again->LastError();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// A deployment may name its own service by address, a server of this kind: the first start
// signs in a new account there, with no consumer key of the deployment's, and lists it by name.
TEST_F(ServersTest, TheDeploymentsOwnServiceMayBeThisKindOfServer) {
  admin->makeTweets(1, info.user);
  auto frmMain = Program("Server=" + info.baseUrl + "/", "");
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(frmMain->Username(), info.user);
  ASSERT_EQ(frmMain->AccountItems().size(), 1);
  EXPECT_EQ(frmMain->AccountItems()[0]->title().toStdString(), info.user);
  EXPECT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  EXPECT_EQ(Popup().CardCount(), 1u);
}

// An application that asks the server to show a code rather than to call back: the sign-in
// window reads the code off the server's page.
TEST_F(ServersTest, ACodeTheServerShowsIsReadOffItsPage) {
  const std::string outOfBand = info.layout == "friendica" ? "urn:ietf:wg:oauth:2.0:oob" : "oob";
  auto frmMain = Program("ApiHost=127.0.0.1:1", "ApiKey=ownkey\nApiSecret=ownsecret", outOfBand);
  AddAccount(*frmMain, info.baseUrl);
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(frmMain->Username(), info.user + "@" + Host());
  EXPECT_EQ(frmMain->AccountItems().size(), 1);
}

// "Cancel" on the server's page (where its pages have none, the window closed): no account, and
// the user is told.
TEST_F(ServersTest, CancelAtTheServerEndsTheSignInWithAMessage) {
  auto frmMain = Program();
  ::setenv("QUILLORY_SIGNIN_DRIVER", "refuse", 1);
  AddAccount(*frmMain, info.baseUrl);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors.front().find(Host()), std::string::npos) << errors.front();
  EXPECT_TRUE(frmMain->AccountItems().isEmpty());
  EXPECT_EQ(frmMain->Username(), "");
}

// An address where none of the known kinds of server answers: a message naming it.
TEST_F(ServersTest, AnAddressOfNoKnownServerIsNamedInTheMessage) {
  auto frmMain = Program();
  const std::string address = info.baseUrl + "/nothing/here/";
  AddAccount(*frmMain, address);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors.front().find(Host() + "/nothing/here"), std::string::npos) << errors.front();
  EXPECT_TRUE(frmMain->AccountItems().isEmpty());
}

}  // namespace
