// The tray program lives in the system tray; without one it would run unseen, with no way to
// quit it. At start it waits for a tray (desktops often start theirs after their autostart
// entries; desktop/tray_host watches for one) and, with neither a tray nor desktop
// notifications, says so and ends.
#pragma once

#include <QStringList>

namespace quillory::shell {

inline constexpr int kTrayWaitMs = 30000;

// The wait in ms: "--tray-wait=<seconds>" among the arguments (0 to 600), kTrayWaitMs otherwise.
int TrayWaitFromArguments(const QStringList& AArguments);

// "No system tray is available..." on standard error and in a message box.
void ReportNoSystemTray();

}  // namespace quillory::shell
