/*
 * Sends error messages to a display callback installed by SetErrorDisplay. When no callback is
 * set, it shows a plain-text message box titled with the application's display name.
 */
#include "error_display.h"

#include <QApplication>
#include <QTimer>

#include "plain_text.h"

namespace quillory::shell {

namespace {
std::function<void(const std::string&)>& Display() {
  static std::function<void(const std::string&)> display;
  return display;
}
}  // namespace

void SetErrorDisplay(std::function<void(const std::string&)> ADisplay) {
  Display() = std::move(ADisplay);
}

void ShowErrorMessage(const std::string& AMessage) {
  if (Display()) {
    Display()(AMessage);
    return;
  }
  ShowPlainError(nullptr, QApplication::applicationDisplayName(), QString::fromStdString(AMessage));
}

void ShowErrorMessageLater(const std::string& AMessage) {
  // The message is captured by value because the caller's string may be gone when the zero-delay
  // timer fires on a later event-loop pass.
  QTimer::singleShot(0, QCoreApplication::instance(), [AMessage] { ShowErrorMessage(AMessage); });
}

}  // namespace quillory::shell
