// Back from sleep or from being offline, the connection may need a few seconds more: failures in
// that time are tried again soon, with a growing wait, and are not errors.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace quillory::shell {

struct TBackTiming {
  std::chrono::milliseconds Grace{10000};
  std::chrono::milliseconds FirstRetry{500};
};

class TBackAgain {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  // AClock: now; empty: the steady clock.
  explicit TBackAgain(TBackTiming ATiming = {}, TClock AClock = {});

  // Back now: the grace begins.
  void Start();
  // A success ends the grace.
  void Succeeded() { FUntil.reset(); }
  bool InGrace() const;
  // After a failure: the wait before the next try while in the grace (each one twice the last,
  // none past the grace's end); nothing once the grace is over, when a failure is an error.
  std::optional<std::chrono::milliseconds> RetryAfter();

 private:
  std::chrono::steady_clock::time_point Now() const;

  TBackTiming FTiming;
  TClock FClock;
  std::optional<std::chrono::steady_clock::time_point> FUntil;
  std::chrono::milliseconds FNext{0};
};

}  // namespace quillory::shell
