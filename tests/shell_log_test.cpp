// The tray program's log and failures against the sandbox: a failing poll's reason in the tray
// hint and in the log, no secret in the log however much is logged, a 304 that is no failure,
// and a refused post that keeps its text and says why.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QLoggingCategory>
#include <QTest>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Twitter.h"
#include "Twitter_HTTP.h"
#include "Twitter_TokenStore.h"
#include "client_log.h"
#include "command_line.h"
#include "link_edit.h"
#include "sandbox_client.h"
#include "support/sandbox_program.h"
#include "support/sandbox_signin.h"
#include "support/shell_test_support.h"
#include "uMain.h"
#include "uPostTweet.h"
#include "uTweet.h"

using namespace quillory::shell;

namespace {

const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::QtEnvironment);

// Everything the program logs while it lives, at every level; the lines are "category type:
// message". Log lines come from the client thread too.
class LogCapture {
 public:
  LogCapture() {
    Current() = this;
    QLoggingCategory::setFilterRules(QStringLiteral("quillory.*=true"));
    previous_ = qInstallMessageHandler(&LogCapture::Handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
    Current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string All() const {
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }
  // A line of ACategory at AType that holds each of AParts.
  bool Has(const char* ACategory, const char* AType,
           std::initializer_list<std::string> AParts) const {
    const std::string start = std::string(ACategory) + " " + AType + ": ";
    for (const std::string& line : Lines()) {
      if (line.rfind(start, 0) != 0) continue;
      bool all = true;
      for (const std::string& part : AParts) all = all && line.find(part) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

 private:
  static LogCapture*& Current() {
    static LogCapture* current = nullptr;
    return current;
  }
  static void Handle(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText) {
    LogCapture* self = Current();
    if (!self) return;
    const char* type = AType == QtDebugMsg ? "debug" : AType == QtInfoMsg ? "info" : "warning";
    std::lock_guard lock(self->mutex_);
    self->lines_.push_back(std::string(AContext.category ? AContext.category : "") + " " + type +
                           ": " + AText.toStdString());
  }

  QtMessageHandler previous_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info = quillory::test::loadSandbox();
    admin = std::make_unique<quillory::test::SandboxAdmin>(info);
    admin->reset();
  }

  std::unique_ptr<TfrmMain> Program() {
    TMainOptions options = quillory::test::sandboxProgramOptions(info, tmp.path().toStdString());
    options.Presenter =
        std::make_unique<quillory::test::SandboxSignIn>(info, info.user, info.password);
    return std::make_unique<TfrmMain>(std::move(options));
  }

  // Started and signed in, with the client thread idle.
  std::unique_ptr<TfrmMain> SignedIn() {
    auto frmMain = Program();
    frmMain->FormCreate();
    Settle(*frmMain);
    EXPECT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
    return frmMain;
  }

  static void Settle(TfrmMain& frmMain) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return frmMain.Client().Pending() == 0; }, 60000));
  }

  quillory::test::ProgramDir dir;
  QTemporaryDir tmp;
  quillory::test::SandboxInfo info;
  std::unique_ptr<quillory::test::SandboxAdmin> admin;
};

TEST_F(LogTest, AFailingPollsReasonIsUnderTheHintAndInTheLog) {
  const LogCapture log;
  auto frmMain = SignedIn();
  EXPECT_TRUE(log.Has("quillory.client", "info", {"signed in as @" + info.user})) << log.All();

  struct Case {
    const char* Name;
    const char* Fault;
    const char* Reason;  // a part of the hint's second line and of the log's warning
  };
  const Case cases[] = {
      {"server down", "kind=status&status=503&count=1&path=/1/statuses/",
       "Something is technically wrong. (503"},
      // Twice: curl sends a request once more when a kept connection turns out closed.
      {"no answer", "kind=drop&count=2&path=/1/statuses/", "No answer from the server: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      quillory::test::ScopedFaults faults(*admin);
      faults.inject(c.Fault);
      frmMain->tmrCheckFeedTimer();
      Settle(*frmMain);
    }
    EXPECT_EQ(frmMain->TrayImage(), 1);
    const QStringList hint = frmMain->TrayHint().split(QLatin1Char('\n'));
    ASSERT_EQ(hint.size(), 2) << frmMain->TrayHint().toStdString();
    EXPECT_EQ(hint[0], "Error during connecting...");
    EXPECT_TRUE(hint[1].contains(QString::fromUtf8(c.Reason))) << hint[1].toStdString();
    EXPECT_EQ(hint[1].toStdString(), frmMain->LastError());
    EXPECT_TRUE(log.Has("quillory.client", "warning", {"a poll failed: ", c.Reason})) << log.All();
    // The exchange itself, with its address and no query.
    EXPECT_TRUE(log.Has("quillory.http", "info",
                        {"GET https://" + info.apiHost + "/1/statuses/following_timeline.json: "}))
        << log.All();

    // The next tick signs in again and polls; the hint is the account's again.
    frmMain->tmrCheckFeedTimer();
    Settle(*frmMain);
    EXPECT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
    EXPECT_FALSE(frmMain->TrayHint().startsWith("Error during connecting..."));
    EXPECT_TRUE(log.Has("quillory.tray", "info", {"polling works again"})) << log.All();
  }
}

// However much is logged (every level, a sign-in through the page, failing and successful
// requests, a post), no token, secret, signature, password or Authorization header is in it.
TEST_F(LogTest, NoSecretReachesTheLog) {
  const LogCapture log;
  auto frmMain = SignedIn();
  {
    quillory::test::ScopedFaults faults(*admin);
    faults.inject("kind=status&status=401&count=1&path=/1/statuses/");
    frmMain->tmrCheckFeedTimer();
    Settle(*frmMain);
    EXPECT_EQ(frmMain->TrayImage(), 1);
  }
  frmMain->tmrCheckFeedTimer();
  Settle(*frmMain);
  bool posted = false;
  frmMain->PostTweetAction()("", "a post while the log listens",
                             [&](bool AOk, const std::string&) { posted = AOk; });
  Settle(*frmMain);
  EXPECT_TRUE(posted);

  quillory::TTwitterUserToken token;
  frmMain->Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
    token = ATwitter.HTTP().UserToken();
  });
  ASSERT_FALSE(token.Token.empty());
  ASSERT_FALSE(token.TokenSecret.empty());
  const std::string all = log.All();
  EXPECT_TRUE(log.Has("quillory.signin", "info", {"signed in through the server's"})) << all;
  EXPECT_TRUE(log.Has("quillory.http", "debug", {"POST https://"})) << all;
  for (const std::string& secret :
       {token.Token, token.TokenSecret, info.consumerSecret, info.password, info.adminToken,
        std::string("oauth_signature"), std::string("Authorization"), std::string("oauth_token="),
        std::string("OAuth ")}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
  }
}

// A 304 with an empty body answers a conditional request: nothing new, and no failure.
TEST_F(LogTest, NotModifiedIsAnEmptyResultNotAFailure) {
  auto frmMain = SignedIn();
  const QString hint = frmMain->TrayHint();
  const std::size_t cards = quillory::test::findWindow<TfrmTweet>("frmTweet")->CardCount();
  {
    quillory::test::ScopedFaults faults(*admin);
    faults.inject("kind=status&status=304&count=1&path=/1/statuses/");
    frmMain->tmrCheckFeedTimer();
    Settle(*frmMain);
  }
  EXPECT_EQ(frmMain->TrayImage(), 0) << frmMain->LastError();
  EXPECT_EQ(frmMain->TrayHint(), hint);
  EXPECT_EQ(quillory::test::findWindow<TfrmTweet>("frmTweet")->CardCount(), cards);
}

// The service refuses the same text twice: the post window stays open with its text and gives
// the service's words.
TEST_F(LogTest, ARefusedPostKeepsItsTextAndSaysWhy) {
  const LogCapture log;
  auto frmMain = SignedIn();
  TfrmPostTweet window(frmMain->PostTweetAction());
  frmMain->SetPostWindow(&window);
  const QString text = QStringLiteral("Twice the same %1").arg(::getpid());
  for (int i = 0; i < 2; ++i) {
    window.PlaceAndOpen();
    window.rePostTweet->setPlainText(text);
    window.imgPostClick();
    Settle(*frmMain);
  }
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.rePostTweet->toPlainText(), text);
  EXPECT_TRUE(window.PostError().startsWith("Not posted: The server refused the request: "))
      << window.PostError().toStdString();
  EXPECT_TRUE(window.PostError().contains("Status is a duplicate. (403 Forbidden)"))
      << window.PostError().toStdString();
  EXPECT_TRUE(log.Has("quillory.client", "warning", {"an action failed: ", "duplicate"}))
      << log.All();
}

// Quiet by default but for warnings; --verbose (in the help and the manual page) for the rest.
TEST(LogOptions, WarningsByDefaultAndEverythingWithVerbose) {
  for (const QLoggingCategory* category : {&lcClient(), &lcTray(), &lcHttp(), &lcSignIn()}) {
    EXPECT_TRUE(category->isWarningEnabled()) << category->categoryName();
    EXPECT_FALSE(category->isInfoEnabled()) << category->categoryName();
  }
  LogVerbosely();
  EXPECT_TRUE(lcHttp().isDebugEnabled());
  EXPECT_TRUE(lcTray().isInfoEnabled());
  QLoggingCategory::setFilterRules(QString());

  const char* help[] = {"larkspur", "--help"};
  std::ostringstream out;
  EXPECT_EQ(AnswerCommandLine(2, help, out), 0);
  EXPECT_NE(out.str().find("  --verbose "), std::string::npos) << out.str();
  const char* verbose[] = {"larkspur", "--verbose"};
  EXPECT_EQ(AnswerCommandLine(2, verbose, out), std::nullopt);  // the program starts
  EXPECT_TRUE(WantsVerboseLog(2, verbose));
  EXPECT_FALSE(WantsVerboseLog(1, verbose));

  std::ifstream page(std::string(QUILLORY_FIXTURES_DIR) + "/../../data/man/larkspur.1");
  ASSERT_TRUE(page);
  std::ostringstream text;
  text << page.rdbuf();
  EXPECT_NE(text.str().find(".B \\-\\-verbose\n"), std::string::npos);
  EXPECT_NE(text.str().find("QT_LOGGING_RULES"), std::string::npos);
}

}  // namespace
