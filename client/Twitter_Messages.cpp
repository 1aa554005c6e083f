/*
 * Builds the clock messages from catalogue texts, filling %1 and %2 through Subst.
 */
#include "Twitter_Messages.h"

#include "messages.h"

namespace quillory::messages {

std::string ClockDistance(std::int64_t ASeconds) {
  const std::int64_t seconds = ASeconds < 0 ? -ASeconds : ASeconds;
  if (seconds < 60) return Subst(Tr("%1 s"), {std::to_string(seconds)});
  // Minutes are rounded to the nearest: 89 s gives 1 min, 90 s gives 2 min, and 3599 s rounds to
  // 60, which prints "1 h 0 min".
  const std::int64_t minutes = (seconds + 30) / 60;
  if (minutes < 60) return Subst(Tr("%1 min"), {std::to_string(minutes)});
  return Subst(Tr("%1 h %2 min"), {std::to_string(minutes / 60), std::to_string(minutes % 60)});
}

std::string ClockOff(std::string_view ARefusal, std::int64_t AOffset) {
  // A service ahead of the computer means the computer's clock is behind.
  const char* note =
      AOffset > 0
          ? Tr("%1 (the computer's clock is %2 behind the service's clock; please set it right)")
          : Tr("%1 (the computer's clock is %2 ahead of the service's clock; please set it right)");
  return Subst(note, {ARefusal, ClockDistance(AOffset)});
}

}  // namespace quillory::messages
