// Whether a system tray host is there, found out without asking Qt's tray: Qt chooses between
// its StatusNotifierItem tray (D-Bus) and the XEmbed tray once, at the first question, and keeps
// that answer for the life of the program, so a program started before its panel would never
// get an icon. This watches for either kind of host and tells when one appears; only then does
// the program create its tray icon. Both kinds are told, never asked on a clock: the bus reports
// the watcher's name changing hands, and an XEmbed tray announces itself with a MANAGER message
// on the root window and goes with its window's end.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QDBusServiceWatcher;

namespace quillory::shell {

class TTrayHostWatch : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  explicit TTrayHostWatch(QObject* AParent = nullptr);
  ~TTrayHostWatch() override;

  // A StatusNotifierWatcher owns its name on the session bus, or (X11) a window owns the
  // system tray selection of the screen.
  bool HostPresent() const { return FWatcher || FXEmbedOwner != 0; }
  // The session bus has answered whether the watcher's name has an owner (or there is no bus).
  bool Settled() const { return FSettled; }

  bool nativeEventFilter(const QByteArray& AEventType, void* AMessage, qintptr* AResult) override;

 signals:
  void HostAppeared();
  // The last host went away (a panel that restarts comes back with HostAppeared).
  void HostGone();
  void SettledNow();

 private:
  void SetWatcher(bool APresent);
  // Follows the XEmbed tray whose window is AWindow until that window ends.
  void FollowXEmbedTray(unsigned AWindow);
  // Tells of a host appearing or going; ABefore: whether one was there.
  void Changed(bool ABefore);

  QDBusServiceWatcher* FServiceWatch = nullptr;
  unsigned FSelection = 0;    // the atom _NET_SYSTEM_TRAY_S<screen>
  unsigned FManager = 0;      // the atom MANAGER
  unsigned FXEmbedOwner = 0;  // the XEmbed tray's window, 0 while there is none
  bool FWatcher = false;
  bool FSettled = true;
};

// Waits up to AWaitMs, while events go on, for a tray host; true once one is there.
bool WaitForTrayHost(int AWaitMs);

}  // namespace quillory::shell
