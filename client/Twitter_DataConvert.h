// Text conversions behind the response parser: integers given as text, the service's date
// layout, colours, and how a failing value is quoted in an error message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Twitter_Common.h"
#include "Twitter_Data.h"

namespace quillory::data_detail {

enum class TIntegerText : std::uint8_t { Ok, NotANumber, OutOfRange };

// A decimal integer, optionally signed and surrounded by blanks.
TIntegerText ParseIntegerText(std::string_view text, std::int64_t& value);

// Fields of a date in the service's layout, taken as UTC; ETwitterConvertError naming AMember
// when the text does not fit.
TDateTimeParts ParseDateParts(std::string_view text, std::string_view member);
TDateTime ParseDateFor(std::string_view text, std::string_view member);
TColor HexToColorFor(std::string_view text, std::string_view member);

// Re-reads the machine's time-zone settings if they may have changed (TZ at once, the system's
// zone within a second). Call before a run of UTCToLocalAsRead.
void RefreshZone();
// UTC to local time under the settings as last read.
TDateTime UTCToLocalAsRead(TDateTime value);

// Seconds since the Unix epoch, with their fraction, of the system clock.
double NowUnixSeconds();

// A value as it appears in an error message: texts quoted, long texts cut short.
std::string Quote(std::string_view text);

[[noreturn]] void ThrowConvert(std::string_view member, std::string_view shown, const char* kind);
[[noreturn]] void ThrowRange(std::string_view member, std::string_view shown, const char* kind);

}  // namespace quillory::data_detail
