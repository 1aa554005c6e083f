// The library's user-facing texts that carry computed values, through the translation catalogue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillory::messages {

// "3 h 0 min", "40 min", "45 s" for a distance in seconds (the sign is ignored).
std::string ClockDistance(std::int64_t ASeconds);
// ARefusal with the note that the computer's clock is off; AOffset is the service's clock minus
// the computer's, in seconds.
std::string ClockOff(std::string_view ARefusal, std::int64_t AOffset);

}  // namespace quillory::messages
