#include "Twitter_OLogin.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace quillory {
namespace {

// The form rules, run in an isolated world over the top document. The values arrive as one JSON
// argument, never as script text, so no character in them can run script in the page.
constexpr const char* kFormRules = R"JS(
(function (args) {
  var forms = document.forms;
  if (!forms || forms.length === 0) return 0;
  if (forms[0].id !== "oauth_form") HTMLFormElement.prototype.submit.call(forms[0]);
  var filled = 0;
  if (!args.fill) return filled;
  for (var f = 0; f < forms.length; f++) {
    var elements = forms[f].getElementsByTagName("*");
    for (var i = 0; i < elements.length; i++) {
      try {
        var element = elements[i];
        if (String(element.tagName).toLowerCase() !== "input") continue;
        if (element.name === "session[username_or_email]") {
          element.value = args.username;
          filled++;
        } else if (element.name === "session[password]") {
          element.value = args.password;
          filled++;
        }
      } catch (e) {
      }
    }
  }
  return filled;
})(%1)
)JS";

bool SameOrigin(const QUrl& A, const QUrl& B) {
  return A.scheme() == B.scheme() && A.host() == B.host() && A.port() == B.port();
}

QUrl WithoutQuery(const QUrl& AURL) {
  return AURL.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
}

}  // namespace

// Hands every navigation to the window before it starts.
class TLoginWebPage : public QWebEnginePage {
 public:
  TLoginWebPage(QWebEngineProfile* AProfile, std::function<bool(const QUrl&)> ABeforeNavigate)
      : QWebEnginePage(AProfile), FBeforeNavigate(std::move(ABeforeNavigate)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& AURL, NavigationType, bool) override {
    return FBeforeNavigate(AURL);
  }

 private:
  std::function<bool(const QUrl&)> FBeforeNavigate;
};

TTwitterLogin::TTwitterLogin(QWidget* AParent)
    : QDialog(AParent),
      // Off the record: nothing of the sign-in (cookies, cache) is written to disk.
      FProfile(std::make_unique<QWebEngineProfile>()),
      FPage(std::make_unique<TLoginWebPage>(
          FProfile.get(),
          [this](const QUrl& AURL) { return TwitterLoginPageBeforeNavigate2(AURL); })),
      FTwitterLoginPage(std::make_unique<QWebEngineView>()) {
  setObjectName("TTwitterLogin");
  setWindowTitle("Twitter Login");
  setFont(QFont("Tahoma", 8));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(906, 828);

  FTwitterLoginPage->setObjectName("TwitterLoginPage");
  FTwitterLoginPage->setPage(FPage.get());
  auto* layout = new QVBoxLayout(this);  // owned by the window
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FTwitterLoginPage.get());

  connect(FPage.get(), &QWebEnginePage::loadFinished, this,
          &TTwitterLogin::TwitterLoginPageDocumentComplete);
}

TTwitterLogin::~TTwitterLogin() {
  // A script still running answers into the void rather than into a half-destroyed window.
  FDestroying = true;
  FTwitterLoginPage.reset();
  FPage.reset();
}

void TTwitterLogin::showEvent(QShowEvent* AEvent) {
  QDialog::showEvent(AEvent);
  FormShow();
}

void TTwitterLogin::FormShow() { move(0, 0); }

bool TTwitterLogin::TwitterLoginPageBeforeNavigate2(const QUrl& ATarget) {
  // Sent back to the application: the sign-in is over; the callback page itself is not loaded.
  if (!CallbackURL.isEmpty() && WithoutQuery(ATarget) == WithoutQuery(QUrl(CallbackURL))) {
    FReachedCallback = true;
    FVerifier = QString::fromStdString(
        OAuthVerifierFromURL(ATarget.toString(QUrl::FullyEncoded).toStdString()));
    accept();
    return false;
  }
  // The window's own first navigation, to ValidURL, starts from no page at all.
  if (!FStarted) {
    FStarted = true;
    return true;
  }
  if (FPage->url() != QUrl(ValidURL)) accept();
  return true;
}

void TTwitterLogin::TwitterLoginPageDocumentComplete(bool) {
  // The user's name and password go only to pages of the service that was asked for.
  const bool fill = SameOrigin(FPage->url(), QUrl(ValidURL));
  QJsonObject arguments{{"fill", fill}};
  if (fill) {
    arguments.insert("username", Username);
    arguments.insert("password", Password);
  }
  const QString script =
      QString::fromLatin1(kFormRules)
          .arg(QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
  FPage->runJavaScript(script, QWebEngineScript::ApplicationWorld, [this](const QVariant& AFilled) {
    if (!FDestroying) emit DocumentCompleted(AFilled.toInt());
  });
}

TTwitterLoginResult TTwitterLoginWindow::ShowLoginPage(const TTwitterLoginPage& APage) {
  TTwitterLogin window(FParent);
  window.ValidURL = QString::fromStdString(APage.URL);
  window.Username = QString::fromStdString(APage.Username);
  window.Password = QString::fromStdString(APage.Password);
  window.CallbackURL = QString::fromStdString(APage.CallbackURL);
  window.TwitterLoginPage()->setUrl(QUrl(window.ValidURL));
  if (OnShow) OnShow(window);
  const int code = window.exec();

  TTwitterLoginResult result;
  result.Cancelled = code != QDialog::Accepted;
  result.Verifier = window.Verifier().toStdString();
  return result;
}

}  // namespace quillory
