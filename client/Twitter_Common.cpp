#include "Twitter_Common.h"

#include <cmath>

namespace quillory {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
using detail::kEpochOffsetDays;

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
  return static_cast<double>(seconds) / kSecondsPerDay + kEpochOffsetDays;
}

std::int64_t DateTimeToUnix(TDateTime value) {
  return std::llround((value - kEpochOffsetDays) * kSecondsPerDay);
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::size_t len = 1;
    std::size_t add = 1;
    if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      add = 2;  // outside the Basic Multilingual Plane: a surrogate pair
    } else if (c >= 0xE0) {
      len = c <= 0xEF ? 3 : 1;
    } else if (c >= 0xC2) {
      len = 2;
    }
    if (len > 1) {
      if (i + len > utf8.size()) {
        len = 1;
        add = 1;
      } else {
        for (std::size_t k = 1; k < len; ++k) {
          if ((static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) {
            len = 1;
            add = 1;
            break;
          }
        }
      }
    }
    units += add;
    i += len;
  }
  return units;
}

}  // namespace quillory
