// The tray program lives in the system tray; without one it would run unseen, with no way to
// quit it. At start it waits for a tray (desktops often start theirs after their autostart
// entries) and, failing that, says so and ends.
#pragma once

#include <QStringList>

namespace quillory::shell {

inline constexpr int kTrayWaitMs = 30000;

// The wait in ms: "--tray-wait=<seconds>" among the arguments (0 to 600), kTrayWaitMs otherwise.
int TrayWaitFromArguments(const QStringList& AArguments);

// True once a system tray is there, checking for up to AWaitMs while events go on.
bool WaitForSystemTray(int AWaitMs);

// "No system tray is available..." on standard error and in a message box.
void ReportNoSystemTray();

}  // namespace quillory::shell
