/*
 * Tracks a grace period after a return. Start sets the grace's end and the first wait. RetryAfter
 * hands out waits that double each time and never reach past the grace's end. Succeeded, or
 * reaching the end, clears the grace.
 */
#include "away_policy.h"

#include <algorithm>
#include <utility>

namespace quillory::shell {

TBackAgain::TBackAgain(TBackTiming ATiming, TClock AClock)
    : FTiming(ATiming), FClock(std::move(AClock)) {}

std::chrono::steady_clock::time_point TBackAgain::Now() const {
  return FClock ? FClock() : std::chrono::steady_clock::now();
}

void TBackAgain::Start() {
  FUntil = Now() + FTiming.Grace;
  FNext = FTiming.FirstRetry;
}

bool TBackAgain::InGrace() const { return FUntil && Now() < *FUntil; }

std::optional<std::chrono::milliseconds> TBackAgain::RetryAfter() {
  if (!InGrace()) {
    FUntil.reset();
    return std::nullopt;
  }
  // Rounding up means the last wait ends at or after the grace's end: 1.2 ms left gives 2 ms.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*FUntil - Now());
  const std::chrono::milliseconds wait = std::min(FNext, left);
  FNext *= 2;
  return wait;
}

}  // namespace quillory::shell
