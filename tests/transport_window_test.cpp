// The sign-in window in a real Qt WebEngine browser: the whole sign-in against the sandbox with
// the test playing the user, and the window's form and navigation rules on pages of its own.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include <httplib.h>

#include "Twitter_OLogin.h"
#include "transport_support.h"

namespace quillory {
namespace {

using namespace quillory::testing;
using Clock = std::chrono::steady_clock;

// Runs AScript in the page's main world and waits for its result. The answer lands in shared
// state, so that one arriving after the wait gave up finds nothing gone; the wait is long because
// a loaded machine can starve the browser for a while.
QVariant RunScript(QWebEnginePage* APage, const QString& AScript) {
  struct Answer {
    QVariant value;
    bool done = false;
  };
  const auto answer = std::make_shared<Answer>();
  APage->runJavaScript(AScript, [answer](const QVariant& AValue) {
    answer->value = AValue;
    answer->done = true;
  });
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!answer->done && Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  if (!answer->done) ADD_FAILURE() << "script timed out: " << AScript.toStdString();
  return answer->value;
}

// Processes events until ACondition holds or the deadline passes.
bool WaitFor(const std::function<bool()>& ACondition, int AMilliseconds = 20000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(AMilliseconds);
  while (!ACondition()) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void SaveScreenshot(QWidget& AWindow, const QString& AName) {
  QDir().mkpath(QUILLORY_SCREENSHOT_DIR);
  const QString path = QString(QUILLORY_SCREENSHOT_DIR) + "/" + AName + ".png";
  if (AWindow.grab().save(path)) std::cout << "screenshot: " << path.toStdString() << std::endl;
}

// A window that cannot close itself gets closed by the test after this long, as a failure.
void GuardAgainstHanging(TTwitterLogin& AWindow) {
  QTimer::singleShot(60000, &AWindow, [&AWindow] {
    ADD_FAILURE() << "the sign-in window stayed open";
    AWindow.reject();
  });
}

class TWindowSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseSandbox(FHTTP);
    FHTTP.SetLoginPresenter(&FWindow);
  }

  TTwitterApplicationDetails FDetails = SandboxApplication();
  TTwitterProxyDetails FProxy;
  TTwitterLoginWindow FWindow;
  TTemporaryStore FTokens;
  TTwitterHTTP FHTTP{FDetails};
};

TEST_F(TWindowSignInTest, UserSignsInThroughTheWindow) {
  const test::SandboxInfo& sandbox = Sandbox();
  QString seenUser;
  QString seenPassword;
  bool submitted = false;
  FWindow.OnShow = [&](TTwitterLogin& AWindow) {
    GuardAgainstHanging(AWindow);
    QObject::connect(&AWindow, &TTwitterLogin::DocumentCompleted, &AWindow, [&](int AFilled) {
      if (AFilled != 2 || submitted) return;
      submitted = true;
      // Acts from the event loop, not from inside the browser's callback.
      QTimer::singleShot(0, &AWindow, [&] {
        EXPECT_EQ(AWindow.windowTitle(), "Twitter Login");
        EXPECT_EQ(AWindow.size(), QSize(906, 828));
        EXPECT_EQ(AWindow.minimumSize(), AWindow.maximumSize());
        EXPECT_EQ(AWindow.pos(), QPoint(0, 0));
        QWebEnginePage* page = AWindow.TwitterLoginPage()->page();
        const QJsonArray values =
            QJsonDocument::fromJson(RunScript(page,
                                              "JSON.stringify([document.getElementById("
                                              "'username_or_email').value, "
                                              "document.getElementById('password').value])")
                                        .toString()
                                        .toUtf8())
                .array();
        seenUser = values.at(0).toString();
        seenPassword = values.at(1).toString();
        SaveScreenshot(AWindow, "sign-in-window");
        // The user presses the sign-in button of the pre-filled form.
        page->runJavaScript("document.getElementById('allow').click()");
      });
    });
  };

  std::string username = sandbox.user;
  ASSERT_TRUE(FHTTP.Login(username, sandbox.password, &FTokens.Store(), false, FProxy));
  EXPECT_TRUE(submitted);
  EXPECT_EQ(seenUser.toStdString(), sandbox.user);
  EXPECT_TRUE(seenPassword.toStdString() == sandbox.password);
  EXPECT_EQ(username, sandbox.user);
  const TTwitterUserToken stored = FTokens.Stored(sandbox.user);
  EXPECT_FALSE(stored.Token.empty());
  EXPECT_EQ(stored.Token, FHTTP.UserToken().Token);

  // The next sign-in takes the stored token: no window, no request.
  bool shownAgain = false;
  FWindow.OnShow = [&](TTwitterLogin& AWindow) {
    shownAgain = true;
    AWindow.reject();
  };
  TTwitterHTTP next(FDetails);
  UseSandbox(next);
  next.SetLoginPresenter(&FWindow);
  std::string name = sandbox.user;
  ASSERT_TRUE(next.Login(name, "", &FTokens.Store(), false, FProxy));
  EXPECT_FALSE(shownAgain);
  EXPECT_EQ(next.HTTP().ResponseCode(), -1);
  EXPECT_EQ(next.UserToken().Token, stored.Token);
}

TEST_F(TWindowSignInTest, WindowClosedWithoutAuthorizing) {
  FWindow.OnShow = [](TTwitterLogin& AWindow) {
    GuardAgainstHanging(AWindow);
    QObject::connect(&AWindow, &TTwitterLogin::DocumentCompleted, &AWindow,
                     [&AWindow](int) { AWindow.reject(); });
  };
  std::string username = Sandbox().user;
  try {
    FHTTP.Login(username, Sandbox().password, &FTokens.Store(), false, FProxy);
    ADD_FAILURE() << "the sign-in succeeded";
  } catch (const ETwitterHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode(), 401);
  }
  EXPECT_TRUE(FTokens.Stored(Sandbox().user).Token.empty());
}

// Pages of the window's own, on a loopback server.
class TPages {
 public:
  TPages() {
    FServer.Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_content(FContent[req.get_param_value("name")], "text/html");
    });
    FServer.Post("/submitted", [this](const httplib::Request&, httplib::Response& res) {
      ++FSubmitted;
      res.set_content("<html><body>thanks</body></html>", "text/html");
    });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    WaitFor([this] { return FServer.is_running(); });
  }
  ~TPages() {
    FServer.stop();
    FThread.join();
  }

  QString URL(const std::string& AName) const {
    return QString::fromStdString("http://127.0.0.1:" + std::to_string(FPort) +
                                  "/page?name=" + AName);
  }
  void Add(const std::string& AName, std::string AHTML) { FContent[AName] = std::move(AHTML); }
  int Submitted() const { return FSubmitted; }

 private:
  httplib::Server FServer;
  std::map<std::string, std::string> FContent;
  std::atomic<int> FSubmitted = 0;
  int FPort = 0;
  std::thread FThread;
};

// Opens APage in a sign-in window, lets ADrive act once the first document is complete, and
// returns the window's result.
int ShowWindow(const QString& AURL, const QString& AUsername, const QString& APassword,
               const std::function<void(TTwitterLogin&, int)>& ADrive) {
  TTwitterLogin window;
  window.ValidURL = AURL;
  window.Username = AUsername;
  window.Password = APassword;
  window.TwitterLoginPage()->setUrl(QUrl(AURL));
  bool driven = false;
  QObject::connect(&window, &TTwitterLogin::DocumentCompleted, &window, [&](int AFilled) {
    if (driven) return;
    driven = true;
    // Acts from the event loop, not from inside the browser's callback.
    QTimer::singleShot(0, &window, [&, AFilled] { ADrive(window, AFilled); });
  });
  GuardAgainstHanging(window);
  return window.exec();
}

QString Value(TTwitterLogin& AWindow, const QString& AId) {
  return RunScript(AWindow.TwitterLoginPage()->page(),
                   "document.getElementById('" + AId + "').value")
      .toString();
}

TEST(SignInWindow, FillsOnlyTheTwoInputsByExactName) {
  TPages pages;
  pages.Add("form",
            "<html><body><form id='oauth_form' action='/submitted' method='post'>"
            "<INPUT id='user' name='session[username_or_email]'>"
            "<input id='pass' type='password' name='session[password]'>"
            "<input id='other' name='Session[Password]' value='keep'>"
            "<textarea id='area' name='session[password]'>keep</textarea>"
            "</form></body></html>");
  const QString password = QString::fromUtf8("q\"u'o\\te</script>\u2028${x}\");window.pwned=1;//");
  QString user, pass, other, area;
  QVariant pwned;
  ShowWindow(pages.URL("form"), "ann", password, [&](TTwitterLogin& AWindow, int AFilled) {
    EXPECT_EQ(AFilled, 2);
    user = Value(AWindow, "user");
    pass = Value(AWindow, "pass");
    other = Value(AWindow, "other");
    area = Value(AWindow, "area");
    pwned = RunScript(AWindow.TwitterLoginPage()->page(), "typeof window.pwned");
    AWindow.reject();
  });
  EXPECT_EQ(user, "ann");
  EXPECT_EQ(pass, password);
  EXPECT_EQ(other, "keep");
  EXPECT_EQ(area, "keep");
  EXPECT_EQ(pwned.toString(), "undefined");
  EXPECT_EQ(pages.Submitted(), 0);
}

TEST(SignInWindow, KeepsTheCredentialsFromPagesOfAnotherOrigin) {
  TPages pages;
  const std::string form =
      "<html><body><form id='oauth_form'><input id='user' name='session[username_or_email]'>"
      "<input id='pass' name='session[password]'></form></body></html>";
  pages.Add("form", form);
  // The same server under another host name is another origin.
  QString foreign = pages.URL("form");
  foreign.replace("127.0.0.1", "localhost");
  pages.Add("start",
            "<html><body><a id='next' href='" + foreign.toStdString() + "'>next</a></body></html>");
  QString user = "unset", pass = "unset";
  ShowWindow(pages.URL("start"), "ann", "secret", [&](TTwitterLogin& AWindow, int) {
    int filled = -1;
    QObject::connect(&AWindow, &TTwitterLogin::DocumentCompleted, &AWindow,
                     [&](int AFilled) { filled = AFilled; });
    RunScript(AWindow.TwitterLoginPage()->page(), "document.getElementById('next').click()");
    EXPECT_TRUE(WaitFor([&] { return filled >= 0; }));
    EXPECT_EQ(filled, 0);
    user = Value(AWindow, "user");
    pass = Value(AWindow, "pass");
    AWindow.reject();
  });
  EXPECT_EQ(user, "");
  EXPECT_EQ(pass, "");
}

// Disabled: under the offscreen platform Chromium now and then ignores the submission (no
// navigation request at all) in roughly one run of fifteen; kept to run by hand with
// --gtest_also_run_disabled_tests until the cause is found.
TEST(SignInWindow, DISABLED_SubmitsAFirstFormThatIsNotTheSignInForm) {
  TPages pages;
  pages.Add("foreign",
            "<html><body><form id='allow_form' action='/submitted' method='post'>"
            "<input name='submit' value='x'></form></body></html>");
  pages.Add("none", "<html><body>no forms here</body></html>");
  ShowWindow(pages.URL("foreign"), "", "", [&](TTwitterLogin& AWindow, int) {
    EXPECT_TRUE(WaitFor([&] { return pages.Submitted() == 1; }));
    AWindow.reject();
  });
  EXPECT_EQ(pages.Submitted(), 1);
  const int result =
      ShowWindow(pages.URL("none"), "u", "p", [&](TTwitterLogin& AWindow, int AFilled) {
        EXPECT_EQ(AFilled, 0);
        AWindow.reject();
      });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(pages.Submitted(), 1);
}

TEST(SignInWindow, ClosesOnTheFirstNavigationAwayFromAnotherPage) {
  TPages pages;
  pages.Add("start", "<html><body><a id='next' href='/page?name=second'>next</a></body></html>");
  pages.Add("second", "<html><body><a id='next' href='/page?name=third'>next</a></body></html>");
  pages.Add("third", "<html><body>third</body></html>");
  int completed = 0;
  const int result = ShowWindow(pages.URL("start"), "", "", [&](TTwitterLogin& AWindow, int) {
    QObject::connect(&AWindow, &TTwitterLogin::DocumentCompleted, &AWindow,
                     [&](int) { ++completed; });
    // Leaving the page the window was opened on keeps it open ...
    RunScript(AWindow.TwitterLoginPage()->page(), "document.getElementById('next').click()");
    EXPECT_TRUE(WaitFor([&] { return completed == 1; }));
    EXPECT_TRUE(AWindow.isVisible());
    EXPECT_EQ(AWindow.TwitterLoginPage()->url().query(), "name=second");
    // ... leaving any other page closes it.
    AWindow.TwitterLoginPage()->page()->runJavaScript("document.getElementById('next').click()");
  });
  EXPECT_EQ(result, QDialog::Accepted);
}

}  // namespace
}  // namespace quillory

int main(int argc, char** argv) {
  // Chromium refuses to start as root with its sandbox on.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
