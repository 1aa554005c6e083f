// One program per user: the first start holds a lock file beside the user's settings for as long
// as it runs (the lock of a program that was killed is found stale and taken over) and listens
// on a local socket; a later start finds the lock held, asks the running program over that
// socket to show itself, and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace quillory::shell {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class TRole {
    First,       // this program runs; Activated tells of later starts
    HandedOver,  // another one runs and has been asked to show itself
    Unreachable  // another one holds the lock but did not answer
  };
  // How long a later start tries to reach the running program.
  static constexpr int kHandOverMs = 800;

  // ASettingsFile: the user's settings file; one program runs per settings file.
  explicit TSingleInstance(const QString& ASettingsFile, QObject* AParent = nullptr);
  ~TSingleInstance() override;

  TRole Claim();
  QString SocketName() const { return FSocketName; }

 signals:
  // A later start asked this program to show itself.
  void Activated();

 private:
  TRole Listen();
  void Answer();

  QLockFile FLock;
  QString FSocketName;
  QLocalServer FServer;
};

}  // namespace quillory::shell
