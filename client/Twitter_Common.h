// Types shared by the whole client library: timeline kinds, reported actions, OAuth endpoints,
// the user-token record, the application and proxy settings, the exception classes, and the
// date-time and text-length helpers every unit uses.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// Days since 1899-12-30; the fraction is the time of day. Records hold local time.
using TDateTime = double;

// A colour as 0x00BBGGRR: red in the low byte. clNone stands for no colour.
using TColor = std::uint32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;

enum TTwitterTimelines : std::uint8_t {
  ttNone,
  ttFriends,
  ttHome,
  ttMentions,
  ttPublic,
  ttRetweetedByMe,
  ttRetweetedToMe,
  ttRetweetsOfMe,
  ttUser,
  ttFollowing
};

enum TTwitterStatusAction : std::uint8_t {
  saLogin,
  saLogout,
  saUserInfo,
  saTimeline,
  saPostTweet,
  saUpdateProfile,
  asFollow,
  asUnfollow
};

enum TTwitterOAuthParams : std::uint8_t {
  oaRequestToken,
  oaAccessToken,
  oaAuthorize,
  oaAuthenticate
};

using TTwitterStringArray = std::vector<std::string>;

struct TTwitterUserToken {
  // OAuth 1: the access token. OAuth 2: the token's type ("Bearer"); the token itself is then
  // kept as TokenSecret, so that it is sealed like a secret.
  std::string Token;
  std::string TokenSecret;
  // The screen name.
  std::string Username;
  std::int64_t UserID = 0;
  // The base address of the account's server; empty: the deployment's own service.
  std::string Server = {};
};

class TTwitterApplicationDetails {
 public:
  TTwitterApplicationDetails() = default;

  const std::string& ApiKey() const { return FApiKey; }
  void SetApiKey(std::string value) { FApiKey = std::move(value); }
  const std::string& ApiSecret() const { return FApiSecret; }
  void SetApiSecret(std::string value) { FApiSecret = std::move(value); }
  const std::string& CallbackURL() const { return FCallbackURL; }
  void SetCallbackURL(std::string value) { FCallbackURL = std::move(value); }
  const std::string& ApplicationName() const { return FAppName; }
  void SetApplicationName(std::string value) { FAppName = std::move(value); }

 private:
  std::string FApiKey;
  std::string FApiSecret;
  std::string FCallbackURL;
  std::string FAppName = "TTwitter";
};

class TTwitterProxyDetails {
 public:
  TTwitterProxyDetails() = default;

  bool BasicAuthentication() const { return FBasicAuth; }
  void SetBasicAuthentication(bool value) { FBasicAuth = value; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(std::string value) { FPassword = std::move(value); }
  std::int32_t Port() const { return FPort; }
  void SetPort(std::int32_t value) { FPort = value; }
  const std::string& Server() const { return FServer; }
  void SetServer(std::string value) { FServer = std::move(value); }
  const std::string& Username() const { return FUsername; }
  void SetUsername(std::string value) { FUsername = std::move(value); }

 private:
  bool FBasicAuth = false;
  std::string FPassword;
  std::int32_t FPort = 0;
  std::string FServer;
  std::string FUsername;
};

// What a server's answer meant, decided once (Twitter_HTTPAnswer.h) for every caller above the
// transport.
enum class TTwitterOutcome : std::uint8_t {
  Success,         // 2xx
  NotModified,     // 304 to a conditional request: nothing new, an empty result
  AllowanceSpent,  // refused because the allowance of requests is spent until its renewal
  Unauthorized,    // 401: the application, the token or the signature was not accepted
  Refused,         // another 4xx: the server understood the request and refused it
  NotFound,        // 404 with the server's words: no such record
  NotOffered,      // 404 without words (an HTML page): the server has no such function
  ServerError,     // 5xx
  Unexpected,      // a redirect or another status no API answers with
  NoAnswer         // no status at all: connection, TLS, time-out, cancel
};

// The facts of one answer a caller needs: what it meant, its status, the server's own words and
// the address asked.
struct TTwitterAnswer {
  TTwitterOutcome Outcome = TTwitterOutcome::NoAnswer;
  int Status = -1;
  std::string StatusText;
  // The server's message, as plain text on one line; empty when it sent none (or a web page).
  std::string Words;
  // Without user information, query or fragment, which may hold secrets.
  std::string Address;
  // AllowanceSpent: when it is renewed, seconds since 1970-01-01 UTC by the computer's clock.
  std::int64_t RenewedAt = 0;
  // Not 0 when a signed request was refused because the computer's clock is off: the service's
  // clock minus the computer's, in seconds.
  std::int64_t ClockOffset = 0;
};

// The one family of the library's failures. One raised for a server's answer carries its facts.
class ETwitterException : public std::runtime_error {
 public:
  explicit ETwitterException(const std::string& AMessage) : std::runtime_error(AMessage) {}
  explicit ETwitterException(const char* AMessage) : std::runtime_error(AMessage) {}
  ETwitterException(const std::string& AMessage, TTwitterAnswer AAnswer)
      : std::runtime_error(AMessage),
        FAnswer(std::make_shared<const TTwitterAnswer>(std::move(AAnswer))) {}
  // nullptr when no answer of a server is behind the failure.
  const TTwitterAnswer* Answer() const { return FAnswer.get(); }

 private:
  // Shared: an exception is copied without a chance to fail.
  std::shared_ptr<const TTwitterAnswer> FAnswer;
};

class ETwitterInternalException : public ETwitterException {
 public:
  using ETwitterException::ETwitterException;
};

class ETwitterHTTPException : public ETwitterInternalException {
 public:
  using ETwitterInternalException::ETwitterInternalException;
};

class ETwitterXAuthNotAvailableException : public ETwitterHTTPException {
 public:
  using ETwitterHTTPException::ETwitterHTTPException;
};

// Date-time helpers. Dates are proleptic Gregorian; no time zone is applied here.
struct TDateTimeParts {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

namespace detail {
// Howard Hinnant's days-from-civil, counted from 1970-01-01.
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
// Days from 1970-01-01 back to 1899-12-30.
inline constexpr std::int64_t kEpochOffsetDays = 25569;
}  // namespace detail

// Inline: the response parser builds one for every date it reads.
inline TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                                int second = 0, int millisecond = 0) {
  const std::int64_t days =
      detail::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
      detail::kEpochOffsetDays;
  const double time =
      (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
  return static_cast<double>(days) + time;
}
TDateTimeParts DecodeDateTime(TDateTime value);
// Seconds since the Unix epoch <-> date-time, without any time-zone conversion.
TDateTime UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(TDateTime value);

// Length of UTF-8 text in UTF-16 code units (how the service counts its 140 characters).
// A malformed byte counts as one unit, as a replacement character would.
std::size_t Utf16Length(std::string_view utf8);

}  // namespace quillory
