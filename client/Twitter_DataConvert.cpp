#include "Twitter_DataConvert.h"

#include <time.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace quillory {
namespace data_detail {
namespace {

constexpr std::size_t kQuoteLimit = 64;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Blanks and control characters off both ends.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Byte length of the UTF-8 sequence starting with c, and the UTF-16 units it stands for.
void SequenceOf(std::string_view text, std::size_t at, std::size_t& bytes, std::size_t& units) {
  const auto c = static_cast<unsigned char>(text[at]);
  bytes = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  units = bytes == 4 ? 2 : 1;
  if (at + bytes > text.size()) bytes = text.size() - at;
}

// Characters first .. first + count - 1 (counted from 1 in UTF-16 units, as the service counts),
// as far as the text reaches.
std::string_view Copy(std::string_view text, std::size_t first, std::size_t count) {
  if (IsAscii(text)) {
    if (first - 1 >= text.size()) return {};
    return text.substr(first - 1, count);
  }
  const std::size_t last = first + count;  // one past
  std::size_t unit = 1;
  std::size_t begin = text.size();
  std::size_t end = text.size();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t bytes = 0;
    std::size_t units = 0;
    SequenceOf(text, at, bytes, units);
    if (unit >= first && begin == text.size()) begin = at;
    if (unit >= last) {
      end = at;
      break;
    }
    unit += units;
    at += bytes;
  }
  if (begin >= end) return {};
  return text.substr(begin, end - begin);
}

int DateNumber(std::string_view piece, std::string_view text, std::string_view member) {
  std::int64_t value = 0;
  if (ParseIntegerText(Trim(piece), value) != TIntegerText::Ok || Trim(piece).empty() ||
      value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    ThrowConvert(member, Quote(text), "a date");
  }
  return static_cast<int>(value);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

constexpr std::array<std::int8_t, 256> kHexDigits = [] {
  std::array<std::int8_t, 256> digits{};
  for (auto& d : digits) d = -1;
  for (int c = '0'; c <= '9'; ++c)
    digits[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    digits[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    digits[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  return digits;
}();

int HexDigit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

}  // namespace

// With TZ unset, tzset() looks the zone file up on disk at every call; re-read the settings
// when TZ changes, and otherwise at most once a second.
namespace {

// Offsets already looked up during the current parse: one response names the same user, with
// the same creation date, many times.
struct TOffsetCache {
  std::array<time_t, 8> seconds{};
  std::array<long, 8> offsets{};
  std::size_t count = 0;
  std::size_t next = 0;
};
thread_local TOffsetCache tOffsets;

}  // namespace

void RefreshZone() {
  tOffsets.count = 0;
  static std::mutex lock;
  static std::string lastZone;
  static bool lastZoneSet = false;
  static time_t lastSecond = -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const std::lock_guard<std::mutex> guard(lock);
  const char* zone = std::getenv("TZ");
  const bool sameZone = (zone != nullptr) == lastZoneSet && (!zone || lastZone == zone);
  if (sameZone && now.tv_sec == lastSecond) return;
  tzset();
  lastSecond = now.tv_sec;
  lastZoneSet = zone != nullptr;
  lastZone = zone ? zone : "";
}

TIntegerText ParseIntegerText(std::string_view text, std::int64_t& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return TIntegerText::NotANumber;
  // Accumulate as a negative number so that the lowest value fits.
  std::int64_t result = 0;
  bool overflow = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return TIntegerText::NotANumber;
    const int digit = c - '0';
    if (result < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
      overflow = true;
    } else {
      result = result * 10 - digit;
    }
  }
  if (overflow) return TIntegerText::OutOfRange;
  if (!negative) {
    if (result == std::numeric_limits<std::int64_t>::min()) return TIntegerText::OutOfRange;
    result = -result;
  }
  value = result;
  return TIntegerText::Ok;
}

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
int Two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The common case, "Sun Apr 04 19:45:13 +0000 2010" exactly; false sends the text through the
// general reading, which gives the same result for every text this accepts.
bool ParseCanonicalDate(std::string_view text, TDateTimeParts& parts) {
  if (text.size() != 30) return false;
  const char* s = text.data();
  if (s[3] != ' ' || s[7] != ' ' || s[10] != ' ' || s[13] != ':' || s[16] != ':' || s[19] != ' ' ||
      s[25] != ' ') {
    return false;
  }
  for (const int i : {8, 9, 11, 12, 14, 15, 17, 18, 26, 27, 28, 29}) {
    if (!Digit(s[i])) return false;
  }
  for (const int i : {0, 1, 2, 4, 5, 6, 20, 21, 22, 23, 24}) {
    if (static_cast<unsigned char>(s[i]) <= ' ' || static_cast<unsigned char>(s[i]) >= 0x80) {
      return false;
    }
  }
  parts.Day = Two(s + 8);
  parts.Hour = Two(s + 11);
  parts.Minute = Two(s + 14);
  parts.Second = Two(s + 17);
  parts.Year = Two(s + 26) * 100 + Two(s + 28);
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  parts.Month = 1;
  for (int m = 0; m < 12; ++m) {
    if (kMonths.substr(static_cast<std::size_t>(m) * 3, 3) == text.substr(4, 3)) {
      parts.Month = m + 1;
      break;
    }
  }
  return true;
}

}  // namespace

TDateTimeParts ParseDateParts(std::string_view text, std::string_view member) {
  TDateTimeParts parts;
  if (ParseCanonicalDate(text, parts)) {
    if (parts.Year >= 1 && parts.Day >= 1 && parts.Day <= DaysInMonth(parts.Year, parts.Month) &&
        parts.Hour <= 23 && parts.Minute <= 59 && parts.Second <= 59) {
      return parts;
    }
    ThrowConvert(member, Quote(text), "a date");
  }
  // "Sun Apr 04 19:45:13 +0000 2010": the weekday and the offset are not used.
  const std::string_view month = Trim(Copy(text, 5, 3));
  const std::string_view day = Trim(Copy(text, 9, 2));
  const std::string_view time = Trim(Copy(text, 11, 9));
  const std::string_view year = Trim(Copy(text, 27, 5));

  parts.Hour = DateNumber(Copy(time, 1, 2), text, member);
  parts.Minute = DateNumber(Copy(time, 4, 2), text, member);
  parts.Second = DateNumber(Copy(time, 7, 2), text, member);
  parts.Day = DateNumber(day, text, member);
  parts.Year = DateNumber(year, text, member);

  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  parts.Month = 1;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (month == kMonths[i]) {
      parts.Month = static_cast<int>(i) + 1;
      break;
    }
  }

  if (parts.Year < 1 || parts.Year > 9999 || parts.Day < 1 ||
      parts.Day > DaysInMonth(parts.Year, parts.Month) || parts.Hour < 0 || parts.Hour > 23 ||
      parts.Minute < 0 || parts.Minute > 59 || parts.Second < 0 || parts.Second > 59) {
    ThrowConvert(member, Quote(text), "a date");
  }
  return parts;
}

TDateTime ParseDateFor(std::string_view text, std::string_view member) {
  const TDateTimeParts p = ParseDateParts(text, member);
  return EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, 0);
}

TColor HexToColorFor(std::string_view text, std::string_view member) {
  std::array<int, 6> digits{};
  bool hex = text.size() == 6;
  for (std::size_t i = 0; hex && i < digits.size(); ++i) {
    digits[i] = HexDigit(text[i]);
    hex = digits[i] >= 0;
  }
  if (!hex) {
    if (Utf16Length(text) != 6) return clNone;
    ThrowConvert(member, Quote(text), "a colour");  // six characters, not all hexadecimal
  }
  const auto red = static_cast<TColor>(digits[0] * 16 + digits[1]);
  const auto green = static_cast<TColor>(digits[2] * 16 + digits[3]);
  const auto blue = static_cast<TColor>(digits[4] * 16 + digits[5]);
  return red | green << 8 | blue << 16;
}

double NowUnixSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  if (text.size() <= kQuoteLimit) {
    quoted += text;
  } else {
    std::size_t cut = kQuoteLimit;
    // Never cut inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    quoted += text.substr(0, cut);
    quoted += "...";
  }
  quoted += '"';
  return quoted;
}

void ThrowConvert(std::string_view member, std::string_view shown, const char* kind) {
  std::string message = "\"";
  message += member;
  message += "\": cannot convert ";
  message += shown;
  message += " to ";
  message += kind;
  throw ETwitterConvertError(message);
}

void ThrowRange(std::string_view member, std::string_view shown, const char* kind) {
  std::string message = "\"";
  message += member;
  message += "\": ";
  message += shown;
  message += " is outside the range of ";
  message += kind;
  throw ETwitterRangeError(message);
}

TDateTime UTCToLocalAsRead(TDateTime AValue) {
  // Seconds since the epoch, within what time_t and the date range can hold.
  const double seconds = (AValue - 25569.0) * 86400.0;
  if (!std::isfinite(seconds) || seconds < -7e10 || seconds > 3e11) return AValue;
  const auto whole = static_cast<time_t>(std::floor(seconds));
  TOffsetCache& cache = tOffsets;
  for (std::size_t i = 0; i < cache.count; ++i) {
    if (cache.seconds[i] == whole) return AValue + static_cast<double>(cache.offsets[i]) / 86400.0;
  }
  tm local{};
  if (localtime_r(&whole, &local) == nullptr) return AValue;
  cache.seconds[cache.next] = whole;
  cache.offsets[cache.next] = local.tm_gmtoff;
  cache.next = (cache.next + 1) % cache.seconds.size();
  if (cache.count < cache.seconds.size()) ++cache.count;
  return AValue + static_cast<double>(local.tm_gmtoff) / 86400.0;
}

}  // namespace data_detail

TDateTime TTwitterParser::ParseDate(std::string_view AText) {
  return data_detail::ParseDateFor(AText, "date");
}

TDateTime TTwitterParser::UTCToLocal(TDateTime AValue) {
  data_detail::RefreshZone();
  return data_detail::UTCToLocalAsRead(AValue);
}

TColor TTwitterParser::HexToColor(std::string_view AText) {
  return data_detail::HexToColorFor(AText, "colour");
}

}  // namespace quillory
