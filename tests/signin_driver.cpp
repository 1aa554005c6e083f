// The sign-in helper as the tests run it: the program itself, with the test playing the user in
// its window. QUILLORY_SIGNIN_DRIVER says what the user does: "allow" (default) checks the
// window and the pre-filled form and presses the page's sign-in button; "close" closes the
// window once the page has loaded. A check that fails closes the window and says why on
// standard error.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <iostream>

#include "Twitter_OLogin.h"
#include "Twitter_SignInHelper.h"

namespace {

using quillory::TTwitterLogin;

void Refuse(TTwitterLogin& AWindow, const std::string& AWhy) {
  std::cerr << "signin_driver: " << AWhy << std::endl;
  AWindow.reject();
}

// The password reached this process through its input only.
bool InCommandLineOrEnvironment(const QString& ASecret) {
  for (const char* file : {"/proc/self/cmdline", "/proc/self/environ"}) {
    QFile f(QString::fromLatin1(file));
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(ASecret.toUtf8())) return true;
  }
  return false;
}

void Allow(TTwitterLogin& AWindow) {
  // Under Wayland the compositor places windows: the position is not the program's to have.
  const bool placed =
      QGuiApplication::platformName() == QLatin1String("wayland") || AWindow.pos() == QPoint(0, 0);
  if (AWindow.windowTitle() != "Twitter Login" || AWindow.size() != QSize(906, 828) ||
      AWindow.minimumSize() != AWindow.maximumSize() || !placed) {
    return Refuse(AWindow, "the window is not the sign-in window");
  }
  if (AWindow.Password.isEmpty() || InCommandLineOrEnvironment(AWindow.Password)) {
    return Refuse(AWindow, "the password came another way");
  }
  QWebEnginePage* page = AWindow.TwitterLoginPage()->page();
  page->runJavaScript(
      "JSON.stringify([document.getElementById('username_or_email').value, "
      "document.getElementById('password').value])",
      [&AWindow, page](const QVariant& AValues) {
        const QJsonArray values = QJsonDocument::fromJson(AValues.toString().toUtf8()).array();
        if (values.at(0).toString() != AWindow.Username ||
            values.at(1).toString() != AWindow.Password) {
          return Refuse(AWindow, "the form is not pre-filled");
        }
        const QString shots = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR");
        if (!shots.isEmpty() && QDir().mkpath(shots)) {
          AWindow.grab().save(shots + "/sign-in-window.png");
        }
        page->runJavaScript("document.getElementById('allow').click()");
      });
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool close = qEnvironmentVariable("QUILLORY_SIGNIN_DRIVER") == "close";
  return quillory::RunSignInHelper(argc, argv, [close](TTwitterLogin& AWindow) {
    // A page that never lets the test act fails the test rather than hanging it.
    QTimer::singleShot(60000, &AWindow, [&AWindow] { Refuse(AWindow, "the page never loaded"); });
    auto acted = std::make_shared<bool>(false);
    QObject::connect(&AWindow, &TTwitterLogin::DocumentCompleted, &AWindow,
                     [&AWindow, close, acted](int AFilled) {
                       if (*acted || (!close && AFilled != 2)) return;
                       *acted = true;
                       // From the event loop, not from inside the browser's callback.
                       QTimer::singleShot(0, &AWindow, [&AWindow, close] {
                         if (close) {
                           AWindow.reject();
                         } else {
                           Allow(AWindow);
                         }
                       });
                     });
  });
}
