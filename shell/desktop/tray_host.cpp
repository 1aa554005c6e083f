#include "tray_host.h"

#include <xcb/xcb.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>

namespace quillory::shell {

namespace {
const char kWatcherName[] = "org.kde.StatusNotifierWatcher";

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

xcb_window_t RootWindow(xcb_connection_t* AX, int AScreen) {
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(AX));
  for (int i = 0; screens.rem > 0 && i < AScreen; ++i) xcb_screen_next(&screens);
  return screens.rem > 0 ? screens.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

// Adds AEvents to what this connection hears of AWindow, keeping what Qt chose to hear there
// (one mask per window and connection); false when the window is gone.
bool Hear(xcb_connection_t* AX, xcb_window_t AWindow, uint32_t AEvents) {
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(AX, xcb_get_window_attributes(AX, AWindow), nullptr);
  if (!attributes) return false;
  const uint32_t mask = attributes->your_event_mask | AEvents;
  const bool heard = mask == attributes->your_event_mask;
  std::free(attributes);
  if (heard) return true;
  xcb_generic_error_t* error = xcb_request_check(
      AX, xcb_change_window_attributes_checked(AX, AWindow, XCB_CW_EVENT_MASK, &mask));
  std::free(error);
  return error == nullptr;
}

xcb_atom_t Atom(xcb_connection_t* AX, xcb_intern_atom_cookie_t ACookie) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(AX, ACookie, nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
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
  xcb_connection_t* x = X11Connection();
  if (!x) return;
  const xcb_window_t root = RootWindow(x, ScreenNumber());
  const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(ScreenNumber());
  const QByteArray manager = "MANAGER";
  const auto selection =
      xcb_intern_atom(x, 0, static_cast<uint16_t>(name.size()), name.constData());
  const auto announcement =
      xcb_intern_atom(x, 0, static_cast<uint16_t>(manager.size()), manager.constData());
  FSelection = Atom(x, selection);
  FManager = Atom(x, announcement);
  if (root == XCB_WINDOW_NONE || FSelection == XCB_ATOM_NONE || FManager == XCB_ATOM_NONE) {
    FSelection = 0;
    return;
  }
  // A tray that starts announces itself to the root window's structure listeners; Qt listens
  // there already for its own tray. Heard before asking for the owner, so none slips between.
  QCoreApplication::instance()->installNativeEventFilter(this);
  Hear(x, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, FSelection), nullptr);
  const xcb_window_t window = owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
  std::free(owner);
  if (window != XCB_WINDOW_NONE) FollowXEmbedTray(window);
}

TTrayHostWatch::~TTrayHostWatch() = default;

void TTrayHostWatch::SetWatcher(bool APresent) {
  const bool before = HostPresent();
  FWatcher = APresent;
  Changed(before);
}

void TTrayHostWatch::FollowXEmbedTray(unsigned AWindow) {
  const bool before = HostPresent();
  // Its end is heard as the window's destruction; a window already gone is no tray.
  xcb_connection_t* x = X11Connection();
  FXEmbedOwner = x && Hear(x, AWindow, XCB_EVENT_MASK_STRUCTURE_NOTIFY) ? AWindow : 0;
  Changed(before);
}

void TTrayHostWatch::Changed(bool ABefore) {
  if (!ABefore && HostPresent()) emit HostAppeared();
  if (ABefore && !HostPresent()) emit HostGone();
}

bool TTrayHostWatch::nativeEventFilter(const QByteArray& AEventType, void* AMessage, qintptr*) {
  if (FSelection == 0 || AEventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(AMessage);
  switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
      // MANAGER: a time, the selection taken and the window that took it.
      const auto* message = static_cast<const xcb_client_message_event_t*>(AMessage);
      if (message->type == FManager && message->format == 32 &&
          message->data.data32[1] == FSelection && message->data.data32[2] != FXEmbedOwner) {
        FollowXEmbedTray(message->data.data32[2]);
      }
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(AMessage);
      if (FXEmbedOwner != 0 && destroyed->window == FXEmbedOwner) {
        const bool before = HostPresent();
        FXEmbedOwner = 0;
        Changed(before);
      }
      break;
    }
    default:
      break;
  }
  return false;  // Qt's own tray hears the same events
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
