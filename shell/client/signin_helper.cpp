/*
 * Finds the sign-in helper program and builds a presenter that runs it from that path.
 */
#include "signin_helper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quillory::shell {

QString SignInHelperPath() {
  const QString overridden = qEnvironmentVariable("QUILLORY_SIGNIN_HELPER");
  if (!overridden.isEmpty()) return overridden;
  const QDir dir(QCoreApplication::applicationDirPath());
  const QString beside = dir.filePath(QStringLiteral("quillory-signin"));
  // Only a file here that can be executed counts; the installed path is returned without checking
  // that it exists.
  if (QFileInfo(beside).isExecutable()) return beside;
  return QDir::cleanPath(dir.filePath(QStringLiteral("../libexec/quillory/quillory-signin")));
}

std::unique_ptr<TTwitterProcessLogin> MakeSignInPresenter() {
  return std::make_unique<TTwitterProcessLogin>(SignInHelperPath().toStdString());
}

}  // namespace quillory::shell
