// "Add an Account" before the sign-in: the dialog asking for the server's address, and the post
// window's counter, which follows the text limit of the signed-in account's server; with several
// accounts, the post window's chooser of the account that posts.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <utility>
#include <vector>

#include "link_edit.h"
#include "support/shell_test_support.h"
#include "uPostTweet.h"
#include "uServerAddress.h"

using namespace quillory::shell;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::QtEnvironment);

template <typename T>
T* Child(QWidget& AWindow, const char* AName) {
  T* child = AWindow.findChild<T*>(QString::fromLatin1(AName));
  EXPECT_NE(child, nullptr) << AName;
  return child;
}

TEST(ServerAddress, PrefilledAndNamedForScreenReaders) {
  TfrmServerAddress dialog(QStringLiteral("https://own.example/"));
  auto* box = Child<QLineEdit>(dialog, "edServerAddress");
  auto* signIn = Child<QPushButton>(dialog, "btnSignIn");
  auto* cancel = Child<QPushButton>(dialog, "btnCancel");
  ASSERT_TRUE(box && signIn && cancel);
  EXPECT_EQ(box->text(), "https://own.example/");
  EXPECT_EQ(dialog.Address(), "https://own.example/");
  dialog.show();
  quillory::test::saveScreenshot(dialog, "server-address.png");
  for (QWidget* control :
       {static_cast<QWidget*>(box), static_cast<QWidget*>(signIn), static_cast<QWidget*>(cancel)}) {
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
  }
  // Nothing to sign in to without an address.
  EXPECT_TRUE(signIn->isEnabled());
  box->clear();
  EXPECT_FALSE(signIn->isEnabled());
  QTest::keyClicks(box, "   ");
  EXPECT_FALSE(signIn->isEnabled());
  QTest::keyClicks(box, "social.example ");
  EXPECT_TRUE(signIn->isEnabled());
  EXPECT_EQ(dialog.Address(), "social.example");
}

// The dialog does not hold up the caller: the address arrives once "Sign In" is pressed, and a
// cancelled dialog sends none. Either way it goes away.
TEST(ServerAddress, AskedWithoutWaiting) {
  struct Case {
    const char* button;
    std::optional<QString> chosen;
  };
  const Case cases[] = {{"btnSignIn", QStringLiteral("https://own.example/")},
                        {"btnCancel", std::nullopt}};
  for (const Case& c : cases) {
    std::optional<QString> chosen;
    QPointer<TfrmServerAddress> dialog = TfrmServerAddress::Ask(
        QStringLiteral("https://own.example/"), [&](const QString& A) { chosen = A; });
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(chosen);
    auto* button = Child<QPushButton>(*dialog, c.button);
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(chosen, c.chosen) << c.button;
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 10000)) << c.button;
  }
}

TEST(PostWindow, CounterFollowsTheServersTextLimit) {
  quillory::test::ProgramDir dir;
  TfrmPostTweet post(nullptr);
  auto* counter = Child<QLabel>(post, "lblChars");
  auto* text = post.findChild<QWidget*>(QStringLiteral("rePostTweet"));
  ASSERT_TRUE(counter && text);
  EXPECT_EQ(post.TextLimit(), 140);
  EXPECT_TRUE(text->accessibleDescription().contains("140"));

  post.SetTextLimit(1000);
  post.show();
  EXPECT_EQ(counter->text(), "1000");
  EXPECT_TRUE(text->accessibleDescription().contains("1000"));
  QTest::keyClicks(text, QString(1001, QChar('x')));
  EXPECT_EQ(counter->text(), "-1");
  // A limit that changes under typed text counts that text at once.
  post.SetTextLimit(2000);
  EXPECT_EQ(counter->text(), "999");

  // A server without a limit: no counter.
  post.SetTextLimit(0);
  EXPECT_TRUE(counter->isHidden());
  EXPECT_FALSE(text->accessibleDescription().contains("0 "));
  post.SetTextLimit(140);
  EXPECT_FALSE(counter->isHidden());
  post.hide();
  post.show();
  EXPECT_EQ(counter->text(), "140");
}

// The chooser shows only when there is a choice; the counter follows the chosen account's server
// and the post goes out as that account. A new list keeps the account chosen while it is listed.
TEST(PostWindow, TheAccountChooserPostsAsTheChosenAccount) {
  quillory::test::ProgramDir dir;
  std::vector<std::pair<std::string, std::string>> posted;
  TfrmPostTweet post([&](const std::string& AAccount, const std::string& AMsg, TActionDone ADone) {
    posted.emplace_back(AAccount, AMsg);
    ADone(true, {});
  });
  auto* chooser = Child<QComboBox>(post, "cbAccount");
  auto* label = Child<QLabel>(post, "lblAccount");
  ASSERT_TRUE(chooser && label);
  EXPECT_EQ(chooser->accessibleName(), "Post as");
  EXPECT_EQ(label->buddy(), chooser);
  const TPostAccount own{"anna", QStringLiteral("anna"), 140};
  const TPostAccount social{"anna@social.example", QStringLiteral("anna at social.example"), 500};
  const TPostAccount open{"bob@free.example", QStringLiteral("bob at free.example"), 0};
  const struct {
    const char* title;
    std::vector<TPostAccount> accounts;
    int choose;  // the chooser's item the user picks; -1: none
    bool chooser;
    std::string account;
    QString counter;  // empty: no counter
  } cases[] = {
      {"none given", {}, -1, false, "", "140"},
      {"one", {social}, -1, false, "anna@social.example", "500"},
      {"two, the first", {own, social}, 0, true, "anna", "140"},
      {"two, the second", {own, social}, 1, true, "anna@social.example", "500"},
      {"three, one without a limit", {own, social, open}, 2, true, "bob@free.example", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    post.SetTextLimit(140);
    post.SetAccounts(c.accounts);
    post.show();
    if (c.choose >= 0) chooser->setCurrentIndex(c.choose);
    EXPECT_EQ(!chooser->isHidden(), c.chooser);
    EXPECT_EQ(!label->isHidden(), c.chooser);
    EXPECT_EQ(chooser->count(), static_cast<int>(c.accounts.size()));
    EXPECT_EQ(post.ChosenAccount(), c.account);
    // The chooser's row is below the text and the counter, inside the window.
    if (c.chooser) {
      EXPECT_GE(chooser->y(), post.lblChars->geometry().bottom());
      EXPECT_LE(chooser->geometry().bottom(), post.height());
      EXPECT_EQ(chooser->currentText(), c.accounts[static_cast<std::size_t>(c.choose)].Caption);
      // A choice too long for the box is cut there; its tip has all of it.
      EXPECT_TRUE(chooser->toolTip().contains(chooser->currentText().toHtmlEscaped()));
    } else {
      EXPECT_EQ(post.height(), TfrmPostTweet::kClientHeight);
    }
    EXPECT_EQ(post.lblChars->isHidden(), c.counter.isEmpty());
    if (!c.counter.isEmpty()) {
      EXPECT_EQ(post.lblChars->text(), c.counter);
      QTest::keyClicks(post.rePostTweet, "Hallo");
      EXPECT_EQ(post.lblChars->text(), QString::number(c.counter.toInt() - 5));
    } else {
      QTest::keyClicks(post.rePostTweet, "Hallo");
    }
    post.imgPostClick();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), std::make_pair(c.account, std::string("Hallo")));
    EXPECT_FALSE(post.isVisible());
  }

  // The chosen account stays chosen in a new list that has it, the first is chosen otherwise.
  post.SetAccounts({own, social});
  chooser->setCurrentIndex(1);
  post.SetAccounts({open, own, social});
  EXPECT_EQ(post.ChosenAccount(), "anna@social.example");
  EXPECT_EQ(post.TextLimit(), 500);
  post.SetAccounts({open, own});
  EXPECT_EQ(post.ChosenAccount(), "bob@free.example");
  EXPECT_EQ(post.TextLimit(), 0);
  // Back to one account: the window shrinks to its own size.
  post.SetAccounts({own});
  EXPECT_TRUE(chooser->isHidden());
  EXPECT_EQ(post.height(), TfrmPostTweet::kClientHeight);
  EXPECT_EQ(post.TextLimit(), 140);
}

}  // namespace
