#include "system_watch.h"

#include <QAtomicInteger>
#include <QLoggingCategory>
#include <QThread>

#include "network_watch.h"
#include "sleep_watch.h"

namespace quillory::shell {
namespace {

Q_LOGGING_CATEGORY(lcSystem, "quillory.system", QtWarningMsg)

}  // namespace

TSystemWatch::TSystemWatch(QObject* AParent) : QObject(AParent) {
  // One connection per watch, so that each program form (and each test) has its own.
  static QAtomicInteger<int> counter;
  FName = QStringLiteral("quillory-system-%1").arg(counter.fetchAndAddRelaxed(1));
  const QString name = FName;
  FConnecting = QThread::create([this, name] {
    const bool ok = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name).isConnected();
    QMetaObject::invokeMethod(
        this, [this, ok] { Connected(ok); }, Qt::QueuedConnection);
  });
  FConnecting->start();
}

TSystemWatch::~TSystemWatch() {
  // Connecting takes a moment at most: a local socket that answers or refuses.
  FConnecting->wait();
  delete FConnecting;
  delete FNetwork;
  delete FSleep;
  QDBusConnection::disconnectFromBus(FName);
}

void TSystemWatch::Connected(bool AOk) {
  if (!AOk) {
    qCInfo(lcSystem) << "no system bus: the network and sleep are not followed";
    return;
  }
  const QDBusConnection bus(FName);
  FNetwork = new TNetworkWatch(bus, this);
  FSleep = new TSleepWatch(bus, this);
  connect(FNetwork, &TNetworkWatch::OnlineChanged, this, &TSystemWatch::OnlineChanged);
  connect(FSleep, &TSleepWatch::Sleeping, this, &TSystemWatch::Sleeping);
  connect(FSleep, &TSleepWatch::Woke, this, &TSystemWatch::Woke);
  connect(FNetwork, &TNetworkWatch::OnlineChanged, this,
          [](bool AOnline) { qCInfo(lcSystem) << (AOnline ? "online" : "offline"); });
  connect(FSleep, &TSleepWatch::Sleeping, this, [] { qCInfo(lcSystem) << "going to sleep"; });
  connect(FSleep, &TSleepWatch::Woke, this, [] { qCInfo(lcSystem) << "awake"; });
}

bool TSystemWatch::Online() const { return !FNetwork || FNetwork->Online(); }

bool TSystemWatch::Asleep() const { return FSleep && FSleep->Asleep(); }

void TSystemWatch::ReadyToSleep() {
  if (FSleep) FSleep->ReadyToSleep();
}

bool TSystemWatch::NetworkKnown() const { return FNetwork && FNetwork->Known(); }

bool TSystemWatch::Inhibiting() const { return FSleep && FSleep->Inhibiting(); }

}  // namespace quillory::shell
