// A private system bus of the test's own with logind and NetworkManager stand-ins on it
// (python3-dbusmock's templates). The bus is a SessionBus whose address goes to
// DBUS_SYSTEM_BUS_ADDRESS for this process, so that the program's system watch connects there;
// the session bus the test had stays. All ends with the object.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>
#include <memory>
#include <optional>
#include <stdexcept>

#include "session_bus.h"

namespace quillory::test {

class SystemBusMocks {
 public:
  // NetworkManager's NMState values the tests use.
  static constexpr quint32 kDisconnected = 20;
  static constexpr quint32 kConnectedGlobal = 70;

  // withNetworkManager false: logind alone.
  explicit SystemBusMocks(bool withNetworkManager = true) {
    // The session variable is read before bus_ is built and put back afterwards, so whatever
    // constructing SessionBus does to it, the test's own session address is what remains.
    const QByteArray session = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Set and unset are told apart, so an address that was unset is unset again rather than left
    // set to an empty value.
    const bool hadSession = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    bus_.emplace();
    if (hadSession) {
      qputenv("DBUS_SESSION_BUS_ADDRESS", session);
    } else {
      qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    const QString address = QString::fromStdString(bus_->address());
    // This is exported before startTemplate runs, so the dbusmock children, which inherit this
    // process's environment, find this bus when started with --system.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    // The destructor disconnects by this same name; every call the class makes goes through this
    // connection.
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("test-system-bus")));
    // logind is always started. Each startTemplate blocks until its well-known name is registered,
    // and throws after 20 seconds.
    startTemplate(logind_, QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"));
    if (withNetworkManager) {
      startTemplate(networkManager_, QStringLiteral("networkmanager"),
                    QStringLiteral("org.freedesktop.NetworkManager"));
    }
  }
  ~SystemBusMocks() {
    connection_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("test-system-bus"));
    // Both processes are terminated, networkManager_ even when it was never started; each gets up
    // to 10 seconds to finish.
    for (QProcess* p : {&logind_, &networkManager_}) {
      p->terminate();
      p->waitForFinished(10000);
    }
    bus_.reset();
    // The variable is removed, not restored to any value it had before construction.
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  SystemBusMocks(const SystemBusMocks&) = delete;
  SystemBusMocks& operator=(const SystemBusMocks&) = delete;

  // logind says the machine goes to sleep (true) or has woken (false).
  void prepareForSleep(bool start) {
    emitSignal(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
               QStringLiteral("b"), start);
  }
  // The sleep inhibitors logind holds; -1 when it does not answer.
  int inhibitors() {
    const QDBusMessage reply = connection_->call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
    if (reply.type() != QDBusMessage::ReplyMessage) return -1;
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    int count = 0;
    // Elements are read into a QVariant only to move through the array. The count is the result,
    // so two inhibitors held give 2.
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
  void setNetworkState(quint32 state) {
    const QString service = QStringLiteral("org.freedesktop.NetworkManager");
    const QString path = QStringLiteral("/org/freedesktop/NetworkManager");
    // State is written before StateChanged is emitted, so a client that reads State when the
    // signal arrives sees the new value. For example, setNetworkState(kConnectedGlobal) sets State
    // to 70 and then signals 70.
    QDBusMessage set = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Properties.Set takes interface name, property name and a variant, so the value is wrapped in
    // QDBusVariant.
    set << service << QStringLiteral("State") << QVariant::fromValue(QDBusVariant(state));
    check(connection_->call(set));
    emitSignal(service, path, service, QStringLiteral("StateChanged"), QStringLiteral("u"), state);
  }

 private:
  void startTemplate(QProcess& process, const QString& name, const QString& busName) {
    process.setProgram(QStringLiteral("/usr/bin/python3"));
    // Runs python3 -m dbusmock --system --template name; stderr is forwarded to the test's own
    // stderr and stdout is discarded.
    process.setArguments({QStringLiteral("-m"), QStringLiteral("dbusmock"),
                          QStringLiteral("--system"), QStringLiteral("--template"), name});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!QTest::qWaitFor(
            [&] { return connection_->interface()->isServiceRegistered(busName).value(); },
            20000)) {
      throw std::runtime_error("no " + busName.toStdString() + " stand-in on the system bus");
    }
  }
  void emitSignal(const QString& service, const QString& path, const QString& interface,
                  const QString& name, const QString& signature, const QVariant& argument) {
    QDBusMessage signal = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
    // The signal's arguments go as a list holding the one value.
    signal << interface << name << signature << QVariant::fromValue(QVariantList{argument});
    check(connection_->call(signal));
  }
  static void check(const QDBusMessage& reply) {
    // Only an error reply throws; any other reply type passes without complaint.
    if (reply.type() == QDBusMessage::ErrorMessage) {
      throw std::runtime_error(reply.errorMessage().toStdString());
    }
  }

  // Held in an optional so it is built inside the constructor after the session address is saved,
  // and destroyed at a chosen point in the destructor.
  std::optional<SessionBus> bus_;
  // Held by pointer so the destructor can drop it before calling disconnectFromBus.
  std::unique_ptr<QDBusConnection> connection_;
  QProcess logind_;
  QProcess networkManager_;
};

}  // namespace quillory::test
