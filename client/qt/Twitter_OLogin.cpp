#include "Twitter_OLogin.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QHBoxLayout>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSslCertificate>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <functional>

#include "messages.h"

namespace quillory {
namespace {

// The form rules, run in an isolated world over the top document. The values arrive as one JSON
// argument, never as script text, so no character in them can run script in the page.
constexpr const char* kFormRules = R"JS(
(function (args) {
  var forms = document.forms;
  if (!forms || forms.length === 0) return 0;
  if (forms[0].id !== "oauth_form") {
    // Queued behind the load that has just finished rather than submitted inside it.
    var first = forms[0];
    setTimeout(function () { HTMLFormElement.prototype.submit.call(first); }, 0);
  }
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

// Where a server that does not call back shows the code: an element named for it, else a
// sentence that ends in "...code: X", "...verifier: X" or "...PIN: X". A page that asks for a
// password is a login page, never one with a code. Runs in an isolated world; returns "" when
// there is none.
constexpr const char* kCodeRules = R"JS(
(function () {
  var token = /^[A-Za-z0-9._~+\/=-]{4,}$/;
  var names = ["oauth_pin", "oauth_verifier", "verifier", "pin", "code", "authorization_code"];
  for (var n = 0; n < names.length; n++) {
    var element = document.getElementById(names[n]) || document.getElementsByName(names[n])[0];
    if (!element) continue;
    var tag = String(element.tagName).toLowerCase();
    var value = (tag === "input" || tag === "textarea") ? element.value : element.textContent;
    value = String(value || "").trim();
    if (token.test(value)) return value;
  }
  if (document.querySelector("input[type=password]")) return "";
  var text = document.body ? document.body.innerText : "";
  var found = /\b(?:verifier|code|pin)\b[^:\n]{0,100}:\s*([A-Za-z0-9._~+\/=-]{4,})/i.exec(text);
  return found ? found[1] : "";
})()
)JS";

bool SameOrigin(const QUrl& A, const QUrl& B) {
  return A.scheme() == B.scheme() && A.host() == B.host() && A.port() == B.port();
}

struct TFreeX509 {
  void operator()(X509* A) const { X509_free(A); }
};
struct TFreeStore {
  void operator()(X509_STORE* A) const { X509_STORE_free(A); }
};
struct TFreeStack {
  void operator()(STACK_OF(X509) * A) const { sk_X509_pop_free(A, X509_free); }
};
struct TFreeContext {
  void operator()(X509_STORE_CTX* A) const { X509_STORE_CTX_free(A); }
};

std::unique_ptr<X509, TFreeX509> FromQt(const QSslCertificate& ACertificate) {
  const QByteArray der = ACertificate.toDer();
  const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
  return std::unique_ptr<X509, TFreeX509>(d2i_X509(nullptr, &data, der.size()));
}

// Whether AChain (leaf first) leads to an authority of ACAFile and names AHost, checked as the
// transport's TLS checks it: chain, validity and host name.
bool TrustedByCAFile(const QList<QSslCertificate>& AChain, const QString& AHost,
                     const QString& ACAFile) {
  if (AChain.isEmpty() || ACAFile.isEmpty()) return false;
  std::unique_ptr<X509_STORE, TFreeStore> store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), ACAFile.toLocal8Bit().constData()) != 1) {
    return false;
  }
  auto leaf = FromQt(AChain.first());
  std::unique_ptr<STACK_OF(X509), TFreeStack> intermediates(sk_X509_new_null());
  if (!leaf || !intermediates) return false;
  for (qsizetype i = 1; i < AChain.size(); ++i) {
    auto certificate = FromQt(AChain.at(i));
    if (!certificate || !sk_X509_push(intermediates.get(), certificate.get())) return false;
    certificate.release();
  }
  std::unique_ptr<X509_STORE_CTX, TFreeContext> context(X509_STORE_CTX_new());
  if (!context ||
      X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) {
    return false;
  }
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  const QByteArray host = AHost.toUtf8();
  const bool hostSet = QHostAddress(AHost).isNull()
                           ? X509_VERIFY_PARAM_set1_host(parameters, host.constData(), 0) == 1
                           : X509_VERIFY_PARAM_set1_ip_asc(parameters, host.constData()) == 1;
  return hostSet && X509_verify_cert(context.get()) == 1;
}

int EffectivePort(const QUrl& AURL) {
  const QString scheme = AURL.scheme().toLower();
  return AURL.port(scheme == "https" ? 443 : scheme == "http" ? 80 : -1);
}

QString PathWithoutTrailingSlash(const QUrl& AURL) {
  QString path = AURL.path(QUrl::FullyDecoded);
  while (path.endsWith('/')) path.chop(1);
  return path;
}

// The same address as the callback, however the service wrote it: scheme and host in any case,
// the port given or implied, the path with or without a closing slash; query and fragment aside.
bool IsCallback(const QUrl& ATarget, const QUrl& ACallback) {
  return ACallback.isValid() && ATarget.isValid() &&
         ATarget.scheme().compare(ACallback.scheme(), Qt::CaseInsensitive) == 0 &&
         ATarget.host().compare(ACallback.host(), Qt::CaseInsensitive) == 0 &&
         EffectivePort(ATarget) == EffectivePort(ACallback) &&
         PathWithoutTrailingSlash(ATarget) == PathWithoutTrailingSlash(ACallback);
}

}  // namespace

// Hands every navigation to the window before it starts.
class TLoginWebPage : public QWebEnginePage {
 public:
  TLoginWebPage(QWebEngineProfile* AProfile, std::function<bool(const QUrl&, bool)> ABeforeNavigate)
      : QWebEnginePage(AProfile), FBeforeNavigate(std::move(ABeforeNavigate)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& AURL, NavigationType, bool AIsMainFrame) override {
    return FBeforeNavigate(AURL, AIsMainFrame);
  }

 private:
  std::function<bool(const QUrl&, bool)> FBeforeNavigate;
};

TTwitterLogin::TTwitterLogin(QWidget* AParent)
    : QDialog(AParent),
      // Off the record: nothing of the sign-in (cookies, cache) is written to disk.
      FProfile(std::make_unique<QWebEngineProfile>()),
      FPage(std::make_unique<TLoginWebPage>(FProfile.get(),
                                            [this](const QUrl& AURL, bool AIsMainFrame) {
                                              return TwitterLoginPageBeforeNavigate2(AURL,
                                                                                     AIsMainFrame);
                                            })),
      FTwitterLoginPage(std::make_unique<QWebEngineView>()),
      FCodeRow(new QWidget(this)),
      FCodeLabel(new QLabel(QString::fromUtf8(Tr("Code shown by the server:")), FCodeRow)),
      FCodeBox(new QLineEdit(FCodeRow)),
      FUseCode(new QPushButton(QString::fromUtf8(Tr("Use Code")), FCodeRow)) {
  setObjectName("TTwitterLogin");
  setWindowTitle(QString::fromUtf8(Tr("Twitter Login")));
  setFont(QFont("Tahoma", 8));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kPageWidth, kPageHeight);

  FTwitterLoginPage->setObjectName("TwitterLoginPage");
  FTwitterLoginPage->setAccessibleName(QString::fromUtf8(Tr("Sign-in page")));
  FTwitterLoginPage->setPage(FPage.get());
  auto* layout = new QVBoxLayout(this);  // owned by the window
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FTwitterLoginPage.get(), 1);

  // For a server that shows a code instead of calling back; hidden otherwise.
  FCodeRow->setObjectName("plCode");
  FCodeLabel->setBuddy(FCodeBox);
  FCodeBox->setObjectName("edCode");
  FCodeBox->setAccessibleName(QString::fromUtf8(Tr("Code shown by the server")));
  FUseCode->setObjectName("btnUseCode");
  FUseCode->setAccessibleName(QString::fromUtf8(Tr("Use Code")));
  FUseCode->setEnabled(false);
  auto* row = new QHBoxLayout(FCodeRow);  // owned by the row
  row->setContentsMargins(6, 4, 6, 4);
  row->addWidget(FCodeLabel);
  row->addWidget(FCodeBox, 1);
  row->addWidget(FUseCode);
  layout->addWidget(FCodeRow);
  FCodeRow->hide();
  connect(FCodeBox, &QLineEdit::textChanged, this,
          [this](const QString& AText) { FUseCode->setEnabled(!AText.trimmed().isEmpty()); });
  connect(FCodeBox, &QLineEdit::returnPressed, this, [this] { UseCode(FCodeBox->text()); });
  connect(FUseCode, &QPushButton::clicked, this, [this] { UseCode(FCodeBox->text()); });

  connect(FPage.get(), &QWebEnginePage::loadFinished, this,
          &TTwitterLogin::TwitterLoginPageDocumentComplete);
  connect(FPage.get(), &QWebEnginePage::certificateError, this,
          &TTwitterLogin::TwitterLoginPageCertificateError);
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

void TTwitterLogin::FormShow() {
  move(0, 0);
  if (OutOfBand() && FCodeRow->isHidden()) {
    FCodeRow->show();
    setFixedSize(kPageWidth, kPageHeight + FCodeRow->sizeHint().height());
  }
}

bool TTwitterLogin::IsOutOfBand(const QString& ACallbackURL) {
  return ACallbackURL == QLatin1String("oob") ||
         ACallbackURL == QLatin1String("urn:ietf:wg:oauth:2.0:oob");
}

bool TTwitterLogin::OutOfBand() const { return IsOutOfBand(CallbackURL); }

void TTwitterLogin::UseCode(const QString& ACode) {
  const QString code = ACode.trimmed();
  if (code.isEmpty()) return;
  FCode = code;
  accept();
}

void TTwitterLogin::ReadCode() {
  // Only the server's own pages may hand over a code.
  if (!SameOrigin(FPage->url(), QUrl(ValidURL))) return;
  FPage->runJavaScript(QString::fromLatin1(kCodeRules), QWebEngineScript::ApplicationWorld,
                       [this](const QVariant& ACode) {
                         if (FDestroying) return;
                         const QString code = ACode.toString();
                         if (code.isEmpty()) return;
                         FCodeBox->setText(code);
                         UseCode(code);
                       });
}

bool TTwitterLogin::TwitterLoginPageBeforeNavigate2(const QUrl& ATarget, bool AIsMainFrame) {
  const bool toCallback =
      !CallbackURL.isEmpty() && !OutOfBand() && IsCallback(ATarget, QUrl(CallbackURL));
  // A frame inside the page neither ends the sign-in nor carries it to the callback host.
  if (!AIsMainFrame) return !toCallback;
  // Sent back to the application: the sign-in is over; the callback page itself is not loaded.
  if (toCallback) {
    FReachedCallback = true;
    FCallbackAddress = ATarget.toString(QUrl::FullyEncoded);
    accept();
    return false;
  }
  // The window's own first navigation, to ValidURL, starts from no page at all.
  if (!FStarted) {
    FStarted = true;
    return true;
  }
  // Another server's sign-in goes over several pages (login, a wrong password, consent).
  if (FormRules && FPage->url() != QUrl(ValidURL)) accept();
  return true;
}

void TTwitterLogin::TwitterLoginPageDocumentComplete(bool) {
  if (OutOfBand()) ReadCode();
  if (!FormRules) {
    // The page is the server's own: nothing in it is filled or submitted by the window.
    QMetaObject::invokeMethod(
        this, [this] { emit DocumentCompleted(0); }, Qt::QueuedConnection);
    return;
  }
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

void TTwitterLogin::TwitterLoginPageCertificateError(const QWebEngineCertificateError& AError) {
  // The browser does not know the deployment's own authority; the page is accepted only when it
  // passes the same checks against it that the transport applies. Anything else stays refused.
  QWebEngineCertificateError error = AError;
  if (TrustedByCAFile(error.certificateChain(), error.url().host(), CAFile)) {
    error.acceptCertificate();
  } else {
    error.rejectCertificate();
  }
}

}  // namespace quillory
