// The program's top-level error display: a failure that no handler catches is shown to the user
// in a message box with the error's message, and the program goes on.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace quillory::shell {

// Shows the message; tests replace the display to record it instead.
void ShowErrorMessage(const std::string& AMessage);
void SetErrorDisplay(std::function<void(const std::string&)> ADisplay);

// Shows the message once the current event handler has returned.
void ShowErrorMessageLater(const std::string& AMessage);

// Runs a user action; what it throws reaches the top-level display. An action of a widget that
// other events may delete (a tweet card) reports through ShowErrorMessageLater: the error box runs
// its own event loop, in which a poll may replace the widget, so it must open only after the
// widget's handler has returned.
template <typename F>
void RunAction(F&& AAction, void (*AReport)(const std::string&) = ShowErrorMessage) {
  try {
    AAction();
  } catch (const std::exception& e) {
    AReport(e.what());
  }
}

}  // namespace quillory::shell
