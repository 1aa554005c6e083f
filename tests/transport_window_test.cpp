// The sign-in window in a real Qt WebEngine browser: the whole sign-in against the sandbox with
// the test playing the user, and the window's form and navigation rules on pages of its own.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>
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

using namespace quillory::test;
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

// A window that cannot close itself gets closed by the test after this long, as a failure.
void GuardAgainstHanging(TTwitterLogin& AWindow) {
  QTimer::singleShot(60000, &AWindow, [&AWindow] {
    ADD_FAILURE() << "the sign-in window stayed open";
    AWindow.reject();
  });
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
    FServer.Get("/callback", [this](const httplib::Request&, httplib::Response& res) {
      ++FCallbackLoads;
      res.set_content("<html><body>callback</body></html>", "text/html");
    });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    WaitFor([this] { return FServer.is_running(); });
  }
  ~TPages() {
    FServer.stop();
    FThread.join();
  }

  QString Origin() const {
    return QString::fromStdString("http://127.0.0.1:" + std::to_string(FPort));
  }
  QString URL(const std::string& AName) const {
    return Origin() + QString::fromStdString("/page?name=" + AName);
  }
  int CallbackLoads() const { return FCallbackLoads; }
  void Add(const std::string& AName, std::string AHTML) { FContent[AName] = std::move(AHTML); }
  int Submitted() const { return FSubmitted; }

 private:
  httplib::Server FServer;
  std::map<std::string, std::string> FContent;
  std::atomic<int> FSubmitted = 0;
  std::atomic<int> FCallbackLoads = 0;
  int FPort = 0;
  std::thread FThread;
};

// Opens APage in a sign-in window, lets ADrive act once the first document is complete, and
// returns the window's result.
int ShowWindow(const QString& AURL, const QString& AUsername, const QString& APassword,
               const std::function<void(TTwitterLogin&, int)>& ADrive,
               const QString& ACallbackURL = {},
               const std::function<void(TTwitterLogin&)>& AClosed = nullptr,
               bool AFormRules = true) {
  TTwitterLogin window;
  window.ValidURL = AURL;
  window.CallbackURL = ACallbackURL;
  window.FormRules = AFormRules;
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
  const int result = window.exec();
  if (AClosed) AClosed(window);
  return result;
}

// Calls ACheck every 20 ms from the window's own loop until it returns true. A wait nested in a
// handler of the window can hold up the browser's own work on this thread, the page's
// navigations included, so drivers that wait on the browser poll instead.
void Poll(TTwitterLogin& AWindow, const std::function<bool()>& ACheck) {
  auto* timer = new QTimer(&AWindow);  // owned by the window
  QObject::connect(timer, &QTimer::timeout, &AWindow, [timer, ACheck] {
    if (ACheck()) timer->stop();
  });
  timer->start(20);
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

TEST(SignInWindow, SubmitsAFirstFormThatIsNotTheSignInForm) {
  TPages pages;
  pages.Add("foreign",
            "<html><body><form id='allow_form' action='/submitted' method='post'>"
            "<input name='submit' value='x'></form></body></html>");
  pages.Add("none", "<html><body>no forms here</body></html>");
  ShowWindow(pages.URL("foreign"), "", "", [&](TTwitterLogin& AWindow, int) {
    Poll(AWindow, [&] {
      if (pages.Submitted() == 1) AWindow.reject();
      return pages.Submitted() == 1;
    });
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

// The service may write the callback with its port or a closing slash; the address is the same.
TEST(SignInWindow, CatchesTheCallbackHoweverTheAddressIsWritten) {
  struct Case {
    const char* callback;  // %1: the pages' origin
    const char* target;
    bool caught;
  };
  const Case cases[] = {
      {"%1/callback", "%1/callback?oauth_verifier=v1", true},
      {"%1/callback", "%1/callback/?oauth_verifier=v2", true},
      {"%1/callback/", "%1/callback?oauth_verifier=v3", true},
      {"http://LOCALHOST/callback", "http://localhost:80/callback?oauth_verifier=v4", true},
      {"https://localhost/callback", "HTTPS://localhost:443/callback/?oauth_verifier=v5", true},
      {"%1/callback", "%1/callbackx?oauth_verifier=v6", false},
      {"https://localhost/callback", "http://localhost:443/callback?oauth_verifier=v7", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TPages pages;
    const QString target = QString(c.target).replace("%1", pages.Origin());
    pages.Add("start",
              "<html><body><a id='go' href='" + target.toStdString() + "'>go</a></body></html>");
    bool caught = false;
    QString address;
    const QUrl start(pages.URL("start"));
    ShowWindow(
        pages.URL("start"), "", "",
        [&](TTwitterLogin& AWindow, int) {
          AWindow.TwitterLoginPage()->page()->runJavaScript(
              "document.getElementById('go').click()");
          // Caught, the window closes itself; otherwise the browser goes on to the address.
          Poll(AWindow, [&] {
            if (AWindow.TwitterLoginPage()->url() == start) return false;
            AWindow.reject();
            return true;
          });
        },
        QString(c.callback).replace("%1", pages.Origin()),
        [&](TTwitterLogin& AWindow) {
          caught = AWindow.ReachedCallback();
          address = AWindow.CallbackAddress();
        });
    EXPECT_EQ(caught, c.caught);
    if (c.caught) {
      EXPECT_EQ(OAuthVerifierFromURL(address.toStdString()),
                OAuthVerifierFromURL(target.toStdString()));
      EXPECT_EQ(pages.CallbackLoads(), 0);
    }
  }
}

// Frames inside a page are the page's business: they neither close the window nor count as
// the callback, and the callback is not loaded into them.
TEST(SignInWindow, FramesNeitherCloseTheWindowNorReachTheCallback) {
  TPages pages;
  pages.Add("start", "<html><body><a id='next' href='/page?name=second'>next</a></body></html>");
  pages.Add("second",
            "<html><body><iframe src='/page?name=inner'></iframe>"
            "<iframe src='/callback?oauth_verifier=framed'></iframe></body></html>");
  pages.Add("inner", "<html><body>inner</body></html>");
  bool visible = false;
  bool caught = true;
  QString inner;
  const int result = ShowWindow(
      pages.URL("start"), "", "",
      [&](TTwitterLogin& AWindow, int) {
        auto completed = std::make_shared<int>(0);
        QObject::connect(&AWindow, &TTwitterLogin::DocumentCompleted, &AWindow,
                         [completed](int) { ++*completed; });
        QWebEnginePage* page = AWindow.TwitterLoginPage()->page();
        page->runJavaScript("document.getElementById('next').click()");
        // Once the second page has loaded with its frames, the window is still open.
        Poll(AWindow, [&, completed, page] {
          if (*completed < 1) return false;
          visible = AWindow.isVisible();
          caught = AWindow.ReachedCallback();
          page->runJavaScript(
              "document.getElementsByTagName('iframe')[0].contentDocument.body.textContent",
              [&](const QVariant& AText) {
                inner = AText.toString();
                AWindow.reject();
              });
          return true;
        });
      },
      pages.Origin() + "/callback");
  EXPECT_EQ(inner, "inner");
  EXPECT_TRUE(visible);
  EXPECT_FALSE(caught);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(pages.CallbackLoads(), 0);
}

// A server that shows a code instead of calling back: the window reads it off the server's page,
// and only off a page that shows one (a login page asks for a password, a page elsewhere is not
// the server's).
TEST(SignInWindow, ReadsTheCodeAServerShowsOnItsPage) {
  struct Case {
    const char* page;
    const char* code;  // nullptr: none read, the window stays open
  };
  const Case cases[] = {
      {"<p>Enter this PIN:</p><p><code id='oauth_pin'>8165320</code></p>", "8165320"},
      {"<p>The request token has been authorized. Please exchange it for an access token using "
       "this verifier: 5fa3b1c0e9</p>",
       "5fa3b1c0e9"},
      {"<p>Please copy the following authentication code into your application and close this "
       "window: Zq3-x_Y9.k~</p>",
       "Zq3-x_Y9.k~"},
      {"<form><input name='code' value='c0dec0de' readonly></form>", "c0dec0de"},
      {"<form>Your code: <input name='nickname'><input type='password' name='password'></form>",
       nullptr},
      {"<p>Welcome. No code here.</p>", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TPages pages;
    pages.Add("code", std::string("<html><body>") + c.page + "</body></html>");
    QString code;
    bool rowShown = false;
    const int result = ShowWindow(
        pages.URL("code"), "", "",
        [&](TTwitterLogin& AWindow, int) {
          // The page has been read by now: a code found has closed the window already.
          AWindow.reject();
        },
        "oob",
        [&](TTwitterLogin& AWindow) {
          code = AWindow.Code();
          rowShown = AWindow.CodeBox()->isVisibleTo(&AWindow);
        });
    EXPECT_TRUE(rowShown);
    EXPECT_EQ(code, c.code ? QString::fromLatin1(c.code) : QString());
    EXPECT_EQ(result, c.code ? QDialog::Accepted : QDialog::Rejected);
  }
}

// A code the window cannot read is typed by the user into the window's code box.
TEST(SignInWindow, TakesACodeTheUserTypes) {
  TPages pages;
  pages.Add("shown", "<html><body><p>Here you are: <b>4 2 4 2</b></p></body></html>");
  QString code;
  const int result = ShowWindow(
      pages.URL("shown"), "", "",
      [&](TTwitterLogin& AWindow, int) {
        EXPECT_FALSE(AWindow.UseCodeButton()->isEnabled());
        EXPECT_FALSE(AWindow.CodeBox()->accessibleName().isEmpty());
        AWindow.CodeBox()->setText(" 4242 ");
        EXPECT_TRUE(AWindow.UseCodeButton()->isEnabled());
        AWindow.UseCodeButton()->click();
      },
      "urn:ietf:wg:oauth:2.0:oob", [&](TTwitterLogin& AWindow) { code = AWindow.Code(); });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(code, "4242");
}

// Another server's sign-in is its own pages: a login form (submitted by the user, perhaps again
// after a wrong password), a consent page, then the callback. The window fills and submits
// nothing, and only the callback (or the user) closes it; the design's service keeps its rules.
TEST(SignInWindow, LeavesAnotherServersPagesToTheUser) {
  TPages pages;
  pages.Add("login",
            "<html><body><form id='header-search' action='/submitted' method='post'>"
            "<input name='q'></form><form id='login'>"
            "<input id='user' name='session[username_or_email]'></form>"
            "<a id='next' href='/page?name=consent'>next</a></body></html>");
  pages.Add("consent", "<html><body><a id='next' href='/page?name=again'>again</a></body></html>");
  pages.Add("again",
            "<html><body><a id='next' href='/callback?code=c&amp;state=s'>yes</a></body></html>");
  int completed = 0;
  QString user = "unset";
  QString address;
  const int result = ShowWindow(
      pages.URL("login"), "ann", "secret",
      [&](TTwitterLogin& AWindow, int AFilled) {
        EXPECT_EQ(AFilled, 0);
        user = Value(AWindow, "user");
        QObject::connect(&AWindow, &TTwitterLogin::DocumentCompleted, &AWindow, [&](int) {
          ++completed;
          AWindow.TwitterLoginPage()->page()->runJavaScript(
              "document.getElementById('next').click()");
        });
        AWindow.TwitterLoginPage()->page()->runJavaScript(
            "document.getElementById('next').click()");
      },
      pages.Origin() + "/callback",
      [&](TTwitterLogin& AWindow) {
        if (AWindow.ReachedCallback()) address = AWindow.CallbackAddress();
      },
      false);
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(completed, 2);
  EXPECT_EQ(user, "");
  EXPECT_EQ(pages.Submitted(), 0);
  const QUrlQuery query{QUrl(address)};
  EXPECT_EQ(query.queryItemValue("code"), "c");
  EXPECT_EQ(query.queryItemValue("state"), "s");
}

}  // namespace
}  // namespace quillory

int main(int argc, char** argv) {
  quillory::test::UseHeadlessBrowser();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
