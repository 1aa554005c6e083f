/*
 * Keeps one replaceable error display in a function-local static. ShowErrorMessage hands the
 * message to it while one is set, and otherwise shows a critical message box with no parent
 * window.
 */
#include "error_display.h"

#include <QApplication>
#include <QMessageBox>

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
  QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                        QString::fromStdString(AMessage));
}

}  // namespace quillory::shell
