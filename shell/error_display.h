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

// Runs a user action; what it throws reaches the top-level display.
template <typename F>
void RunAction(F&& AAction) {
  try {
    AAction();
  } catch (const std::exception& e) {
    ShowErrorMessage(e.what());
  }
}

}  // namespace quillory::shell
