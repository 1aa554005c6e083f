// Shared pieces of the desktop shell's tests: one QApplication for the whole executable, a
// prepared program directory (icons, picture cache) in a temporary folder, small pictures, and
// screenshots of widgets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "app_paths.h"

namespace quillory::test {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing of the user's own configuration is read or written.
    qputenv("XDG_CONFIG_HOME", QByteArray(home_.path().toUtf8() + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray(home_.path().toUtf8() + "/data"));
    qputenv("XDG_CACHE_HOME", QByteArray(home_.path().toUtf8() + "/cache"));
    qputenv("QUILLORY_KEY_SOURCE", "file");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    // The offscreen platform cannot do window opacity, masks or raising; say so only once.
    Previous() = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
          if (message.startsWith(QLatin1String("This plugin does not support")) ||
              message.contains(QLatin1String("systemTrayWindowChanged"))) {
            return;
          }
          if (Previous()) Previous()(type, context, message);
        });
  }
  void TearDown() override { app_.reset(); }

 private:
  static QtMessageHandler& Previous() {
    static QtMessageHandler handler = nullptr;
    return handler;
  }
  int argc_ = 1;
  char name_[16] = "shell_test";
  char* argv_[2] = {name_, nullptr};
  QTemporaryDir home_;
  std::unique_ptr<QApplication> app_;
};

// The X server of the "xvfb" fixture (with a tray host), when the test has one, before Qt starts;
// Qt's offscreen platform otherwise.
class XvfbEnvironment : public QtEnvironment {
 public:
  void SetUp() override {
    QFile file(qEnvironmentVariable("QUILLORY_XVFB_DISPLAY_FILE"));
    if (file.open(QIODevice::ReadOnly)) {
      qputenv("DISPLAY", file.readAll().trimmed());
      qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QtEnvironment::SetUp();
  }
};

// Runs the main loop as the program does until something ends it; 99 when nothing has within the
// deadline.
inline int runMainLoop(int deadlineMs = 5000) {
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(deadlineMs);
  return QCoreApplication::exec();
}

// A part of a form (a menu, an item, a timer, the tray icon) found by its object name, as a user's
// tools find it; a missing part fails the test.
template <class T>
T* findPart(const QObject& form, const char* name) {
  T* found = form.findChild<T*>(QString::fromLatin1(name));
  if (!found) ADD_FAILURE() << "no part named " << name;
  return found;
}

// A window that a form opens on its own (it has no parent) found by its object name; nullptr
// while there is none.
template <class T>
T* findWindow(const char* name) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() != QLatin1String(name)) continue;
    if (auto* found = dynamic_cast<T*>(window)) return found;
  }
  return nullptr;
}

// A window as above once it is open; nullptr when none is by the deadline.
template <class T>
T* waitForWindow(const char* name, int deadlineMs = 10000) {
  T* found = nullptr;
  const bool open = QTest::qWaitFor(
      [&] {
        found = findWindow<T>(name);
        return found && found->isVisible();
      },
      deadlineMs);
  return open ? found : nullptr;
}

// A PNG of the given colour.
inline std::string pngBytes(QColor color, int size = 48) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// A program directory with the build's icons, and an empty picture cache of its own as the
// user's XDG cache.
class ProgramDir {
 public:
  ProgramDir()
      : hadCache_(qEnvironmentVariableIsSet("XDG_CACHE_HOME")),
        oldCache_(qgetenv("XDG_CACHE_HOME")) {
    quillory::shell::SetAppDir(dir_.path());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/cache")));
    const QDir source(QStringLiteral(QUILLORY_ICONS_DIR));
    QDir().mkpath(Icons());
    for (const QString& name : source.entryList({QStringLiteral("*.png")}, QDir::Files)) {
      QFile::copy(source.filePath(name), Icons() + "/" + name);
    }
    // Icons the build does not ship yet get a plain stand-in of a distinct colour.
    int hue = 0;
    for (const char* name : {"favorite.png", "retweet.png", "reply.png", "Favorite_h.png",
                             "Retweet_h.png", "Reply_h.png", "Favorite_c.png", "Retweet_c.png",
                             "Reply_c.png", "post.png", "post_h.png"}) {
      hue += 30;
      if (!quillory::shell::IconFile(QString::fromLatin1(name)).isEmpty()) continue;
      QImage image(16, 16, QImage::Format_ARGB32);
      image.fill(QColor::fromHsv(hue, 200, 200));
      image.save(Icons() + "/" + QString::fromLatin1(name), "PNG");
    }
  }
  ~ProgramDir() {
    quillory::shell::SetAppDir(QString());
    if (hadCache_)
      qputenv("XDG_CACHE_HOME", oldCache_);
    else
      qunsetenv("XDG_CACHE_HOME");
  }

  QString Path() const { return dir_.path(); }
  QString Icons() const { return dir_.path() + QStringLiteral("/icons"); }
  QString Images() const { return dir_.path() + QStringLiteral("/cache/quillory/images"); }

 private:
  QTemporaryDir dir_;
  bool hadCache_;
  QByteArray oldCache_;
};

// Saves a rendering of AWidget under the build directory's screenshots and names the file.
inline void saveScreenshot(QWidget& AWidget, const char* AName) {
  QDir().mkpath(QStringLiteral(QUILLORY_SCREENSHOT_DIR));
  const QString path = QStringLiteral(QUILLORY_SCREENSHOT_DIR "/") + QString::fromLatin1(AName);
  if (AWidget.grab().save(path)) std::printf("screenshot: %s\n", qPrintable(path));
}

}  // namespace quillory::test
