// The sign-in window: the service's authorization page in an embedded browser, with the page's
// sign-in form pre-filled. It closes as soon as the browser leaves the page it was opened on, or
// when the service sends the browser back to the application's callback address.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <memory>

#include "Twitter_LoginPresenter.h"

class QWebEngineCertificateError;
class QWebEngineProfile;
class QWebEngineView;

namespace quillory {

class TLoginWebPage;

class TTwitterLogin : public QDialog {
  Q_OBJECT

 public:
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

  // Destroyed in reverse: the browser before its page, the page before its profile.
  std::unique_ptr<QWebEngineProfile> FProfile;
  std::unique_ptr<TLoginWebPage> FPage;
  std::unique_ptr<QWebEngineView> FTwitterLoginPage;
  bool FStarted = false;
  bool FDestroying = false;
  bool FReachedCallback = false;
  QString FCallbackAddress;
};

}  // namespace quillory
