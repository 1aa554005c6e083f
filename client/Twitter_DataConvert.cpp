#include "Twitter_DataConvert.h"

#include <time.h>

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "utf8.h"

namespace quillory {
namespace data_detail {
namespace {

constexpr std::size_t kQuoteLimit = 64;

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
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
    char32_t cp = 0;
    std::size_t bytes = platform::readUtf8(text, at, cp);
    // A malformed octet is one unit of its own, as a replacement character would be.
    const std::size_t units = bytes != 0 && cp >= 0x10000 ? 2 : 1;
    if (bytes == 0) bytes = 1;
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
  if (ParseIntegerText(TrimBlanks(piece), value) != TIntegerText::Ok || TrimBlanks(piece).empty() ||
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

}  // namespace

namespace {

// The zone settings as the C library reads them: the TZ variable, and the zone file it names
// (the system's /etc/localtime when TZ is unset). The library re-reads a file whose device, inode
// or modification time changed; the same facts tell here whether offsets looked up earlier still
// hold.
struct TZoneIdentity {
  bool tzSet = false;
  std::string tz;
  std::string tzdir;
  bool fileExists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedSeconds = 0;
  long modifiedNanoseconds = 0;

  bool operator==(const TZoneIdentity&) const = default;
};

TZoneIdentity ReadZoneIdentity(const char* zone) {
  TZoneIdentity identity;
  identity.tzSet = zone != nullptr;
  if (zone) identity.tz = zone;
  if (const char* dir = std::getenv("TZDIR")) identity.tzdir = dir;
  std::string file;
  if (!zone) {
    file = "/etc/localtime";
  } else {
    std::string_view name = zone;
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    if (!name.empty()) {
      if (name.front() == '/') {
        file = name;
      } else {
        file = identity.tzdir.empty() ? "/usr/share/zoneinfo" : identity.tzdir;
        file += '/';
        file += name;
      }
    }
  }
  struct stat info {};
  if (!file.empty() && ::stat(file.c_str(), &info) == 0) {
    identity.fileExists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modifiedSeconds = info.st_mtim.tv_sec;
    identity.modifiedNanoseconds = info.st_mtim.tv_nsec;
  }
  return identity;
}

// Counts changes of the zone settings; what was worked out under an older count is stale.
std::atomic<std::uint64_t> gZoneGeneration{1};

// UTC offsets already looked up, kept while the zone settings stay the same. One response names
// the same user, with the same creation date, many times, and a timeline's tweets crowd into a
// few hours: an hour whose first and last second have the same offset has it throughout (the
// zone rules never change twice within an hour), so after a few dates in it the hour answers for
// all the rest.
class TOffsetCache {
 public:
  // Forgets everything when the zone settings changed since the last call.
  void Sync(std::uint64_t generation) { FGeneration = generation; }
  std::uint64_t Generation() const { return FGeneration; }

  // The offset east of UTC, in seconds, at the instant `when`; false when the C library cannot
  // tell.
  bool Offset(time_t when, long& offset) {
    Exact& exact = FExact[Slot(when)];
    if (exact.generation == FGeneration && exact.when == when) {
      offset = exact.offset;
      return true;
    }
    const time_t hour = when / 3600 - (when % 3600 < 0 ? 1 : 0);
    Hour& bucket = FHours[Slot(hour)];
    if (bucket.generation != FGeneration || bucket.hour != hour) {
      bucket = {hour, FGeneration, 0, 0};
    }
    if (bucket.state == kWhole) {
      offset = bucket.offset;
      return true;
    }
    if (bucket.state == kSeenTwice) {
      long first = 0;
      long last = 0;
      if (Lookup(hour * 3600, first) && Lookup(hour * 3600 + 3599, last) && first == last) {
        bucket.state = kWhole;
        bucket.offset = first;
        offset = first;
        return true;
      }
      bucket.state = kChanges;
    }
    if (!Lookup(when, offset)) return false;
    if (bucket.state != kChanges) ++bucket.state;
    exact = {when, FGeneration, offset};
    return true;
  }

 private:
  static constexpr int kSlotBits = 8;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  // Hour states: how many dates were looked up one by one, then what the whole hour holds.
  static constexpr std::uint8_t kSeenTwice = 2;
  static constexpr std::uint8_t kWhole = 3;
  static constexpr std::uint8_t kChanges = 4;

  struct Exact {
    time_t when = 0;
    std::uint64_t generation = 0;
    long offset = 0;
  };
  struct Hour {
    time_t hour = 0;
    std::uint64_t generation = 0;
    std::uint8_t state = 0;
    long offset = 0;
  };

  static std::size_t Slot(time_t key) {
    const auto bits = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(bits >> (64 - kSlotBits));
  }

  static bool Lookup(time_t when, long& offset) {
    tm local{};
    if (localtime_r(&when, &local) == nullptr) return false;
    offset = local.tm_gmtoff;
    return true;
  }

  std::uint64_t FGeneration = ~std::uint64_t{0};  // none yet
  std::array<Exact, kSlots> FExact{};
  std::array<Hour, kSlots> FHours{};
};

thread_local TOffsetCache tOffsets;

// A local date-time from a UTC one and the offset at its instant.
TDateTime WithOffset(TDateTime utc, long offset) {
  return utc + static_cast<double>(offset) / 86400.0;
}

}  // namespace

namespace {

// What this thread last checked: the second and the TZ value. A parse that finds both unchanged
// skips the shared check and its lock.
struct TZoneSeen {
  time_t second = -1;
  bool set = false;
  std::uint8_t length = 0;
  std::array<char, 255> text{};

  bool Same(const char* zone, time_t now) const {
    if (now != second || (zone != nullptr) != set) return false;
    return !zone || std::string_view(zone) == std::string_view(text.data(), length);
  }

  void Remember(const char* zone, time_t now) {
    const std::size_t size = zone ? std::strlen(zone) : 0;
    if (size > text.size()) {
      second = -1;  // too long to keep: check again next time
      return;
    }
    second = now;
    set = zone != nullptr;
    length = static_cast<std::uint8_t>(size);
    if (size > 0) std::memcpy(text.data(), zone, size);
  }
};

thread_local TZoneSeen tZoneSeen;

}  // namespace

void RefreshZone() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const char* zone = std::getenv("TZ");
  if (!tZoneSeen.Same(zone, now.tv_sec)) {
    static std::mutex lock;
    static time_t lastSecond = -1;
    static TZoneIdentity lastIdentity;  // also the TZ value last read
    const std::lock_guard<std::mutex> guard(lock);
    const bool sameZone =
        (zone != nullptr) == lastIdentity.tzSet && (!zone || lastIdentity.tz == zone);
    if (!sameZone || now.tv_sec != lastSecond) {
      tzset();
      lastSecond = now.tv_sec;
      TZoneIdentity identity = ReadZoneIdentity(zone);
      if (!(identity == lastIdentity)) {
        lastIdentity = std::move(identity);
        gZoneGeneration.fetch_add(1, std::memory_order_acq_rel);
      }
    }
    tZoneSeen.Remember(zone, now.tv_sec);
  }
  tOffsets.Sync(gZoneGeneration.load(std::memory_order_acquire));
}

TIntegerText ParseIntegerText(std::string_view text, std::int64_t& value) {
  text = TrimBlanks(text);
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

int Two(const unsigned char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

constexpr std::uint32_t Key3(char a, char b, char c) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16;
}

// Month names by a perfect hash of their three letters: a name needs one probe.
struct TMonthTable {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // no three letters make this key

  std::uint32_t multiplier = 0;
  std::array<std::uint32_t, 16> keys{};  // kNone where no month lands
  std::array<std::uint8_t, 16> months{};

  static constexpr std::size_t Slot(std::uint32_t key, std::uint32_t multiplier) {
    return (key * multiplier) >> 28;
  }

  // 1 .. 12; January for anything else.
  constexpr int Month(std::uint32_t key) const {
    const std::size_t slot = Slot(key, multiplier);
    return keys[slot] == key ? months[slot] : 1;
  }
};

constexpr TMonthTable kMonths = [] {
  constexpr std::string_view names = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (std::uint32_t multiplier = 0x9E3779B1u;; multiplier += 2) {
    TMonthTable table{multiplier};
    table.keys.fill(TMonthTable::kNone);
    bool separate = true;
    for (std::size_t m = 0; m < 12 && separate; ++m) {
      const std::uint32_t key = Key3(names[m * 3], names[m * 3 + 1], names[m * 3 + 2]);
      const std::size_t slot = TMonthTable::Slot(key, multiplier);
      separate = table.keys[slot] == TMonthTable::kNone;
      table.keys[slot] = key;
      table.months[slot] = static_cast<std::uint8_t>(m + 1);
    }
    if (separate) return table;
  }
}();

// The service's layout, position by position: 'a' any ASCII character, '9' a digit, any other
// character itself.
constexpr std::string_view kDateLayout = "aaa aaa 99 99:99:99 aaaaa 9999";

// The layout as masks over eight-byte words, so that a date is checked a word at a time.
struct TLayoutWords {
  std::array<std::uint64_t, 4> digit{};  // 0xFF where a digit goes
  std::array<std::uint64_t, 4> fixed{};  // 0xFF where the layout's own character goes
  std::array<std::uint64_t, 4> value{};  // that character
};

constexpr TLayoutWords kDateWords = [] {
  TLayoutWords words;
  for (std::size_t i = 0; i < kDateLayout.size(); ++i) {
    // Where byte i lands when eight bytes are loaded as one word.
    const int shift =
        static_cast<int>(std::endian::native == std::endian::little ? i % 8 : 7 - i % 8) * 8;
    const std::uint64_t byte = std::uint64_t{0xFF} << shift;
    const char c = kDateLayout[i];
    if (c == '9') {
      words.digit[i / 8] |= byte;
    } else if (c != 'a') {
      words.fixed[i / 8] |= byte;
      words.value[i / 8] |= std::uint64_t{static_cast<unsigned char>(c)} << shift;
    }
  }
  return words;
}();

bool FitsDateLayout(const unsigned char* s) {
  std::array<std::uint64_t, 4> words{};
  static_assert(sizeof words >= kDateLayout.size());
  std::memcpy(words.data(), s, kDateLayout.size());
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  std::uint64_t bad = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint64_t word = words[k];
    // Digits: high nibble 3, low nibble at most 9 (other bytes stand in as '0').
    const std::uint64_t digits =
        (word & kDateWords.digit[k]) | (kOnes * '0' & ~kDateWords.digit[k]);
    bad |= (digits & kOnes * 0xF0) ^ kOnes * 0x30;
    bad |= ((digits & kOnes * 0x0F) + kOnes * 0x06) & kOnes * 0xF0;
    // Any other character ASCII: the general reading counts positions in bytes then, and it
    // never looks at the weekday or the offset.
    bad |= word & kHigh;
    bad |= (word & kDateWords.fixed[k]) ^ kDateWords.value[k];
  }
  return bad == 0;
}

// The common case, "Sun Apr 04 19:45:13 +0000 2010" exactly; false sends the text through the
// general reading, which gives the same result for every text this accepts.
bool ParseCanonicalDate(std::string_view text, TDateTimeParts& parts) {
  if (text.size() != kDateLayout.size()) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  if (!FitsDateLayout(s)) return false;
  parts.Day = Two(s + 8);
  parts.Hour = Two(s + 11);
  parts.Minute = Two(s + 14);
  parts.Second = Two(s + 17);
  parts.Year = Two(s + 26) * 100 + Two(s + 28);
  parts.Month = kMonths.Month(Key3(text[4], text[5], text[6]));
  return true;
}

// The fields of a date in the usual layout make a real date and time.
bool CanonicalPartsValid(const TDateTimeParts& parts) {
  return parts.Year >= 1 && parts.Day >= 1 &&
         (parts.Day <= 28 || parts.Day <= DaysInMonth(parts.Year, parts.Month)) &&
         parts.Hour <= 23 && parts.Minute <= 59 && parts.Second <= 59;
}

}  // namespace

TDateTimeParts ParseDateParts(std::string_view text, std::string_view member) {
  TDateTimeParts parts;
  if (ParseCanonicalDate(text, parts)) {
    if (CanonicalPartsValid(parts)) return parts;
    ThrowConvert(member, Quote(text), "a date");
  }
  // "Sun Apr 04 19:45:13 +0000 2010": the weekday and the offset are not used.
  const std::string_view month = TrimBlanks(Copy(text, 5, 3));
  const std::string_view day = TrimBlanks(Copy(text, 9, 2));
  const std::string_view time = TrimBlanks(Copy(text, 11, 9));
  const std::string_view year = TrimBlanks(Copy(text, 27, 5));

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

namespace {

// Local dates already worked out, by their text, while the zone settings stay the same: a
// response repeats its authors, each with the same creation date.
class TDateMemo {
 public:
  using TKey = std::array<std::uint64_t, 4>;

  // The text is in the service's layout (its length fixed).
  static TKey KeyOf(std::string_view text) {
    TKey key{};
    std::memcpy(key.data(), text.data(), kDateLayout.size());
    return key;
  }

  const TDateTime* Find(const TKey& key, std::uint64_t generation) const {
    const Entry& entry = FEntries[Slot(key)];
    return entry.generation == generation && entry.key == key ? &entry.value : nullptr;
  }

  void Keep(const TKey& key, std::uint64_t generation, TDateTime value) {
    FEntries[Slot(key)] = {key, generation, value};
  }

 private:
  static constexpr int kSlotBits = 7;  // room for the authors of a long response, in every thread

  struct Entry {
    TKey key{};
    std::uint64_t generation = 0;
    TDateTime value = 0;
  };

  static std::size_t Slot(const TKey& key) {
    const std::uint64_t mixed = (key[0] ^ key[1] ^ key[2] ^ key[3]) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed >> (64 - kSlotBits));
  }

  std::array<Entry, std::size_t{1} << kSlotBits> FEntries{};
};

thread_local TDateMemo tDates;

}  // namespace

TDateTime LocalDateFor(std::string_view text, std::string_view member) {
  TDateTimeParts p;
  if (!ParseCanonicalDate(text, p) || !CanonicalPartsValid(p)) {
    return UTCToLocalAsRead(ParseDateFor(text, member));
  }
  // The usual layout, with the instant in whole seconds straight from the fields: the same
  // value as the general way, without its detours through floating point.
  const std::int64_t days =
      detail::DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day));
  const TDateTime utc = EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, 0);
  const auto when = static_cast<time_t>(days * 86400 + p.Hour * 3600 + p.Minute * 60 + p.Second);
  long offset = 0;
  if (!tOffsets.Offset(when, offset)) return utc;
  return WithOffset(utc, offset);
}

TDateTime RememberedLocalDateFor(std::string_view text, std::string_view member) {
  if (text.size() != kDateLayout.size()) return LocalDateFor(text, member);
  const TDateMemo::TKey key = TDateMemo::KeyOf(text);
  const std::uint64_t generation = tOffsets.Generation();
  if (const TDateTime* known = tDates.Find(key, generation)) return *known;
  const TDateTime value = LocalDateFor(text, member);
  tDates.Keep(key, generation, value);
  return value;
}

TColor HexToColorFor(std::string_view text, std::string_view member) {
  TColor color = 0;
  if (ReadHexColor(text, color)) return color;
  if (Utf16Length(text) != 6) return clNone;
  ThrowConvert(member, Quote(text), "a colour");  // six characters, not all hexadecimal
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
  // The instant to the millisecond first: a whole second such as 01:00:00 comes out of the
  // day fraction a hair below itself, and its floor would be the second before (on a day the
  // clocks change at 01:00 UTC, an hour off).
  const long long milliseconds = std::llround(seconds * 1000.0);
  const auto when = static_cast<time_t>(milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0));
  long offset = 0;
  if (!tOffsets.Offset(when, offset)) return AValue;
  return WithOffset(AValue, offset);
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
