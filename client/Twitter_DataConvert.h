// Text conversions behind the response parser: integers given as text, the service's date
// layout, colours, and how a failing value is quoted in an error message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Twitter_Common.h"
#include "Twitter_Data.h"
#include "Twitter_Text.h"

namespace quillory::data_detail {

enum class TIntegerText : std::uint8_t { Ok, NotANumber, OutOfRange };

// A decimal integer, optionally signed and surrounded by blanks.
TIntegerText ParseIntegerText(std::string_view text, std::int64_t& value);

// Fields of a date in the service's layout, taken as UTC; ETwitterConvertError naming AMember
// when the text does not fit.
TDateTimeParts ParseDateParts(std::string_view text, std::string_view member);
TDateTime ParseDateFor(std::string_view text, std::string_view member);
TColor HexToColorFor(std::string_view text, std::string_view member);

// "RRGGBB" to 0x00BBGGRR; false unless the text is six hexadecimal digits. Inline: a profile
// has five colours, and most texts take this way.
inline bool ReadHexColor(std::string_view text, TColor& color) {
  if (text.size() != 6) return false;
  const auto digit = [&](std::size_t i) { return kHexDigits[static_cast<unsigned char>(text[i])]; };
  const int d0 = digit(0), d1 = digit(1), d2 = digit(2), d3 = digit(3), d4 = digit(4),
            d5 = digit(5);
  if ((d0 | d1 | d2 | d3 | d4 | d5) < 0) return false;  // negative when one is not a digit
  color = static_cast<TColor>(d0 << 4 | d1) | static_cast<TColor>(d2 << 4 | d3) << 8 |
          static_cast<TColor>(d4 << 4 | d5) << 16;
  return true;
}

// Re-reads the machine's time-zone settings if they may have changed (TZ at once, the system's
// zone within a second). Call before a run of the conversions below.
void RefreshZone();
// UTC to local time under the settings as last read.
TDateTime UTCToLocalAsRead(TDateTime value);
// UTCToLocalAsRead(ParseDateFor(text, member)).
TDateTime LocalDateFor(std::string_view text, std::string_view member);
// The same, remembering recent texts: for dates that recur, such as an author's creation date.
TDateTime RememberedLocalDateFor(std::string_view text, std::string_view member);

// Seconds since the Unix epoch, with their fraction, of the system clock.
double NowUnixSeconds();

// A value as it appears in an error message: texts quoted, long texts cut short.
std::string Quote(std::string_view text);

[[noreturn]] void ThrowConvert(std::string_view member, std::string_view shown, const char* kind);
[[noreturn]] void ThrowRange(std::string_view member, std::string_view shown, const char* kind);

}  // namespace quillory::data_detail
