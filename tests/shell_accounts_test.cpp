// "Add an Account" before the sign-in: the dialog asking for the server's address, and the post
// window's counter, which follows the text limit of the signed-in account's server.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <optional>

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

}  // namespace
