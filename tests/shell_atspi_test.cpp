// The popup, its cards and the post window as a screen reader reads them: a private session bus
// with the accessibility bus of at-spi2-core, Qt's bridge always on, and pyatspi walking the tree
// of this very process over the bus.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <memory>

#include "support/sample_tweet.h"
#include "support/session_bus.h"
#include "support/shell_test_support.h"
#include "uPostTweet.h"
#include "uTweet.h"
#include "uTweetFrame.h"

using namespace quillory::shell;

namespace {

// One child process, ended when the test ends.
struct TChild {
  std::unique_ptr<QProcess> Process = std::make_unique<QProcess>();
  ~TChild() { Stop(); }
  void Stop() {
    if (Process->state() == QProcess::NotRunning) return;
    Process->terminate();
    if (!Process->waitForFinished(5000)) Process->kill();
    Process->waitForFinished(5000);
  }
};

// The session bus and the accessibility bus, then Qt (on the X server of the xvfb fixture)
// with its accessibility bridge on.
class AccessibilityEnvironment : public quillory::test::XvfbEnvironment {
 public:
  void SetUp() override {
    try {
      FBus = std::make_unique<quillory::test::SessionBus>();
    } catch (const std::exception&) {
      return;
    }

    FLauncher.Process->setProgram(QStringLiteral("/usr/libexec/at-spi-bus-launcher"));
    FLauncher.Process->setArguments({QStringLiteral("--launch-immediately")});
    FLauncher.Process->start();
    // The launcher owns org.a11y.Bus once its bus runs; it answers with that bus's address.
    // The registry starts on that bus when first asked; Qt registers with it at start.
    const auto ask = [](const QStringList& AArguments, QByteArray* AAnswer = nullptr) {
      QProcess call;
      call.start(QStringLiteral("dbus-send"), AArguments);
      call.waitForFinished(5000);
      if (AAnswer) *AAnswer = call.readAllStandardOutput().trimmed();
      return call.exitStatus() == QProcess::NormalExit && call.exitCode() == 0;
    };
    QByteArray address;
    const bool answered = QTest::qWaitFor(
        [&] {
          return ask({QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                      QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                      QStringLiteral("org.a11y.Bus.GetAddress")},
                     &address) &&
                 !address.isEmpty() &&
                 ask({QStringLiteral("--bus=") + QString::fromUtf8(address),
                      QStringLiteral("--print-reply"),
                      QStringLiteral("--dest=org.a11y.atspi.Registry"),
                      QStringLiteral("/org/a11y/atspi/registry"),
                      QStringLiteral("org.freedesktop.DBus.Peer.Ping")});
        },
        15000);
    if (!answered) return;
    Address() = address;
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    Ready() = true;
    XvfbEnvironment::SetUp();
  }
  void TearDown() override {
    XvfbEnvironment::TearDown();
    FLauncher.Stop();
    FBus.reset();
  }
  static bool& Ready() {
    static bool ready = false;
    return ready;
  }
  // The accessibility bus, for the reader.
  static QByteArray& Address() {
    static QByteArray address;
    return address;
  }

 private:
  std::unique_ptr<quillory::test::SessionBus> FBus;
  TChild FLauncher;
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AccessibilityEnvironment);

struct TNode {
  QString Role, Name, Description, Text;
  QStringList Actions;
  QStringList LabelledBy;  // the names of the labels that name it
};

// The tree of this program as pyatspi reads it; the event loop runs meanwhile, for Qt answers
// the reader's questions. APress: the button the reader then presses.
std::vector<TNode> ReadTree(const QString& APress = {}) {
  QProcess reader;
  QStringList arguments{QStringLiteral(QUILLORY_ATSPI_WALK), QCoreApplication::applicationName()};
  if (!APress.isEmpty()) arguments << APress;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"),
                     QString::fromUtf8(AccessibilityEnvironment::Address()));
  reader.setProcessEnvironment(environment);
  reader.start(QStringLiteral("/usr/bin/python3"), arguments);
  EXPECT_TRUE(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 60000));
  EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  std::vector<TNode> nodes;
  for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (o.isEmpty()) continue;
    TNode node{o[QStringLiteral("role")].toString(),
               o[QStringLiteral("name")].toString(),
               o[QStringLiteral("description")].toString(),
               o[QStringLiteral("text")].toString(),
               {},
               {}};
    for (const auto& a : o[QStringLiteral("actions")].toArray()) node.Actions << a.toString();
    for (const auto& l : o[QStringLiteral("labelled_by")].toArray())
      node.LabelledBy << l.toString();
    nodes.push_back(node);
  }
  return nodes;
}

const TNode* Find(const std::vector<TNode>& ANodes, const QString& ARole, const QString& AName) {
  for (const TNode& node : ANodes) {
    if (node.Role == ARole && node.Name == AName) return &node;
  }
  return nullptr;
}

TEST(ScreenReader, ReadsThePopupItsCardAndThePostWindow) {
  if (!AccessibilityEnvironment::Ready()) GTEST_SKIP() << "no accessibility bus could start";
  quillory::test::ProgramDir dir;
  std::vector<std::int64_t> favorites;
  TfrmTweet popup;
  popup.Services().AddFavorite = [&](const std::string&, std::int64_t AID, TActionDone ADone) {
    favorites.push_back(AID);
    ADone(true, {});
  };
  const TTweetCardData tweet = quillory::test::sampleTweet(42, "Hello from the sandbox");
  popup.ShowTweet(tweet);
  TfrmPostTweet post(nullptr);
  post.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));

  const std::vector<TNode> tree = ReadTree(QStringLiteral("Favorite"));
  ASSERT_FALSE(tree.empty());
  // Every picture button of the card is a button that can be pressed, named by what it does.
  for (const char* name : {"Favorite", "Retweet", "Reply", "Copy Tweet to Clipboard",
                           "View Anna's Tweets", "Unfollow Anna", "Close", "Click to Post Tweet"}) {
    SCOPED_TRACE(name);
    const TNode* button = Find(tree, QStringLiteral("push button"), QString::fromUtf8(name));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->Actions.isEmpty());
    EXPECT_EQ(button->Description, "");  // not the tool tip's markup
  }
  EXPECT_NE(Find(tree, QStringLiteral("filler"), QStringLiteral("New tweets")), nullptr);
  EXPECT_NE(Find(tree, QStringLiteral("frame"), QStringLiteral("Tweet by Anna")), nullptr);
  EXPECT_NE(Find(tree, QStringLiteral("image"), QStringLiteral("Picture of Anna")), nullptr);
  EXPECT_NE(Find(tree, QStringLiteral("label"), QStringLiteral("Anna")), nullptr);  // the author
  EXPECT_NE(Find(tree, QStringLiteral("label"), QStringLiteral("Characters left")), nullptr);
  const TNode* text = Find(tree, QStringLiteral("text"), QStringLiteral("Tweet text"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text, "Hello from the sandbox");
  const TNode* reply = Find(tree, QStringLiteral("text"), QStringLiteral("Reply"));
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->Description,
            "Your reply to @anna, up to 140 characters; the reply button sends it");
  EXPECT_NE(Find(tree, QStringLiteral("text"), QStringLiteral("Tweet")), nullptr);

  // The reader's press reaches the card as a click does.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !favorites.empty(); }, 10000));
  EXPECT_EQ(favorites, std::vector<std::int64_t>{42});
}

// Where a tweet came to and that it mentions the user are read out, as is the account chooser of
// the post window.
TEST(ScreenReader, ReadsWhereATweetCameToItsMentionAndWhoPosts) {
  if (!AccessibilityEnvironment::Ready()) GTEST_SKIP() << "no accessibility bus could start";
  quillory::test::ProgramDir dir;
  TfrmTweet popup;
  TTweetCardData tweet = quillory::test::sampleTweet(43, "Hello @alice");
  tweet.To = QStringLiteral("to @alice at social.example");
  tweet.Mention = true;
  popup.ShowTweet(tweet);
  TfrmPostTweet post(nullptr);
  post.SetAccounts({{"alice", QStringLiteral("alice"), 140},
                    {"alice@social.example", QStringLiteral("alice at social.example"), 500}});
  post.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&post));

  const std::vector<TNode> tree = ReadTree();
  const TNode* card =
      Find(tree, QStringLiteral("frame"), QStringLiteral("Tweet by Anna, mentioning you"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->Description, "to @alice at social.example");
  EXPECT_NE(Find(tree, QStringLiteral("label"), QStringLiteral("Mentions you")), nullptr);
  const TNode* to =
      Find(tree, QStringLiteral("label"), QStringLiteral("to @alice at social.example"));
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(to->Description, "The account the tweet came to");  // not the tool tip's markup
  // A combo box reads as its choice, named by its label.
  const TNode* chooser = Find(tree, QStringLiteral("combo box"), QStringLiteral("alice"));
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->LabelledBy, QStringList{"Post as:"});
  EXPECT_EQ(chooser->Description, "Which of your accounts posts the tweet");
}

}  // namespace
