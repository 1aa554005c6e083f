// The sign-in window: the server's authorization page in an embedded browser. On the deployment's
// own service the page's sign-in form is pre-filled and the window closes as soon as the browser
// leaves the page it was opened on. On any server it closes when the server sends the browser
// back to the application's callback address. A server that shows a code (PIN) on a page instead
// of calling back gets it read from the page, or typed by the user into the window's code box.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <memory>

#include "Twitter_LoginPresenter.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWebEngineCertificateError;
class QWebEngineProfile;
class QWebEngineView;

namespace quillory {

class TLoginWebPage;

class TTwitterLogin : public QDialog {
  Q_OBJECT

 public:
  // The browser's area, whatever else the window shows.
  static constexpr int kPageWidth = 906;
  static constexpr int kPageHeight = 828;

  explicit TTwitterLogin(QWidget* AParent = nullptr);
  ~TTwitterLogin() override;

  // Set before the window is shown.
  QString ValidURL;
  QString Username;
  QString Password;
  // The application's callback address; empty: the window never watches for it.
  QString CallbackURL;
  // PEM file of further certificate authorities the pages may be signed by (the deployment's,
  // as the transport trusts them); empty: only the browser's own.
  QString CAFile;
  // The page is the deployment's own service's: the form rules apply (pre-fill, submit a first
  // form that is not the sign-in form, close on leaving a page). Another server's page is its
  // own login form, which the user fills and which may take several pages; the window then
  // waits for the callback or a code.
  bool FormRules = true;

  // CallbackURL asks the server to show a code on a page rather than to call back.
  bool OutOfBand() const;
  static bool IsOutOfBand(const QString& ACallbackURL);
  // The code read from the page or typed by the user; set once the window closed with it.
  const QString& Code() const { return FCode; }
  // The code box and its button, shown for an out-of-band sign-in.
  QLineEdit* CodeBox() const { return FCodeBox; }
  QPushButton* UseCodeButton() const { return FUseCode; }

  // The embedded browser, filling the whole client area.
  QWebEngineView* TwitterLoginPage() const { return FTwitterLoginPage.get(); }
  // True once the service sent the browser to CallbackURL; CallbackAddress is where exactly,
  // with the "oauth_verifier" in its query.
  bool ReachedCallback() const { return FReachedCallback; }
  const QString& CallbackAddress() const { return FCallbackAddress; }

 signals:
  // A document finished loading and the form rules ran over it; AFilled counts the inputs that
  // received the user name or password.
  void DocumentCompleted(int AFilled);

 protected:
  void showEvent(QShowEvent* AEvent) override;

 private:
  void FormShow();
  // Whether the navigation to ATarget goes on.
  bool TwitterLoginPageBeforeNavigate2(const QUrl& ATarget, bool AIsMainFrame);
  void TwitterLoginPageDocumentComplete(bool AOk);
  void TwitterLoginPageCertificateError(const QWebEngineCertificateError& AError);
  // An out-of-band sign-in: looks for the server's code on the page just loaded.
  void ReadCode();
  void UseCode(const QString& ACode);

  // Destroyed in reverse: the browser before its page, the page before its profile.
  std::unique_ptr<QWebEngineProfile> FProfile;
  std::unique_ptr<TLoginWebPage> FPage;
  std::unique_ptr<QWebEngineView> FTwitterLoginPage;
  bool FStarted = false;
  bool FDestroying = false;
  bool FReachedCallback = false;
  QString FCallbackAddress;
  QWidget* FCodeRow;
  QLabel* FCodeLabel;
  QLineEdit* FCodeBox;
  QPushButton* FUseCode;
  QString FCode;
};

}  // namespace quillory
