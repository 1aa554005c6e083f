// A desktop session of the test's own, started before Qt: a private D-Bus session bus
// (dbus-daemon --session) and, when asked for, a headless Wayland compositor (weston) or X server
// (Xvfb, without a window manager or tray host) that Qt then uses. The test's process environment
// points at them; everything is ended when the session object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "session_bus.h"
#include "shell_test_support.h"
#include "wait_for.h"

extern char** environ;

namespace quillory::test {

class DesktopSession {
 public:
  enum class TDisplay { None, Wayland, X };

  explicit DesktopSession(TDisplay ADisplay) {
    ::chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()).constData(), 1);
    bus_.emplace(QFile::encodeName(runtime_.path()).toStdString() + "/bus.log");
    if (ADisplay == TDisplay::Wayland) StartWeston();
    if (ADisplay == TDisplay::X) StartX();
  }
  ~DesktopSession() {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      ::kill(*it, SIGTERM);
      ::waitpid(*it, nullptr, 0);
    }
  }
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  const std::string& BusAddress() const { return bus_->address(); }
  QString RuntimeDir() const { return runtime_.path(); }

 private:
  pid_t Spawn(const std::vector<std::string>& AArgs, int AStdout) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = QFile::encodeName(runtime_.path()).toStdString() + "/" +
                            std::to_string(children_.size()) + ".log";
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (AStdout >= 0) {
      posix_spawn_file_actions_adddup2(&actions, AStdout, 1);
    } else {
      posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const auto& arg : AArgs) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + AArgs[0]);
    children_.push_back(pid);
    return pid;
  }

  void StartWeston() {
    const QString socket = QStringLiteral("wayland-quillory");
    Spawn({"weston", "--backend=headless-backend.so", "--socket=" + socket.toStdString(),
           "--idle-time=0", "--width=1280", "--height=800"},
          -1);
    const QString path = runtime_.path() + "/" + socket;
    if (!quillory::test::waitFor([&] { return QFile::exists(path); }, std::chrono::seconds(20))) {
      throw std::runtime_error("weston did not start");
    }
    ::setenv("WAYLAND_DISPLAY", socket.toUtf8().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    ::unsetenv("DISPLAY");
  }

  void StartX() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    // -displayfd picks a free display number and reports it once the server is ready.
    Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, out[1]);
    ::close(out[1]);
    std::string number;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(out[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }

  QTemporaryDir runtime_{QDir::tempPath() + QStringLiteral("/quillory-session-XXXXXX")};
  // Ended after the programs that use it.
  std::optional<quillory::test::SessionBus> bus_;
  std::vector<pid_t> children_;
};

// The test program's desktop session around its one QApplication: started before Qt, ended after
// it.
class SessionEnvironment : public QtEnvironment {
 public:
  explicit SessionEnvironment(DesktopSession::TDisplay ADisplay) : display_(ADisplay) {}
  void SetUp() override {
    session_ = std::make_unique<DesktopSession>(display_);
    QtEnvironment::SetUp();
  }
  void TearDown() override {
    QtEnvironment::TearDown();
    session_.reset();
  }

 private:
  DesktopSession::TDisplay display_;
  std::unique_ptr<DesktopSession> session_;
};

// One of the stand-ins of desktop_standin ("watcher" or "notifications"), on the session bus of
// the test's environment; what it prints is kept line by line.
class StandIn {
 public:
  explicit StandIn(const QStringList& AArgs) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
      while (process_.canReadLine()) lines_.append(process_.readLine().trimmed());
    });
    process_.start(QStringLiteral(QUILLORY_DESKTOP_STANDIN), AArgs);
    if (!Await([](const QByteArray& ALine) { return ALine == "ready"; }, 10000).has_value()) {
      throw std::runtime_error("the stand-in did not start");
    }
  }
  ~StandIn() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
  }

  // The first line (from the start) that AMatch accepts, waiting up to AMs for it.
  std::optional<QByteArray> Await(const std::function<bool(const QByteArray&)>& AMatch,
                                  int AMs = 10000) {
    std::optional<QByteArray> found;
    (void)QTest::qWaitFor(
        [&] {
          for (const QByteArray& line : lines_) {
            if (AMatch(line)) {
              found = line;
              return true;
            }
          }
          return false;
        },
        AMs);
    return found;
  }
  // The notifications recorded so far, oldest first.
  QList<QJsonObject> Notifications() const {
    QList<QJsonObject> found;
    for (const QByteArray& line : lines_) {
      if (line.startsWith('{')) found.append(QJsonDocument::fromJson(line).object());
    }
    return found;
  }
  void Send(const QByteArray& ACommand) { process_.write(ACommand + "\n"); }

 private:
  QProcess process_;
  QList<QByteArray> lines_;
};

}  // namespace quillory::test
