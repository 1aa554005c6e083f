// The system bus's news for the tray controller: offline or online, asleep or awake. The bus is
// reached on a thread of its own, so that the interface thread never waits for it; without a
// system bus (or without NetworkManager and logind on it) the program is online and awake.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>

class QThread;

namespace quillory::shell {

class TNetworkWatch;
class TSleepWatch;

class TSystemWatch : public QObject {
  Q_OBJECT
 public:
  explicit TSystemWatch(QObject* AParent = nullptr);
  ~TSystemWatch() override;

  bool Online() const;
  bool Asleep() const;
  // Releases the sleep inhibitor once the program has stopped what it was doing.
  void ReadyToSleep();
  // For tests: the network's state is known and the sleep inhibitor held.
  bool NetworkKnown() const;
  bool Inhibiting() const;

 signals:
  void OnlineChanged(bool AOnline);
  void Sleeping();
  void Woke();

 private:
  void Connected(bool AOk);

  QString FName;
  TNetworkWatch* FNetwork;
  TSleepWatch* FSleep;
  QThread* FConnecting = nullptr;
};

}  // namespace quillory::shell
