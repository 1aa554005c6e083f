// Quillory's desktop program: a tray icon and its windows, no main window.
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <exception>
#include <memory>

#include "Twitter_OLogin.h"
#include "error_display.h"
#include "icons.h"
#include "uMain.h"
#include "uPostTweet.h"

namespace {

// The application's top-level error display: a failure no handler catches is shown, and the
// program goes on.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* AReceiver, QEvent* AEvent) override {
    try {
      return QApplication::notify(AReceiver, AEvent);
    } catch (const std::exception& e) {
      quillory::shell::ShowErrorMessage(e.what());
    } catch (...) {
      quillory::shell::ShowErrorMessage("Unknown error");
    }
    return false;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("larkspur"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillory"));
  QApplication::setQuitOnLastWindowClosed(false);
  QIcon icon;
  for (int size : {16, 32, 48, 128}) icon.addPixmap(quillory::ProgramIcon(size));
  QApplication::setWindowIcon(icon);
  // The windows are laid out for these faces; where they are missing, the nearest of the same
  // pixel size stands in.
  QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                             {QStringLiteral("DejaVu Sans Condensed"),
                              QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  QFont::insertSubstitutions(QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono"),
                                                             QStringLiteral("DejaVu Sans Mono")});

  TMainOptions options = TMainOptions::ForThisProgram();
  auto signIn = std::make_unique<quillory::TTwitterLoginWindow>();
  // The demo command names its sandbox account so that the sign-in page comes pre-filled.
  const QString demoUser = qEnvironmentVariable("QUILLORY_DEMO_USER");
  const QString demoPassword = qEnvironmentVariable("QUILLORY_DEMO_PASSWORD");
  if (!demoUser.isEmpty()) {
    signIn->OnShow = [demoUser, demoPassword](quillory::TTwitterLogin& AWindow) {
      if (AWindow.Username.isEmpty()) AWindow.Username = demoUser;
      if (AWindow.Password.isEmpty()) AWindow.Password = demoPassword;
    };
  }
  options.Presenter = std::move(signIn);

  TfrmMain frmMain(std::move(options));
  frmMain.FormCreate();
  TfrmPostTweet frmPostTweet(frmMain.PostTweetAction());
  frmMain.SetPostWindow(&frmPostTweet);
  return app.exec();
}
