// What a server's answer means, decided in one place: success, nothing new, the allowance spent,
// unauthorized, refused, not found, a function the server does not offer, a server error. The
// component, the tray's client thread, the pace of polling and the command line ask this outcome,
// never the raw status; a person reads DescribeAnswer's words about it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "Twitter_Common.h"

namespace quillory {

// The one rule for "the allowance is spent": nothing left, and its renewal (ALocalReset, by the
// computer's clock) still ahead at ALocalNow.
constexpr bool AllowanceSpent(std::int64_t ARemaining, std::int64_t ALocalReset,
                              std::int64_t ALocalNow) {
  return ARemaining == 0 && ALocalNow < ALocalReset;
}

// The allowance the service announced with its last answer (X-RateLimit-Limit, -Remaining and
// -Reset). -1: the service did not say.
struct TTwitterRateLimit {
  std::int64_t Limit = -1;
  std::int64_t Remaining = -1;
  // When the allowance is renewed, seconds since 1970-01-01 UTC: by the service's clock, and by
  // the computer's (the clock offset taken off).
  std::int64_t Reset = 0;
  std::int64_t LocalReset = 0;

  bool Known() const { return Limit >= 0 && Remaining >= 0 && Reset > 0; }
  // Nothing left before LocalReset; ALocalNow by the computer's clock.
  bool Spent(std::int64_t ALocalNow) const {
    return Known() && AllowanceSpent(Remaining, LocalReset, ALocalNow);
  }
};

// One answer as it arrived: status line, content type and body, and the allowance it announced.
struct TTwitterRawAnswer {
  int Status = -1;
  std::string_view StatusText;
  std::string_view ContentType;
  std::string_view Body;
  TTwitterRateLimit Limit;
};

// What ARaw means at ALocalNow (the computer's clock); the address is left to the caller.
TTwitterAnswer ReadAnswer(const TTwitterRawAnswer& ARaw, std::int64_t ALocalNow);

// The server's message in a body: the "error" (or the first of "errors") of a JSON body, a plain
// text body itself; nothing of a web page. Plain text on one line, at most a few hundred bytes.
std::string ServerWords(std::string_view AContentType, std::string_view ABody);

// What a person reads about AAnswer, in the user's language; empty for a success.
std::string DescribeAnswer(const TTwitterAnswer& AAnswer);

// The outcome behind AError: its answer's, NoAnswer for any other failure.
TTwitterOutcome OutcomeOf(const std::exception& AError);
// What a person reads about AError: DescribeAnswer for a server's answer (or for the transport's
// reason why none came), otherwise its message.
std::string FailureMessage(const std::exception& AError);

// The outcome's name for the log ("refused", "allowance spent").
const char* OutcomeName(TTwitterOutcome AOutcome);

}  // namespace quillory
