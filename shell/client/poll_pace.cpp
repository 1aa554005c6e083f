#include "poll_pace.h"

#include <algorithm>

#include "Twitter_HTTPAnswer.h"

namespace quillory::shell {

TPollPace PaceFor(std::chrono::milliseconds AInterval, const TAllowance& AAllowance,
                  std::int64_t ANow) {
  if (!AAllowance.Known || ANow >= AAllowance.ResetAt) return {false, AInterval, 0};
  // A second's grace: the service's clock may still read the second before its reset.
  if (quillory::AllowanceSpent(AAllowance.Remaining, AAllowance.ResetAt, ANow)) {
    return {true, AInterval, AAllowance.ResetAt + 1};
  }
  const std::chrono::milliseconds share{
      ((AAllowance.ResetAt - ANow) * 1000 + AAllowance.Remaining - 1) / AAllowance.Remaining};
  return {false, std::max(AInterval, share), 0};
}

}  // namespace quillory::shell
