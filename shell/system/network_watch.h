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
  explicit TNetworkWatch(QObject* AParent = nullptr);

  // Any thread: NetworkManager's state changes are told to AWatch from now on. Qt asks the bus
  // who owns the name meanwhile, and waits for the answer: never on the interface thread.
  static bool Subscribe(QDBusConnection& ABus, TNetworkWatch* AWatch);
  // Interface thread, once subscribed: asks the state (without waiting) and follows
  // NetworkManager's coming and going.
  void Start(const QDBusConnection& ABus);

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

  QDBusConnection FBus{QString()};
  QDBusServiceWatcher* FWatcher = nullptr;
  bool FOnline = true;
  bool FKnown = false;
};

}  // namespace quillory::shell
