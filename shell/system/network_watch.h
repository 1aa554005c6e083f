// Whether the computer is online, as NetworkManager tells it on the system bus. Without
// NetworkManager, or while its state is unknown, the computer counts as online.
#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

namespace quillory::shell {

class TNetworkWatch : public QObject {
  Q_OBJECT
 public:
  TNetworkWatch(const QDBusConnection& ABus, QObject* AParent = nullptr);

  bool Online() const { return FOnline; }
  // NetworkManager answered the question of its state (or is known to be absent).
  bool Known() const { return FKnown; }

  // NetworkManager's NMState: what counts as online.
  static bool OnlineIn(quint32 AState);

 signals:
  void OnlineChanged(bool AOnline);

 private slots:
  void StateChanged(quint32 AState);

 private:
  void AskState();
  void SetOnline(bool AOnline);

  QDBusConnection FBus;
  QDBusServiceWatcher* FWatcher;
  bool FOnline = true;
  bool FKnown = false;
};

}  // namespace quillory::shell
