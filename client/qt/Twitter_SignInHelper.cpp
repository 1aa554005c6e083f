/*
 * Runs the sign-in helper process. It moves the protocol onto private descriptors, greets the tray
 * program, reads one sign-in request, then shows the sign-in window set up from that request.
 * While the window is open, end of input from the tray program rejects it. Otherwise the window's
 * outcome becomes one answer: a code, the callback address, or the default answer. Exit status 2
 * means setup or the request failed, 1 means an abandoned session or a failed write, and 0 means
 * the answer was delivered.
 */
#include "Twitter_SignInHelper.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QAuthenticator>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <stdexcept>

#include "Twitter_OLogin.h"
#include "Twitter_SignInProtocol.h"
#include "messages.h"
#include "qt_translations.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;

// The request, read before anything else starts; nullopt when the tray program went away.
std::optional<signin::TSignInRequest> ReadRequest(int AIn, int AOut) {
  signin::TLineReader lines(AIn);
  signin::TRequestReader reader;
  std::string line;
  try {
    for (;;) {
      // Each line gets at most 20 s. A time-out, end of input or any status other than a complete
      // line ends the request as a failure.
      if (lines.ReadLine(line, 20s) != signin::TLineReader::TStatus::Line) {
        throw std::runtime_error("no complete request");
      }
      if (reader.Line(line)) return reader.Request();
    }
  } catch (const std::exception& e) {
    // The reason goes back to the tray program as a Failed answer, with at most 5 s to write it.
    signin::WriteAll(AOut, signin::FormatAnswer({signin::TAnswerKind::Failed, e.what()}), 5s);
    return std::nullopt;
  }
}

void UseProxy(const TTwitterProxyDetails& AProxy, TTwitterLogin& AWindow) {
  if (AProxy.Server().empty()) return;
  const QString server = QString::fromStdString(AProxy.Server());
  // A server given without a scheme is taken as an http proxy, e.g. "host:3128".
  const QUrl url(server.contains("://") ? server : "http://" + server);
  const bool socks = url.scheme().startsWith("socks", Qt::CaseInsensitive);
  // The port comes from the configured Port if positive, else from the address, else 1080 for
  // socks and 80 otherwise.
  const int port = AProxy.Port() > 0 ? AProxy.Port() : url.port(socks ? 1080 : 80);
  QNetworkProxy::setApplicationProxy(
      QNetworkProxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                    static_cast<quint16>(port), QString::fromStdString(AProxy.Username()),
                    QString::fromStdString(AProxy.Password())));
  if (AProxy.Username().empty() && AProxy.Password().empty()) return;
  // The browser's proxy challenges are answered with the captured credentials, hooked up only when
  // some were given.
  QObject::connect(AWindow.TwitterLoginPage()->page(), &QWebEnginePage::proxyAuthenticationRequired,
                   &AWindow, [AProxy](const QUrl&, QAuthenticator* AAuth, const QString&) {
                     AAuth->setUser(QString::fromStdString(AProxy.Username()));
                     AAuth->setPassword(QString::fromStdString(AProxy.Password()));
                   });
}

}  // namespace

int RunSignInHelper(int argc, char* argv[], const std::function<void(TTwitterLogin&)>& AOnShow) {
  // The protocol keeps descriptors of its own: whatever the libraries print goes to standard
  // error, and the browser's child processes inherit neither end.
  const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  // Both copies land on descriptor 3 or above. Then 0 reads /dev/null and 1 writes to standard
  // error, so stray library output cannot corrupt the protocol stream.
  const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || out < 0 || devnull < 0 || ::dup2(devnull, 0) < 0 || ::dup2(2, 1) < 0) return 2;
  ::close(devnull);

  if (!signin::WriteAll(out, std::string(signin::kGreeting) + '\n', 5s)) return 2;
  const std::optional<signin::TSignInRequest> request = ReadRequest(in, out);
  if (!request) return 2;
  const TTwitterLoginPage& page = request->Page;

  UseUserLocale();
  QApplication app(argc, argv);
  InstallQtTranslations(app);
  QApplication::setApplicationName(QStringLiteral("quillory-signin"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillory"));
  TTwitterLogin window;
  window.ValidURL = QString::fromStdString(request->ValidURL);
  window.Username = QString::fromStdString(page.Username);
  window.Password = QString::fromStdString(page.Password);
  window.CallbackURL = QString::fromStdString(page.CallbackURL);
  window.CAFile = QString::fromStdString(page.CAFile);
  window.FormRules = page.FormRules;
  UseProxy(page.Proxy, window);

  // The tray program closed its end: nobody waits for the answer any more.
  bool abandoned = false;
  QSocketNotifier watch(in, QSocketNotifier::Read);
  QObject::connect(&watch, &QSocketNotifier::activated, &window, [&] {
    char byte;
    // Any byte that arrives is ignored. A read of 0 or an error means the other end closed, so the
    // notifier is disabled to stop it firing again.
    if (::read(in, &byte, 1) > 0) return;
    watch.setEnabled(false);
    abandoned = true;
    window.reject();
  });

  window.TwitterLoginPage()->setUrl(QUrl(QString::fromStdString(page.URL)));
  if (AOnShow) AOnShow(window);
  const int code = window.exec();
  // Nobody is listening, so no answer is written.
  if (abandoned) return 1;

  signin::TSignInAnswer answer;
  if (code == QDialog::Accepted && !window.Code().isEmpty()) {
    answer.Kind = signin::TAnswerKind::Code;
    answer.Value = window.Code().toStdString();
  } else if (code == QDialog::Accepted) {
    answer.Kind = signin::TAnswerKind::Authorized;
    answer.Value = window.CallbackAddress().toStdString();
  }
  return signin::WriteAll(out, signin::FormatAnswer(answer), 5s) ? 0 : 1;
}

}  // namespace quillory
