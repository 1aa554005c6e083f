#include "Twitter_Messages.h"

#include <vector>

namespace quillory::messages {

std::string Format(std::string_view AText, std::initializer_list<std::string_view> AValues) {
  const std::vector<std::string_view> values(AValues);
  std::string out;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char next = i + 1 < AText.size() ? AText[i + 1] : '\0';
    if (AText[i] == '%' && next >= '1' && next <= '9' &&
        static_cast<std::size_t>(next - '1') < values.size()) {
      out += values[static_cast<std::size_t>(next - '1')];
      ++i;
    } else {
      out += AText[i];
    }
  }
  return out;
}

std::string ClockDistance(std::int64_t ASeconds) {
  const std::int64_t seconds = ASeconds < 0 ? -ASeconds : ASeconds;
  if (seconds < 60) return Format(kSeconds, {std::to_string(seconds)});
  const std::int64_t minutes = (seconds + 30) / 60;
  if (minutes < 60) return Format(kMinutes, {std::to_string(minutes)});
  return Format(kHoursMinutes, {std::to_string(minutes / 60), std::to_string(minutes % 60)});
}

std::string ClockOff(std::string_view ARefusal, std::int64_t AOffset) {
  // A service ahead of the computer means the computer's clock is behind.
  return Format(AOffset > 0 ? kClockBehind : kClockAhead, {ARefusal, ClockDistance(AOffset)});
}

}  // namespace quillory::messages
