/*
 * Decodes the pictures stored in Qt resources under :/quillory/icons/ through SharpPicture, which
 * prefers an @2x twin on dense screens. TrayImage maps TTrayImage values to file names, and
 * ProgramIcon scales the nearest stored size.
 */
#include "icons.h"

#include <QGuiApplication>
#include <array>

namespace quillory::shell {
namespace {

// Indexed by TTrayImage, so the order must follow the enum's.
constexpr std::array<const char*, kTrayImageCount> kTrayFiles{
    "tray_00_normal.png",      "tray_01_error.png",       "tray_02_suspended.png",
    "tray_03_follow.png",      "tray_04_facebook.png",    "tray_05_suspended_item.png",
    "tray_06_active_item.png", "tray_07_add_account.png", "tray_08_fetching1.png",
    "tray_09_fetching2.png",   "tray_10_remove.png",      "tray_11_settings.png",
    "tray_12_about.png",       "tray_13_accounts.png",    "tray_14_quit.png"};

}  // namespace

QPixmap SharpPicture(const QString& APath) {
  QPixmap picture;
  // qApp is null before the application object exists, and then only the plain file is tried.
  if (qApp && qApp->devicePixelRatio() > 1.0) {
    QString twin = APath;
    const qsizetype dot = twin.lastIndexOf(QLatin1Char('.'));
    twin.insert(dot < 0 ? twin.size() : dot, QStringLiteral("@2x"));
    if (picture.load(twin)) {
      picture.setDevicePixelRatio(2.0);
      return picture;
    }
  }
  picture.load(APath);
  return picture;
}

QPixmap BuiltInPicture(const QString& AFileName) {
  return SharpPicture(QStringLiteral(":/quillory/icons/") + AFileName);
}

QPixmap TrayImage(int AIndex) {
  if (AIndex < 0 || AIndex >= kTrayImageCount) return QPixmap();
  return BuiltInPicture(QString::fromLatin1(kTrayFiles[static_cast<std::size_t>(AIndex)]));
}

QPixmap ProgramIcon(int ASize) {
  for (const int size : {32, 48, 128}) {
    // Takes the first stored size that is at least ASize, else 128. A request for 40 loads 48 and
    // scales it down, and one for 200 scales 128 up.
    if (size < ASize && size != 128) continue;
    const QPixmap icon = BuiltInPicture(QStringLiteral("app_%1.png").arg(size));
    if (icon.isNull() || icon.width() == ASize) return icon;
    return icon.scaled(ASize, ASize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return QPixmap();
}

}  // namespace quillory::shell
