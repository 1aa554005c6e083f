/*
 * Follows NetworkManager's state on the bus to decide whether the computer is online. Subscribe
 * hooks up the StateChanged signal from any thread. Start, on the interface thread, asks for the
 * State property without waiting and watches the service name come and go. Replies, signals and
 * the service vanishing all end in SetOnline, which emits OnlineChanged only when the value flips.
 */
#include "network_watch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace quillory::shell {
namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kInterface = QStringLiteral("org.freedesktop.NetworkManager");

// NMState values.
enum : quint32 {
  // These four states are the only ones OnlineIn treats as offline; every connected state falls to
  // its default case.
  kAsleep = 10,
  kDisconnected = 20,
  kDisconnecting = 30,
  kConnecting = 40,
};

}  // namespace

TNetworkWatch::TNetworkWatch(QObject* AParent) : QObject(AParent) {}

bool TNetworkWatch::Subscribe(QDBusConnection& ABus, TNetworkWatch* AWatch) {
  return ABus.connect(kService, kPath, kInterface, QStringLiteral("StateChanged"), AWatch,
                      SLOT(StateChanged(quint32)));
}

void TNetworkWatch::Start(const QDBusConnection& ABus) {
  FBus = ABus;
  FWatcher = new QDBusServiceWatcher(
      kService, FBus,
      QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
      this);
  // When NetworkManager appears, its current state is asked for again instead of being waited for
  // in a signal.
  connect(FWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { AskState(); });
  // Without NetworkManager nobody says the network is gone.
  connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { SetOnline(true); });
  AskState();
}

bool TNetworkWatch::OnlineIn(quint32 AState) {
  // Connected only locally or to a site still reaches a server on that network; unknown (0)
  // and anything new count as online too.
  switch (AState) {
    case kAsleep:
    case kDisconnected:
    case kDisconnecting:
    case kConnecting:
      return false;
    default:
      return true;
  }
}

void TNetworkWatch::AskState() {
  QDBusMessage ask = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  ask << kInterface << QStringLiteral("State");
  // The watcher is parented to this object and deletes itself once the reply arrives, so a pending
  // call is cleaned up either way.
  auto* pending = new QDBusPendingCallWatcher(FBus.asyncCall(ask), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* AW) {
    AW->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *AW;
    // Known becomes true even on an error, since a missing service counts as an answer.
    FKnown = true;
    // No answer: no NetworkManager, online as far as anyone knows.
    SetOnline(reply.isError() || OnlineIn(reply.value().variant().toUInt()));
  });
}

void TNetworkWatch::StateChanged(quint32 AState) {
  FKnown = true;
  SetOnline(OnlineIn(AState));
}

void TNetworkWatch::SetOnline(bool AOnline) {
  // A repeated value emits nothing, so a first online answer stays silent: FOnline already starts
  // true.
  if (AOnline == FOnline) return;
  FOnline = AOnline;
  emit OnlineChanged(FOnline);
}

}  // namespace quillory::shell
