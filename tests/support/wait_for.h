// Polling wait for tests that watch another thread or process.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quillory::test {

// Polls a condition until it holds or the deadline passes; the last look decides.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace quillory::test
