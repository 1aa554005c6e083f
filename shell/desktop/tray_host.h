// Whether a system tray host is there, found out without asking Qt's tray: Qt chooses between
// its StatusNotifierItem tray (D-Bus) and the XEmbed tray once, at the first question, and keeps
// that answer for the life of the program, so a program started before its panel would never
// get an icon. This watches for either kind of host and tells when one appears; only then does
// the program create its tray icon.
#pragma once

#include <QObject>
#include <QTimer>

class QDBusServiceWatcher;

namespace quillory::shell {

class TTrayHostWatch : public QObject {
  Q_OBJECT
 public:
  explicit TTrayHostWatch(QObject* AParent = nullptr);
  ~TTrayHostWatch() override;

  // A StatusNotifierWatcher owns its name on the session bus, or (X11) a window owns the
  // system tray selection of the screen.
  bool HostPresent() const { return FWatcher || FXEmbed; }
  // The session bus has answered whether the watcher's name has an owner (or there is no bus).
  bool Settled() const { return FSettled; }

 signals:
  void HostAppeared();
  void SettledNow();

 private:
  void SetWatcher(bool APresent);
  void CheckXEmbed();

  QDBusServiceWatcher* FServiceWatch = nullptr;
  QTimer FXEmbedCheck;
  unsigned FSelection = 0;  // the atom _NET_SYSTEM_TRAY_S<screen>
  bool FWatcher = false;
  bool FXEmbed = false;
  bool FSettled = true;
};

// Waits up to AWaitMs, while events go on, for a tray host; true once one is there.
bool WaitForTrayHost(int AWaitMs);

}  // namespace quillory::shell
