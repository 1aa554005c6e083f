/*
 * Checks the shared definitions: the starting state of the application and proxy detail records,
 * that user tokens copy by value, the exception hierarchy, fixed enum ordinals, the day-number
 * date encoding with its Unix conversion, and UTF-16 length counting over UTF-8 text. Each test
 * stands alone and shares no state.
 */
#include "Twitter_Common.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(ApplicationDetails, StartsWithOnlyTheApplicationName) {
  TTwitterApplicationDetails details;
  EXPECT_EQ(details.ApplicationName(), "TTwitter");
  EXPECT_TRUE(details.ApiKey().empty());
  EXPECT_TRUE(details.ApiSecret().empty());
  EXPECT_TRUE(details.CallbackURL().empty());
}

TEST(ProxyDetails, StartsEmpty) {
  TTwitterProxyDetails proxy;
  EXPECT_FALSE(proxy.BasicAuthentication());
  EXPECT_EQ(proxy.Port(), 0);
  EXPECT_TRUE(proxy.Server().empty());
}

TEST(UserToken, CopiesAreIndependent) {
  // Assigning to b's fields must leave a unchanged, so the token holds its strings and number by
  // value.
  TTwitterUserToken a{"tok", "sec", "alice", 42};
  TTwitterUserToken b = a;
  b.Token = "other";
  b.UserID = 7;
  EXPECT_EQ(a.Token, "tok");
  EXPECT_EQ(a.UserID, 42);
}

TEST(Exceptions, FormOneHierarchyUnderRuntimeError) {
  try {
    // The throw uses the most derived type but the catch names ETwitterHTTPException, so this
    // passes only if the XAuth exception derives from it; the message reaches what() unchanged.
    throw ETwitterXAuthNotAvailableException("no xauth");
  } catch (const ETwitterHTTPException& e) {
    EXPECT_STREQ(e.what(), "no xauth");
  }
  static_assert(std::is_base_of_v<std::runtime_error, ETwitterException>);
  static_assert(std::is_base_of_v<ETwitterException, ETwitterInternalException>);
}

TEST(Enumerations, KeepTheirOrdinals) {
  // Reordering or inserting enumerators ahead of these ones shifts their values and fails this
  // test.
  EXPECT_EQ(ttFollowing, 9);
  EXPECT_EQ(asUnfollow, 7);
  EXPECT_EQ(oaAuthenticate, 3);
}

struct DateCase {
  int y, m, d, h, n, s, ms;
  double expected;
};

TEST(DateTime, EncodesDaysSince18991230) {
  // Whole days count from 1899-12-30 as day 0, and the time of day is the fraction: noon adds 0.5,
  // so 2000-01-01 12:00 is 36526.5, and the day before the epoch is -1.
  const DateCase cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},   {1900, 1, 1, 0, 0, 0, 0, 2.0},
      {1970, 1, 1, 0, 0, 0, 0, 25569.0}, {2000, 1, 1, 12, 0, 0, 0, 36526.5},
      {1899, 12, 29, 0, 0, 0, 0, -1.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms), c.expected)
        << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(DateTime, DecodeRoundTripsToTheMillisecond) {
  // 23:59:59.999 is the last millisecond of a day, where a rounding error in the fraction would
  // most easily spill into the next day.
  const TDateTime t = EncodeDateTime(2010, 11, 3, 23, 59, 59, 999);
  const TDateTimeParts p = DecodeDateTime(t);
  EXPECT_EQ(p.Year, 2010);
  EXPECT_EQ(p.Month, 11);
  EXPECT_EQ(p.Day, 3);
  EXPECT_EQ(p.Hour, 23);
  EXPECT_EQ(p.Minute, 59);
  EXPECT_EQ(p.Second, 59);
  EXPECT_EQ(p.Millisecond, 999);
}

TEST(DateTime, UnixConversionRoundTrips) {
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1288828800)), 1288828800);
  // 2147483648 is 2^31, one past the largest 32-bit signed value, so the conversion has to produce
  // a 64-bit result.
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2038, 1, 19, 3, 14, 8)), 2147483648LL);
}

TEST(Utf16Length, CountsCodeUnits) {
  const struct {
    const char* text;
    std::size_t units;
  } cases[] = {
      {"", 0},
      {"hello", 5},
      {"caf\xC3\xA9", 4},       // é: one unit
      {"\xE2\x82\xAC", 1},      // €: one unit
      {"\xF0\x9F\x98\x80", 2},  // emoji: a surrogate pair
      {"\xFF"
       "a",
       2},              // a stray byte counts as one
      {"\xE2\x82", 2},  // a truncated sequence: each byte alone
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16Length(c.text), c.units) << c.text;
}

}  // namespace
}  // namespace quillory
