/*
 * Resolves where the program's files live. AppDir is the base for IconsDir, which prefers an icons
 * directory beside the executable over the installed one. IconFile and the two loaders look icons
 * up in IconsDir and decode them through SharpPicture.
 */
#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "icons.h"
#include "messages.h"
#include "xdg_dirs.h"

#ifndef QUILLORY_INSTALLED_ICONS
#define QUILLORY_INSTALLED_ICONS "../share/quillory/icons"
#endif

namespace quillory::shell {

namespace {
// A function-local static that holds what SetAppDir stored. Empty means no override, so SetAppDir
// with an empty string returns AppDir to the executable's directory.
QString& OverriddenDir() {
  static QString dir;
  return dir;
}
}  // namespace

QString AppDir() {
  if (!OverriddenDir().isEmpty()) return OverriddenDir();
  return QCoreApplication::applicationDirPath();
}

void SetAppDir(const QString& dir) { OverriddenDir() = dir; }

QString IconsDir() {
  const QString beside = AppDir() + QStringLiteral("/icons");
  if (QFileInfo(beside).isDir()) return beside;
  // Example: with AppDir "/usr/bin" and the default relative path, cleanPath turns
  // "/usr/bin/../share/quillory/icons" into "/usr/share/quillory/icons".
  return QDir::cleanPath(AppDir() + QStringLiteral("/" QUILLORY_INSTALLED_ICONS));
}

QString ImagesDir() {
  const auto dir = platform::CacheHome() / "quillory" / "images";
  return QString::fromStdString(dir.string());
}

QString IconFile(const QString& name) {
  const QDir dir(IconsDir());
  const QString exact = dir.filePath(name);
  if (QFileInfo(exact).isFile()) return exact;
  // The program spells the same icon in different letter case in different places.
  const QStringList entries = dir.entryList(QDir::Files);
  // When several entries match without regard to case, the first in entryList's order wins.
  for (const QString& entry : entries) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
  }
  return {};
}

QPixmap LoadIcon(const QString& name) {
  const QString path = IconFile(name);
  const QPixmap pixmap = path.isEmpty() ? QPixmap() : SharpPicture(path);
  if (pixmap.isNull()) {
    throw std::runtime_error(
        Subst(Tr("Cannot load the icon %1"), {(IconsDir() + "/" + name).toStdString()}));
  }
  return pixmap;
}

QPixmap TryLoadIcon(const QString& name) {
  const QString path = IconFile(name);
  return path.isEmpty() ? QPixmap() : SharpPicture(path);
}

}  // namespace quillory::shell
