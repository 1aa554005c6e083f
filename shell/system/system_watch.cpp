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

TSystemWatch::TSystemWatch(QObject* AParent)
    : QObject(AParent), FNetwork(new TNetworkWatch(this)), FSleep(new TSleepWatch(this)) {
  connect(FNetwork, &TNetworkWatch::OnlineChanged, this, &TSystemWatch::OnlineChanged);
  connect(FSleep, &TSleepWatch::Sleeping, this, &TSystemWatch::Sleeping);
  connect(FSleep, &TSleepWatch::Woke, this, &TSystemWatch::Woke);
  connect(FNetwork, &TNetworkWatch::OnlineChanged, this,
          [](bool AOnline) { qCInfo(lcSystem) << (AOnline ? "online" : "offline"); });
  connect(FSleep, &TSleepWatch::Sleeping, this, [] { qCInfo(lcSystem) << "going to sleep"; });
  connect(FSleep, &TSleepWatch::Woke, this, [] { qCInfo(lcSystem) << "awake"; });

  // One connection per watch, so that each program form (and each test) has its own.
  static QAtomicInteger<int> counter;
  FName = QStringLiteral("quillory-system-%1").arg(counter.fetchAndAddRelaxed(1));
  // Connecting and subscribing wait for the bus's answers: on a thread of their own. The watches
  // outlive the thread (the destructor waits for it).
  FConnecting = QThread::create([this, name = FName, network = FNetwork, sleep = FSleep] {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
    const bool ok = bus.isConnected() && TNetworkWatch::Subscribe(bus, network) &&
                    TSleepWatch::Subscribe(bus, sleep);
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
  FNetwork->Start(bus);
  FSleep->Start(bus);
}

bool TSystemWatch::Online() const { return FNetwork->Online(); }

bool TSystemWatch::Asleep() const { return FSleep->Asleep(); }

void TSystemWatch::ReadyToSleep() { FSleep->ReadyToSleep(); }

bool TSystemWatch::NetworkKnown() const { return FNetwork->Known(); }

bool TSystemWatch::Inhibiting() const { return FSleep->Inhibiting(); }

}  // namespace quillory::shell
