// Stand-ins for a desktop's services on a private session bus, for the desktop tests:
//   desktop_standin watcher
//     a StatusNotifierWatcher (the part of an SNI tray host that items register with); prints
//     "item <bus name> <object path>" for each item that registers.
//   desktop_standin notifications [capability ...]
//     a notification server (default capabilities: body body-markup actions); prints one JSON
//     line per Notify call (with each hint's value and, in "hint_types", its type as Qt reads it
//     from the bus: "uchar" for a byte) and reads commands on standard input:
//       invoke <id> <action key>   emits ActionInvoked
//       close <id>                 emits NotificationClosed (reason 2, dismissed)
// Both print "ready" once their name is owned, and end when standard input closes.
#include <unistd.h>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

namespace {

// Writes one line and flushes it at once, so a reader on a pipe gets each line, such as "ready",
// when it is said rather than when a buffer fills.
void Say(const QByteArray& ALine) {
  std::fwrite(ALine.constData(), 1, static_cast<size_t>(ALine.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// QDBusContext gives a slot the message that called it, which registration needs to find the
// caller's bus name.
class Watcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
  Q_PROPERTY(int ProtocolVersion READ Protocol)

 public:
  // Exported as properties: every registered item as bus name plus object path, a host always
  // reported as registered, and protocol version 0.
  QStringList Items() const { return items_; }
  bool HostRegistered() const { return true; }
  int Protocol() const { return 0; }

 public slots:
  // A path argument is paired with the sender's bus name, and a bus name with the default object
  // path. For "/tray/1" sent from ":1.5", the stored item is ":1.5/tray/1" and the printed line is
  // "item :1.5 /tray/1".
  void RegisterStatusNotifierItem(const QString& AServiceOrPath) {
    // Items name either their bus name (object at /StatusNotifierItem) or their object path.
    const bool path = AServiceOrPath.startsWith('/');
    const QString service = path ? message().service() : AServiceOrPath;
    const QString object = path ? AServiceOrPath : QStringLiteral("/StatusNotifierItem");
    items_.append(service + object);
    Say("item " + service.toUtf8() + " " + object.toUtf8());
    emit StatusNotifierItemRegistered(service + object);
  }
  // Host registration is accepted and ignored; HostRegistered already answers true.
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  // Only StatusNotifierItemRegistered is emitted here; the other two signals are declared and
  // exported but never sent.
  void StatusNotifierItemRegistered(const QString& AItem);
  void StatusNotifierItemUnregistered(const QString& AItem);
  void StatusNotifierHostRegistered();

 private:
  QStringList items_;
};

// Records each Notify call as one JSON line. main emits this object's signals when it reads
// commands from standard input.
class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit Notifications(QStringList ACapabilities) : capabilities_(std::move(ACapabilities)) {}

 public slots:
  QStringList GetCapabilities() { return capabilities_; }
  // The non-const reference arguments go back to the caller as extra D-Bus return values after the
  // server name.
  QString GetServerInformation(QString& AVendor, QString& AVersion, QString& ASpec) {
    AVendor = QStringLiteral("Quillory tests");
    AVersion = QStringLiteral("1");
    ASpec = QStringLiteral("1.2");
    return QStringLiteral("notification stand-in");
  }
  uint Notify(const QString& AAppName, uint AReplacesId, const QString& AIcon,
              const QString& ASummary, const QString& ABody, const QStringList& AActions,
              const QVariantMap& AHints, int ATimeout) {
    // A non-zero replaces id is reused as the answer; otherwise ids count up from 1. So the first
    // new notification gets 1, and replacing 7 answers 7 without moving the counter.
    const uint id = AReplacesId != 0 ? AReplacesId : ++last_;
    QJsonObject line{{"id", static_cast<qint64>(id)},
                     {"app_name", AAppName},
                     {"replaces_id", static_cast<qint64>(AReplacesId)},
                     {"app_icon", AIcon},
                     {"summary", ASummary},
                     {"body", ABody},
                     {"actions", QJsonArray::fromStringList(AActions)},
                     {"timeout", ATimeout}};
    QJsonObject hints;
    QJsonObject types;
    // hint_types records each hint's Qt type name before any conversion, so a test can tell a byte
    // hint from an int even though both print as numbers.
    for (auto it = AHints.begin(); it != AHints.end(); ++it) {
      types.insert(it.key(), QString::fromLatin1(it.value().metaType().name()));
      // A hint still held as a QDBusArgument is read as an image-data structure and reported only
      // by its fields.
      if (it.value().canConvert<QDBusArgument>()) {
        hints.insert(it.key(), Image(it.value().value<QDBusArgument>()));
      } else if (it.value().metaType().id() == QMetaType::UChar) {
        // A byte, which JSON's conversion leaves out.
        hints.insert(it.key(), it.value().toInt());
      } else {
        hints.insert(it.key(), QJsonValue::fromVariant(it.value()));
      }
    }
    line.insert("hints", hints);
    line.insert("hint_types", types);
    // Compact JSON keeps the whole record on one line, so a reader that splits the output at
    // newlines sees one notification per line.
    Say(QJsonDocument(line).toJson(QJsonDocument::Compact));
    return id;
  }
  // A close requested over D-Bus reports reason 3, while the "close" command on standard input
  // uses 2.
  void CloseNotification(uint AId) { emit NotificationClosed(AId, 3); }

 signals:
  void ActionInvoked(uint AId, const QString& AActionKey);
  void NotificationClosed(uint AId, uint AReason);

 private:
  // "image-data" is (iiibiiay): width, height, rowstride, alpha, bits, channels, pixels.
  static QJsonObject Image(const QDBusArgument& AValue) {
    // The fields are read in signature order; the pixels are reported only by their byte count.
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray pixels;
    AValue.beginStructure();
    AValue >> width >> height >> stride >> alpha >> bits >> channels >> pixels;
    AValue.endStructure();
    return {{"width", width},
            {"height", height},
            {"rowstride", stride},
            {"has_alpha", alpha},
            {"bits", bits},
            {"channels", channels},
            {"bytes", static_cast<qint64>(pixels.size())}};
  }

  QStringList capabilities_;
  // The last id handed out to a new notification; 0 before the first.
  uint last_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: desktop_standin watcher | notifications [capability ...]\n");
    return 2;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "no session bus\n");
    return 1;
  }
  // service owns whichever object is exported. notifications stays null for the watcher, so the
  // stdin commands below act only on the notification server.
  std::unique_ptr<QObject> service;
  QString name;
  QString path;
  Notifications* notifications = nullptr;
  if (args[0] == QLatin1String("watcher")) {
    service = std::make_unique<Watcher>();
    name = QStringLiteral("org.kde.StatusNotifierWatcher");
    path = QStringLiteral("/StatusNotifierWatcher");
  } else if (args[0] == QLatin1String("notifications")) {
    QStringList capabilities = args.mid(1);
    if (capabilities.isEmpty()) capabilities = {"body", "body-markup", "actions"};
    auto owned = std::make_unique<Notifications>(capabilities);
    notifications = owned.get();
    service = std::move(owned);
    name = QStringLiteral("org.freedesktop.Notifications");
    path = QStringLiteral("/org/freedesktop/Notifications");
  } else {
    std::fprintf(stderr, "unknown stand-in %s\n", qPrintable(args[0]));
    return 2;
  }
  // The object is exported before the name is claimed, so by the time the name is owned its object
  // path already answers. Either failure ends the process with status 1.
  if (!bus.registerObject(path, service.get(),
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                              QDBusConnection::ExportAllProperties) ||
      !bus.registerService(name)) {
    std::fprintf(stderr, "cannot own %s: %s\n", qPrintable(name),
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  // Printed only after both registrations succeed; StandIn's constructor waits for this line.
  Say("ready");

  // Watches standard input from the event loop, so commands are read without blocking D-Bus calls.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[512];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      QCoreApplication::quit();
      return;
    }
    // Bytes are collected until a newline, because one read may hold part of a command or several
    // of them; each complete line is taken off the front.
    pending.append(buffer, got);
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
      pending.remove(0, end + 1);
      // Lines with fewer than two words are dropped, and so is every line for the watcher. An id
      // that is not a number reads as 0.
      if (!notifications || words.size() < 2) continue;
      const uint id = words[1].toUInt();
      // invoke needs exactly three words, so "invoke 4 default" emits ActionInvoked(4, "default").
      // close ignores any words after the id.
      if (words[0] == "invoke" && words.size() == 3) {
        emit notifications->ActionInvoked(id, QString::fromUtf8(words[2]));
      } else if (words[0] == "close") {
        emit notifications->NotificationClosed(id, 2);
      }
    }
  });
  return app.exec();
}

#include "desktop_standin.moc"
