// How often the tray program polls: the user's interval, stretched so that the service's
// allowance lasts until it is renewed, and no poll at all while it is spent.
#pragma once

#include <chrono>
#include <cstdint>

namespace quillory::shell {

// The allowance the service announced with its last answer; times by the computer's clock, in
// seconds since 1970-01-01 UTC.
struct TAllowance {
  bool Known = false;
  std::int64_t Remaining = 0;
  std::int64_t ResetAt = 0;
};

struct TPollPace {
  bool Paused = false;
  std::chrono::milliseconds Interval{0};  // when not paused
  std::int64_t ResumeAt = 0;              // when paused
};

// The pace for the user's AInterval at ANow.
TPollPace PaceFor(std::chrono::milliseconds AInterval, const TAllowance& AAllowance,
                  std::int64_t ANow);

}  // namespace quillory::shell
