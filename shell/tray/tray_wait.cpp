/*
 * Turns the --tray-wait option into a wait in milliseconds, and tells the user on standard error
 * and in a message box that no system tray is available.
 */
#include "tray_wait.h"

#include <cstdio>

#include "plain_text.h"
#include "translate.h"

namespace quillory::shell {

namespace {
constexpr int kLongestWaitSeconds = 600;
QString NoTrayMessage() {
  return QTr(
      "No system tray is available. Quillory lives in the system tray (notification area) and "
      "cannot run without one. Start a desktop or panel with a system tray and open Quillory "
      "again.");
}
}  // namespace

int TrayWaitFromArguments(const QStringList& AArguments) {
  const QString option = QStringLiteral("--tray-wait=");
  for (const QString& argument : AArguments) {
    if (!argument.startsWith(option)) continue;
    bool number = false;
    const int seconds = argument.mid(option.size()).toInt(&number);
    // The first valid one wins: "--tray-wait=45" gives 45000; a non-number, a negative or anything
    // above 600 is skipped, and later arguments are still tried.
    if (number && seconds >= 0 && seconds <= kLongestWaitSeconds) return seconds * 1000;
  }
  return kTrayWaitMs;
}

void ReportNoSystemTray() {
  const QString message = NoTrayMessage();
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
  ShowPlainError(nullptr, QStringLiteral("Quillory"), message);
}

}  // namespace quillory::shell
