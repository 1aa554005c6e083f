// Quillory's desktop program: a tray icon and its windows, no main window.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

#include "client_log.h"
#include "command_line.h"
#include "error_display.h"
#include "icons.h"
#include "messages.h"
#include "notifications.h"
#include "qt_translations.h"
#include "signin_helper.h"
#include "single_instance.h"
#include "translate.h"
#include "tray_host.h"
#include "tray_wait.h"
#include "uMain.h"
#include "uPostTweet.h"

using namespace quillory::shell;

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
      ShowErrorMessage(e.what());
    } catch (...) {
      ShowErrorMessage(quillory::Tr("Unknown error"));
    }
    return false;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  quillory::UseUserLocale();
  if (const auto status = AnswerCommandLine(argc, argv, std::cout)) return *status;
  // The log goes to standard error, where the journal keeps it when the desktop starts the
  // program; one line each, with its category and level.
  if (qEnvironmentVariableIsEmpty("QT_FORCE_STDERR_LOGGING")) {
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
  }
  qSetMessagePattern(
      QStringLiteral("larkspur: %{if-category}%{category} %{endif}%{type}: %{message}"));
  if (WantsVerboseLog(argc, argv)) LogVerbosely();
  TApplication app(argc, argv);
  quillory::InstallQtTranslations(app);
  QApplication::setApplicationName(QStringLiteral("larkspur"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillory"));
  QApplication::setQuitOnLastWindowClosed(false);
  QIcon icon;
  for (int size : {16, 32, 48, 128}) icon.addPixmap(ProgramIcon(size));
  QApplication::setWindowIcon(icon);

  TMainOptions options = TMainOptions::ForThisProgram();

  // One program per user: a later start hands over to the running one and ends.
  TSingleInstance instance(QString::fromStdString(options.Settings.IniFile.string()));
  bool askedToShow = false;
  QObject::connect(&instance, &TSingleInstance::Activated, [&] { askedToShow = true; });
  switch (instance.Claim()) {
    case TSingleInstance::TRole::First:
      break;
    case TSingleInstance::TRole::HandedOver:
      return 0;
    case TSingleInstance::TRole::Unreachable:
      std::fprintf(stderr, "%s\n", qPrintable(QTr("Quillory is already running.")));
      return 0;
  }

  // The tray icon is created only once a tray host is there: Qt's choice of tray is made once.
  // Without a tray the program runs on the desktop's notifications where it has them; with
  // neither it would run unseen, with no way to quit it.
  const int wait = TrayWaitFromArguments(QCoreApplication::arguments());
  if (!WaitForTrayHost(wait)) {
    if (!WaitForNotificationService(kNotificationWaitMs)) {
      ReportNoSystemTray();
      return 1;
    }
    options.WithoutTray = true;
  }
  options.Presenter = MakeSignInPresenter();

  TfrmMain frmMain(std::move(options));
  frmMain.FormCreate();
  TfrmPostTweet frmPostTweet(frmMain.PostTweetAction());
  frmMain.SetPostWindow(&frmPostTweet);
  QObject::disconnect(&instance, nullptr, nullptr, nullptr);
  QObject::connect(&instance, &quillory::shell::TSingleInstance::Activated, &frmMain,
                   [&frmMain] { quillory::shell::RunAction([&] { frmMain.ShowYourself(); }); });
  if (askedToShow) frmMain.ShowYourself();
  return app.exec();
}
