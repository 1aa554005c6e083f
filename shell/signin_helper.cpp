#include "signin_helper.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace quillory::shell {

QString SignInHelperPath() {
  const QString overridden = qEnvironmentVariable("QUILLORY_SIGNIN_HELPER");
  if (!overridden.isEmpty()) return overridden;
  const QDir dir(QCoreApplication::applicationDirPath());
  const QString beside = dir.filePath(QStringLiteral("quillory-signin"));
  if (QFileInfo(beside).isExecutable()) return beside;
  return QDir::cleanPath(dir.filePath(QStringLiteral("../libexec/quillory/quillory-signin")));
}

std::unique_ptr<TTwitterProcessLogin> MakeSignInPresenter() {
  auto presenter = std::make_unique<TTwitterProcessLogin>(SignInHelperPath().toStdString());
  TTwitterProcessLogin* self = presenter.get();
  presenter->OnWait = [self] {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    // Runs what is pending and comes back. A loop that ends with another code, or does not
    // start at all, was ended by the program quitting: the helper goes with it.
    constexpr int kPumped = 0x5157;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(kPumped); });
    if (loop.exec() != kPumped) self->Cancel();
  };
  return presenter;
}

}  // namespace quillory::shell
