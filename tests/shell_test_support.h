// Helpers shared by the shell's widget tests.
#pragma once

#include <cstdio>

#include <QDir>
#include <QWidget>

// Saves a rendering of AWidget under the build directory's screenshots and names the file.
inline void SaveScreenshot(QWidget& AWidget, const char* AName) {
  QDir().mkpath(QStringLiteral(QUILLORY_SCREENSHOT_DIR));
  const QString path = QStringLiteral(QUILLORY_SCREENSHOT_DIR "/") + QString::fromLatin1(AName);
  if (AWidget.grab().save(path)) std::printf("screenshot: %s\n", qPrintable(path));
}
