// The library's own user-facing texts that carry values. Each text is a plain literal here, so
// that a translation system can wrap them in one place; values go in through %1, %2, ...
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quillory::messages {

// %1: the service's refusal, %2: how far the clock is off (ClockDistance).
inline constexpr const char* kClockAhead =
    "%1 (the computer's clock is %2 ahead of the service's clock; please set it right)";
inline constexpr const char* kClockBehind =
    "%1 (the computer's clock is %2 behind the service's clock; please set it right)";
inline constexpr const char* kHoursMinutes = "%1 h %2 min";
inline constexpr const char* kMinutes = "%1 min";
inline constexpr const char* kSeconds = "%1 s";

// AText with %1, %2, ... replaced by the values in order; other text is kept.
std::string Format(std::string_view AText, std::initializer_list<std::string_view> AValues);
// "3 h 0 min", "40 min", "45 s" for a distance in seconds (the sign is ignored).
std::string ClockDistance(std::int64_t ASeconds);
// ARefusal with the note that the computer's clock is off; AOffset is the service's clock minus
// the computer's, in seconds.
std::string ClockOff(std::string_view ARefusal, std::int64_t AOffset);

}  // namespace quillory::messages
