// What a server's answer means: real refusals of a StatusNet-style server and the design's
// service, each read into one outcome with the server's words, and the words a person reads.
#include <gtest/gtest.h>

#include "Twitter_HTTPAnswer.h"
#include "Twitter_Transfer.h"
#include "parser_support.h"

namespace quillory {
namespace {

// A recorded answer of a StatusNet-style server.
std::string Fixture(const std::string& AName) {
  // Every recorded body here comes from the statusnet folder of the shared fixtures, so a case
  // names only the file, such as "error_users_show_unknown.json".
  return parser_support::Fixture("statusnet/" + AName);
}

// A fixed present time keeps the allowance checks repeatable: Limit puts its renewal 600 s after
// this, so an allowance built by Limit is always still in force at kNow.
constexpr std::int64_t kNow = 1'800'000'000;

// An allowance of 150 with ARemaining left, both of its time fields set to kNow + 600; Limit(3)
// and Limit(0) let the same 400 refusal be read two ways.
TTwitterRateLimit Limit(std::int64_t ARemaining) {
  return {150, ARemaining, kNow + 600, kNow + 600};
}

// Each row goes through ReadAnswer, then DescribeAnswer. The test checks the outcome, the status,
// the server's words and a fragment of the text a person reads. It also checks that the text never
// carries markup or a line break.
TEST(ServerAnswer, EachAnswerMeansOneOutcomeWithTheServersWords) {
  // One recorded answer. The first five fields are what the transfer delivers, the last three are
  // what the reading must make of it.
  struct Case {
    const char* Name;
    int Status;
    const char* StatusText;
    const char* ContentType;
    // A std::string, not a pointer, because fixture bodies are read from files when the table is
    // built.
    std::string Body;
    // An empty {} means the answer announced no allowance, so a 400 cannot count as a spent
    // allowance.
    TTwitterRateLimit Limit;
    TTwitterOutcome Outcome;
    // Only the message the server wrote, with spacing tidied; "" where none can be read, as for a
    // web page, an empty body or a redirect.
    const char* Words;
    const char* Described;  // a part of what a person reads
  };
  // The rows come in contrasting groups. The same duplicate 400 is Refused with no allowance or
  // with 3 left, but AllowanceSpent with 0 left. A JSON 404 is NotFound, while an HTML 404 is
  // NotOffered even when the Content-Type header is missing. The last row shows tidying: "  line
  // one\r\n\tline\x1b two  \n" gives "line one line two", with the ends trimmed, the CR, LF and
  // tab each turned into one space, and the escape byte dropped.
  const Case cases[] = {
      {"success", 200, "OK", "application/json", "[]", {}, TTwitterOutcome::Success, "", ""},
      {"not modified, empty",
       304,
       "Not Modified",
       "",
       "",
       {},
       TTwitterOutcome::NotModified,
       "",
       "Nothing new"},
      {"the same text twice within a minute",
       400,
       "Bad Request",
       "application/json",
       Fixture("error_friendships_create_duplicate.json"),
       {},
       TTwitterOutcome::Refused,
       "Too many duplicate messages too quickly; take a breather and post again in a few "
       "minutes.",
       "The server refused the request: Too many duplicate messages"},
      {"a 400 while the allowance lasts", 400, "Bad Request", "application/json",
       Fixture("error_friendships_create_duplicate.json"), Limit(3), TTwitterOutcome::Refused,
       "Too many duplicate messages too quickly; take a breather and post again in a few "
       "minutes.",
       "(400 Bad Request)"},
      {"the allowance spent", 400, "Bad Request", "application/json",
       R"({"error":"Rate limit exceeded.","request":"/1/statuses/following_timeline.json"})",
       Limit(0), TTwitterOutcome::AllowanceSpent, "Rate limit exceeded.",
       "allowance of requests is spent; it is renewed in"},
      {"favourited twice",
       403,
       "Forbidden",
       "application/json",
       Fixture("error_favorites_create_again.json"),
       {},
       TTwitterOutcome::Refused,
       "You have already favorited this!",
       "The server refused the request: You have already"},
      {"over the server's length, no words",
       413,
       "Request Entity Too Large",
       "",
       "",
       {},
       TTwitterOutcome::Refused,
       "",
       "The text is longer than the server accepts. (413"},
      {"no such user",
       404,
       "Not Found",
       "application/json",
       Fixture("error_users_show_unknown.json"),
       {},
       TTwitterOutcome::NotFound,
       "User not found.",
       "The server has no such record: User not found."},
      {"an unknown path: a web page",
       404,
       "Not Found",
       "text/html; charset=utf-8",
       Fixture("error_unknown_endpoint.html"),
       {},
       TTwitterOutcome::NotOffered,
       "",
       "The server does not offer this function: https://example.org/api/x.json"},
      {"an unknown path: no type, still a page",
       404,
       "Not Found",
       "",
       Fixture("error_unknown_endpoint.html"),
       {},
       TTwitterOutcome::NotOffered,
       "",
       "does not offer this function"},
      {"OAuth, plain text",
       401,
       "Unauthorized",
       "text/plain",
       Fixture("error_request_token_unknown_consumer.txt"),
       {},
       TTwitterOutcome::Unauthorized,
       "Invalid consumer",
       "The server did not accept the sign-in: Invalid consumer"},
      {"not signed in, JSON as text",
       401,
       "Unauthorized",
       "text/plain",
       Fixture("error_no_auth.txt"),
       {},
       TTwitterOutcome::Unauthorized,
       "Could not authenticate you.",
       "(401 Unauthorized)"},
      {"a bad signature",
       401,
       "Unauthorized",
       "application/json",
       Fixture("error_bad_signature.txt"),
       {},
       TTwitterOutcome::Unauthorized,
       "Invalid signature",
       "Invalid signature"},
      {"version 1.1 errors",
       403,
       "Forbidden",
       "application/json",
       R"({"errors":[{"code":187,"message":"Status is a duplicate."}]})",
       {},
       TTwitterOutcome::Refused,
       "Status is a duplicate.",
       "Status is a duplicate."},
      {"a server error",
       503,
       "Service Unavailable",
       "application/json",
       R"({"error":"Something is technically wrong."})",
       {},
       TTwitterOutcome::ServerError,
       "Something is technically wrong.",
       "The server failed to answer: Something is technically wrong. (503 Service Unavailable)"},
      {"a redirect",
       302,
       "Found",
       "text/html",
       "<a href=x>moved</a>",
       {},
       TTwitterOutcome::Unexpected,
       "",
       "(302 Found)"},
      {"words over lines and controls",
       400,
       "Bad Request",
       "text/plain",
       "  line one\r\n\tline\x1b two  \n",
       {},
       TTwitterOutcome::Refused,
       "line one line two",
       "line one line two"},
  };
  // Rows share no state: each gets its own answer from ReadAnswer.
  for (const Case& c : cases) {
    // A failure message then names the row, since the loop runs every row in one test.
    SCOPED_TRACE(c.Name);
    // The transfer record lists status, status text, content type, body and allowance in that
    // order. kNow is what decides that Limit(0), renewed 600 s later, is still spent.
    TTwitterAnswer answer =
        ReadAnswer({c.Status, c.StatusText, c.ContentType, c.Body, c.Limit}, kNow);
    // The address is set after reading because the transfer record carries none. The NotOffered
    // description quotes it, as the web-page row expects.
    answer.Address = "https://example.org/api/x.json";
    // OutcomeName turns the enum into readable text in the failure output.
    EXPECT_EQ(answer.Outcome, c.Outcome) << OutcomeName(answer.Outcome);
    EXPECT_EQ(answer.Status, c.Status);
    EXPECT_EQ(answer.Words, c.Words);
    const std::string described = DescribeAnswer(answer);
    // A substring check: a row with "" as Described, like the success row, passes on any
    // description.
    EXPECT_NE(described.find(c.Described), std::string::npos) << described;
    // Never markup, never more than one line.
    EXPECT_EQ(described.find('<'), std::string::npos) << described;
    // The rows with CR, LF and tabs in their bodies are what make this check matter.
    EXPECT_EQ(described.find('\n'), std::string::npos) << described;
  }
}

// AllowanceSpent(remaining, reset, now) is true only with nothing left and a reset still in the
// future. So (0, kNow+1, kNow) is spent, (0, kNow, kNow) is already renewed, and (1, kNow+1, kNow)
// still has a request left.
TEST(ServerAnswer, TheAllowanceIsSpentOnlyWhileNothingIsLeftBeforeItsRenewal) {
  EXPECT_TRUE(AllowanceSpent(0, kNow + 1, kNow));
  EXPECT_FALSE(AllowanceSpent(0, kNow, kNow));
  EXPECT_FALSE(AllowanceSpent(1, kNow + 1, kNow));
  // A default allowance holds no announced values and is never spent.
  EXPECT_FALSE(TTwitterRateLimit{}.Spent(kNow));  // the service said nothing
  // Zero left with the renewal at kNow + 600, still ahead of kNow, so it is spent.
  EXPECT_TRUE(Limit(0).Spent(kNow));
}

// A 5000-character text body must come back shortened. A JSON body that cannot be read, or that
// has no known error field, must give no words at all rather than the raw body.
TEST(ServerAnswer, ALongMessageIsCutAndAnOversizedBodyIsNoMessage) {
  // The input is far longer than the limit, so the cut is certain to happen.
  const std::string words = ServerWords("text/plain", std::string(5000, 'a'));
  EXPECT_LE(words.size(), 310u);
  // A cut text ends with the three bytes given here, which keeps the 310-byte bound above.
  EXPECT_EQ(words.substr(words.size() - 3), "\xE2\x80\xA6");
  EXPECT_EQ(ServerWords("application/json", "{not json"), "");
  // The JSON reads fine, but no field holds a message, so the words stay empty.
  EXPECT_EQ(ServerWords("application/json", R"({"other":"x"})"), "");
}

// The exceptions carry the answer that caused them. FailureMessage builds the readable text from
// that answer when there is one, and otherwise falls back to the exception's own message.
TEST(ServerAnswer, AFailureSaysWhatItsAnswerMeant) {
  TTwitterAnswer refused;
  refused.Outcome = TTwitterOutcome::Refused;
  refused.Status = 403;
  refused.StatusText = "Forbidden";
  refused.Words = "You have already favorited this!";
  // The status code and status text set the exception's own message, and the answer rides along as
  // data.
  const ETwitterHTTPProtocolException protocol(403, "Forbidden", refused);
  // The exception's own message stays the status text; the facts travel with it.
  EXPECT_STREQ(protocol.what(), "Forbidden");
  // The outcome comes from the attached answer, not from the status code.
  EXPECT_EQ(OutcomeOf(protocol), TTwitterOutcome::Refused);
  // The text is built from an outcome-specific opening, the server's words, and the status in
  // parentheses.
  EXPECT_EQ(FailureMessage(protocol),
            "The server refused the request: You have already favorited this! (403 Forbidden)");
  // Copied (as a handler's rethrow does), it keeps them.
  const ETwitterException copy = protocol;
  // Answer() is reachable through the base type, so a copy as ETwitterException still holds it.
  EXPECT_EQ(copy.Answer()->Words, refused.Words);

  // 3 * 3600 = 10800 s. A positive offset means the service is ahead, so the description says the
  // computer is 3 h 0 min behind.
  refused.ClockOffset = 3 * 3600;
  EXPECT_NE(DescribeAnswer(refused).find("3 h 0 min behind"), std::string::npos);

  // A connection failure has no status, only words in its answer.
  TTwitterAnswer none;
  none.Words = "Could not connect to server";
  const ETwitterHTTPConnectionException down("Could not connect to server", none);
  // With no status at all, the outcome is NoAnswer and the message opens with "No answer from the
  // server".
  EXPECT_EQ(OutcomeOf(down), TTwitterOutcome::NoAnswer);
  EXPECT_EQ(FailureMessage(down), "No answer from the server: Could not connect to server");
  // Cancelled by the program itself: its own words.
  const ETwitterHTTPConnectionException cancelled("The request was cancelled");
  // Without an answer the message passes through unchanged, with no opening added.
  EXPECT_EQ(FailureMessage(cancelled), "The request was cancelled");
  const ETwitterException plain("Twitter Messages must be between 1 and 140 Characters long!");
  // A plain ETwitterException with no answer also gives back exactly its what().
  EXPECT_EQ(FailureMessage(plain), plain.what());
}

}  // namespace
}  // namespace quillory
