#include "tray_host.h"

#include <xcb/xcb.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QGuiApplication>

namespace quillory::shell {

namespace {
const char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr int kXEmbedCheckMs = 250;

xcb_connection_t* X11Connection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The screen number of $DISPLAY (":0.1" is screen 1), as the tray selection's name has it.
int ScreenNumber() {
  const QByteArray display = qgetenv("DISPLAY");
  const qsizetype colon = display.lastIndexOf(':');
  const qsizetype dot = display.indexOf('.', colon);
  return dot > colon ? display.mid(dot + 1).toInt() : 0;
}
}  // namespace

TTrayHostWatch::TTrayHostWatch(QObject* AParent) : QObject(AParent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    FServiceWatch = new QDBusServiceWatcher(QString::fromLatin1(kWatcherName), bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(FServiceWatch, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& ANewOwner) {
              SetWatcher(!ANewOwner.isEmpty());
            });
    FSettled = false;
    // Asked without waiting: the bus answers, but the interface does not stand still for it.
    auto* pending =
        new QDBusPendingCallWatcher(bus.interface()->asyncCall(QStringLiteral("NameHasOwner"),
                                                               QString::fromLatin1(kWatcherName)),
                                    this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* ACall) {
              const QDBusPendingReply<bool> reply = *ACall;
              if (reply.isValid() && reply.value()) SetWatcher(true);
              FSettled = true;
              emit SettledNow();
              ACall->deleteLater();
            });
  }
  if (xcb_connection_t* x = X11Connection()) {
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(ScreenNumber());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (atom) {
      FSelection = atom->atom;
      std::free(atom);
      FXEmbedCheck.setInterval(kXEmbedCheckMs);
      connect(&FXEmbedCheck, &QTimer::timeout, this, &TTrayHostWatch::CheckXEmbed);
      FXEmbedCheck.start();
      CheckXEmbed();
    }
  }
}

TTrayHostWatch::~TTrayHostWatch() = default;

void TTrayHostWatch::SetWatcher(bool APresent) {
  const bool before = HostPresent();
  FWatcher = APresent;
  if (!before && HostPresent()) emit HostAppeared();
}

void TTrayHostWatch::CheckXEmbed() {
  xcb_connection_t* x = X11Connection();
  if (!x || FSelection == 0) return;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, FSelection), nullptr);
  const bool present = owner && owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  const bool before = HostPresent();
  FXEmbed = present;
  if (!before && HostPresent()) emit HostAppeared();
}

bool WaitForTrayHost(int AWaitMs) {
  TTrayHostWatch watch;
  if (watch.HostPresent()) return true;
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  // The deadline counts once the bus has said whether a watcher is there already.
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    if (watch.Settled()) loop.quit();
  });
  QObject::connect(&watch, &TTrayHostWatch::SettledNow, &loop, [&] {
    if (!deadline.isActive()) loop.quit();
  });
  QObject::connect(&watch, &TTrayHostWatch::HostAppeared, &loop, &QEventLoop::quit);
  deadline.start(AWaitMs);
  loop.exec();
  return watch.HostPresent();
}

}  // namespace quillory::shell
