/*
 * Converts day-count date-times (days since 1899-12-30, fraction as time of day) to calendar parts
 * and to and from Unix seconds, and counts UTF-8 text in UTF-16 units. DecodeDateTime splits a
 * value into whole days and milliseconds, then passes the days, moved to the 1970 epoch, to
 * CivilFromDays.
 */
#include "Twitter_Common.h"

#include <cmath>

#include "utf8.h"

namespace quillory {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
using detail::kEpochOffsetDays;

// Turns a day count from 1970-01-01 into year, month and day, the inverse of DaysFromCivil. Years
// start in March so the leap day falls last, and each era is 400 years of 146097 days.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

}  // namespace

TDateTimeParts DecodeDateTime(TDateTime value) {
  // Work in whole milliseconds so that rounding never yields second 60.
  const auto total_ms = static_cast<std::int64_t>(std::llround(value * 86400000.0));
  std::int64_t days = total_ms / 86400000;
  std::int64_t ms = total_ms % 86400000;
  // Division truncates toward zero. For example, -0.25 gives days 0 and ms -21600000, which this
  // corrects to day -1 at 18:00.
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  TDateTimeParts parts;
  CivilFromDays(days - kEpochOffsetDays, parts.Year, parts.Month, parts.Day);
  parts.Hour = static_cast<int>(ms / 3600000);
  parts.Minute = static_cast<int>(ms / 60000 % 60);
  parts.Second = static_cast<int>(ms / 1000 % 60);
  parts.Millisecond = static_cast<int>(ms % 1000);
  return parts;
}

TDateTime UnixToDateTime(std::int64_t seconds) {
  // For example, 86400 seconds gives 1 + 25569 = 25570, which is 1970-01-02 at midnight.
  return static_cast<double>(seconds) / kSecondsPerDay + kEpochOffsetDays;
}

std::int64_t DateTimeToUnix(TDateTime value) {
  return std::llround((value - kEpochOffsetDays) * kSecondsPerDay);
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const std::size_t size = platform::readUtf8(utf8, i, cp);
    // Outside the Basic Multilingual Plane: a surrogate pair.
    units += size != 0 && cp >= 0x10000 ? 2 : 1;
    // An unreadable byte still advances one byte, so the loop always ends.
    i += size != 0 ? size : 1;
  }
  return units;
}

}  // namespace quillory
