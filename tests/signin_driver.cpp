// The sign-in helper as the tests run it: the program itself, with the test playing the user in
// its window. QUILLORY_SIGNIN_DRIVER says what the user does: "allow" (default) checks the
// window and the pre-filled form and presses the page's sign-in button; "close" closes the
// window once the page has loaded; on another server's own pages, "form" types the name and
// password (QUILLORY_SIGNIN_USER, QUILLORY_SIGNIN_PASSWORD) into its login form and agrees on
// every page after it, and "refuse" presses the page's Cancel. A check that fails closes the
// window and says why on standard error.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// What a user does on a page of another server: fills in the login form, or presses the button
// that agrees ("refuse": the one that declines). Values go in as one JSON argument.
constexpr const char* kServerPage = R"JS(
(function (args) {
  function buttonOf(root, words) {
    var buttons = root.querySelectorAll("input[type=submit], button");
    for (var i = 0; i < buttons.length; i++) {
      var b = buttons[i];
      var label = String(b.value || b.textContent || "").trim().toLowerCase();
      var name = String(b.name || "").toLowerCase();
      for (var w = 0; w < words.length; w++) {
        if (label === words[w] || name === words[w]) return b;
      }
    }
    return null;
  }
  var declining = ["cancel", "deny", "no"];
  var agreeing = ["allow", "yes", "authorize", "sign in", "login", "log in", "submit"];
  if (args.refuse) {
    var cancel = buttonOf(document, declining);
    if (!cancel) return "no button to decline";
    cancel.click();
    return "";
  }
  var password = document.querySelector("input[type=password]");
  var root = password ? (password.form || document) : document;
  if (password) {
    var inputs = root.querySelectorAll("input");
    var name = null;
    for (var i = 0; i < inputs.length && inputs[i] !== password; i++) {
      var type = String(inputs[i].type || "text").toLowerCase();
      if (type === "text" || type === "email") name = inputs[i];
    }
    if (!name) return "no name field before the password";
    name.value = args.user;
    password.value = args.password;
  }
  var agree = buttonOf(root, agreeing);
  if (!agree) return "no button to agree";
  agree.click();
  return "";
})(%1)
)JS";

// Acts on each page of another server as it completes, until the window closes.
void ActOnServerPages(TTwitterLogin& AWindow, bool ARefuse) {
  if (AWindow.FormRules) return Refuse(AWindow, "another server's page got the form rules");
  const QJsonObject arguments{{"refuse", ARefuse},
                              {"user", qEnvironmentVariable("QUILLORY_SIGNIN_USER")},
                              {"password", qEnvironmentVariable("QUILLORY_SIGNIN_PASSWORD")}};
  const QString script =
      QString::fromLatin1(kServerPage)
          .arg(QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
  AWindow.TwitterLoginPage()->page()->runJavaScript(script, [&AWindow](const QVariant& AError) {
    if (!AError.toString().isEmpty()) Refuse(AWindow, AError.toString().toStdString());
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString mode = qEnvironmentVariable("QUILLORY_SIGNIN_DRIVER");
  if (mode == "form" || mode == "refuse") {
    return quillory::RunSignInHelper(argc, argv, [mode](TTwitterLogin& AWindow) {
      QTimer::singleShot(60000, &AWindow,
                         [&AWindow] { Refuse(AWindow, "the sign-in never ended"); });
      QObject::connect(&AWindow, &TTwitterLogin::DocumentCompleted, &AWindow, [&AWindow, mode] {
        QTimer::singleShot(0, &AWindow,
                           [&AWindow, mode] { ActOnServerPages(AWindow, mode == "refuse"); });
      });
    });
  }
  const bool close = mode == "close";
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
