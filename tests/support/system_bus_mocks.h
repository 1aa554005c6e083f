// A private system bus of the test's own with logind and NetworkManager stand-ins on it
// (python3-dbusmock's templates). Its address is put in DBUS_SYSTEM_BUS_ADDRESS for this
// process, so that the program's system watch connects there; all ends with the object.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>
#include <stdexcept>

namespace quillory::testing {

class SystemBusMocks {
 public:
  // NetworkManager's NMState values the tests use.
  static constexpr quint32 kDisconnected = 20;
  static constexpr quint32 kConnectedGlobal = 70;

  SystemBusMocks() {
    FBus.setProgram(QStringLiteral("dbus-daemon"));
    FBus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    FBus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FBus.start();
    // The address is printed once the bus takes connections.
    if (!FBus.waitForStarted(10000) ||
        !QTest::qWaitFor([&] { return FBus.canReadLine(); }, 10000)) {
      throw std::runtime_error("dbus-daemon gave no address");
    }
    FAddress = QString::fromUtf8(FBus.readLine()).trimmed();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", FAddress.toUtf8());
    FConnection = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(FAddress, QStringLiteral("test-system-bus")));
    StartTemplate(FLogind, QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"));
    StartTemplate(FNetworkManager, QStringLiteral("networkmanager"),
                  QStringLiteral("org.freedesktop.NetworkManager"));
  }
  ~SystemBusMocks() {
    FConnection.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("test-system-bus"));
    for (QProcess* p : {&FLogind, &FNetworkManager, &FBus}) {
      p->terminate();
      p->waitForFinished(10000);
    }
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  SystemBusMocks(const SystemBusMocks&) = delete;
  SystemBusMocks& operator=(const SystemBusMocks&) = delete;

  // logind says the machine goes to sleep (true) or has woken (false).
  void PrepareForSleep(bool AStart) {
    Emit(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
         QStringLiteral("b"), AStart);
  }
  // The sleep inhibitors logind holds.
  int Inhibitors() {
    const QDBusMessage reply = FConnection->call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
    if (reply.type() != QDBusMessage::ReplyMessage) return -1;
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    int count = 0;
    list.beginArray();
    while (!list.atEnd()) {
      QVariant element;
      list >> element;
      ++count;
    }
    list.endArray();
    return count;
  }
  // NetworkManager's state changes, as its manager object tells.
  void SetNetworkState(quint32 AState) {
    const QString service = QStringLiteral("org.freedesktop.NetworkManager");
    const QString path = QStringLiteral("/org/freedesktop/NetworkManager");
    QDBusMessage set = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << service << QStringLiteral("State") << QVariant::fromValue(QDBusVariant(AState));
    Check(FConnection->call(set));
    Emit(service, path, service, QStringLiteral("StateChanged"), QStringLiteral("u"), AState);
  }

 private:
  void StartTemplate(QProcess& AProcess, const QString& ATemplate, const QString& AName) {
    AProcess.setProgram(QStringLiteral("/usr/bin/python3"));
    AProcess.setArguments({QStringLiteral("-m"), QStringLiteral("dbusmock"),
                           QStringLiteral("--system"), QStringLiteral("--template"), ATemplate});
    AProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    AProcess.setStandardOutputFile(QProcess::nullDevice());
    AProcess.start();
    if (!QTest::qWaitFor(
            [&] { return FConnection->interface()->isServiceRegistered(AName).value(); }, 20000)) {
      throw std::runtime_error("no " + AName.toStdString() + " stand-in on the system bus");
    }
  }
  void Emit(const QString& AService, const QString& APath, const QString& AInterface,
            const QString& AName, const QString& ASignature, const QVariant& AArgument) {
    QDBusMessage signal = QDBusMessage::createMethodCall(
        AService, APath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
    signal << AInterface << AName << ASignature << QVariant::fromValue(QVariantList{AArgument});
    Check(FConnection->call(signal));
  }
  static void Check(const QDBusMessage& AReply) {
    if (AReply.type() == QDBusMessage::ErrorMessage) {
      throw std::runtime_error(AReply.errorMessage().toStdString());
    }
  }

  QProcess FBus;
  QString FAddress;
  std::unique_ptr<QDBusConnection> FConnection;
  QProcess FLogind;
  QProcess FNetworkManager;
};

}  // namespace quillory::testing
