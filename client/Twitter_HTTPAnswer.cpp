/*
 * Turns a raw HTTP answer into an outcome and the words a person reads about it. ReadAnswer sorts
 * the status into a TTwitterOutcome, using the announced allowance at the caller's local time, and
 * for statuses of 400 and above pulls the server's own message out of the body through
 * ServerWords. DescribeAnswer renders that outcome in the user's language. OutcomeOf and
 * FailureMessage reach the same answer through an ETwitterException. OneLine bounds every piece of
 * server text to one line of roughly kMaxWords bytes.
 */
#include "Twitter_HTTPAnswer.h"

#include <simdjson.h>

#include <ctime>

#include "Twitter_Messages.h"
#include "messages.h"

namespace quillory {
namespace {

// Enough for any server's sentence; a longer body is not a message.
constexpr std::size_t kMaxWords = 300;

bool Contains(std::string_view AText, std::string_view APart) {
  return AText.find(APart) != std::string_view::npos;
}

std::string_view Trimmed(std::string_view AText) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!AText.empty() && space(AText.front())) AText.remove_prefix(1);
  while (!AText.empty() && space(AText.back())) AText.remove_suffix(1);
  return AText;
}

// AText on one line: control characters become spaces, runs of spaces one, cut at a character
// boundary after kMaxWords bytes.
std::string OneLine(std::string_view AText) {
  std::string line;
  for (const char c : Trimmed(AText)) {
    const auto byte = static_cast<unsigned char>(c);
    // Tabs, newlines, other control bytes and DEL all count as blanks, so a multi-line body
    // collapses onto one line; bytes of 0x80 and above pass through, which keeps UTF-8 text
    // intact.
    const bool blank = byte < 0x20 || byte == 0x7f || c == ' ';
    if (blank) {
      // A blank is only added after a non-blank, so runs collapse to one space and no space can
      // lead the line.
      if (!line.empty() && line.back() != ' ') line += ' ';
      continue;
    }
    // The cut only happens at a byte that starts a character, never at a UTF-8 continuation byte
    // (10xxxxxx), so no character is split. The line may therefore run a few bytes past kMaxWords:
    // with 299 bytes held, a 3-byte character is still appended whole (302 bytes), and the next
    // character's first byte cuts. The cut also needs more non-blank text, so a text of exactly
    // 300 bytes comes back whole, without the ellipsis.
    if (line.size() >= kMaxWords && (byte & 0xC0) != 0x80) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      return line + "\xE2\x80\xA6";  // an ellipsis
    }
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Tries, in order: a string "error"; the first element of an "errors" array that has a string
// "message" or is itself a string, skipping elements of other shapes; and "errors" as a plain
// string. A body that does not parse, or a root that is not an object, gives empty words.
std::string JsonWords(std::string_view ABody) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(ABody.data(), ABody.size()).get(root) != simdjson::SUCCESS) return {};
  std::string_view text;
  if (root["error"].get(text) == simdjson::SUCCESS) return OneLine(text);
  simdjson::dom::array errors;
  if (root["errors"].get(errors) == simdjson::SUCCESS) {
    for (const simdjson::dom::element error : errors) {
      if (error["message"].get(text) == simdjson::SUCCESS) return OneLine(text);
      if (error.get(text) == simdjson::SUCCESS) return OneLine(text);
    }
  }
  if (root["errors"].get(text) == simdjson::SUCCESS) return OneLine(text);
  return {};
}

// "403 Forbidden"
std::string StatusLine(const TTwitterAnswer& AAnswer) {
  const std::string text = OneLine(AAnswer.StatusText);
  return text.empty() ? std::to_string(AAnswer.Status)
                      : std::to_string(AAnswer.Status) + " " + text;
}

std::string WithWords(const char* AWithWords, const char* AWithout, const TTwitterAnswer& AAnswer) {
  return AAnswer.Words.empty() ? std::string(AWithout) : Subst(AWithWords, {AAnswer.Words});
}

}  // namespace

// The HTML check comes first, so an HTML page is dropped even when it was labelled JSON. A body
// starting with '{' or '[' is read as JSON under any content type. A JSON-labelled body that does
// not parse gives no words rather than its raw text.
std::string ServerWords(std::string_view AContentType, std::string_view ABody) {
  const std::string_view body = Trimmed(ABody);
  if (body.empty()) return {};
  // A web page (an unknown path's error page, a login form) is never shown.
  if (Contains(AContentType, "html") || body.front() == '<') return {};
  if (body.front() == '{' || body.front() == '[' || Contains(AContentType, "json")) {
    return JsonWords(body);
  }
  return OneLine(body);
}

TTwitterAnswer ReadAnswer(const TTwitterRawAnswer& ARaw, std::int64_t ALocalNow) {
  TTwitterAnswer answer;
  answer.Status = ARaw.Status;
  answer.StatusText = std::string(ARaw.StatusText);
  const int status = ARaw.Status;
  // Only error answers are scanned for words; a success body is never read here.
  if (status >= 400) answer.Words = ServerWords(ARaw.ContentType, ARaw.Body);
  using enum TTwitterOutcome;
  if (status < 100) {
    answer.Outcome = NoAnswer;
  } else if (status >= 200 && status < 300) {
    answer.Outcome = Success;
  } else if (status == 304) {
    answer.Outcome = NotModified;
  } else if ((status == 400 || status == 420 || status == 429) && ARaw.Limit.Spent(ALocalNow)) {
    // Version 1 refuses a spent allowance with 400; the others' codes for it say no more.
    answer.Outcome = AllowanceSpent;
    answer.RenewedAt = ARaw.Limit.LocalReset;
  } else if (status == 401) {
    answer.Outcome = Unauthorized;
  } else if (status == 404) {
    // An unknown path usually answers with an HTML page, which ServerWords drops, so a 404 without
    // words reads as a missing function rather than a missing record.
    answer.Outcome = answer.Words.empty() ? NotOffered : NotFound;
  } else if (status >= 400 && status < 500) {
    answer.Outcome = Refused;
  } else if (status >= 500 && status < 600) {
    answer.Outcome = ServerError;
  } else {
    // 1xx answers and 3xx answers other than 304 land here.
    answer.Outcome = Unexpected;
  }
  return answer;
}

// Address and ClockOffset are not set by ReadAnswer; they count here only when the caller filled
// them in. Success, NoAnswer and NotModified return before the status is appended; every other
// outcome ends with " (status line)".
std::string DescribeAnswer(const TTwitterAnswer& AAnswer) {
  std::string text;
  switch (AAnswer.Outcome) {
    case TTwitterOutcome::Success:
      return {};
    case TTwitterOutcome::NoAnswer:
      // The words are the transport's own: why no answer came.
      return AAnswer.Words.empty() ? std::string()
                                   : Subst(Tr("No answer from the server: %1"), {AAnswer.Words});
    case TTwitterOutcome::NotModified:
      return Tr("Nothing new since the last request.");
    case TTwitterOutcome::AllowanceSpent:
      text = Subst(Tr("The server's allowance of requests is spent; it is renewed in %1."),
                   {messages::ClockDistance(AAnswer.RenewedAt - std::time(nullptr))});
      break;
    case TTwitterOutcome::Unauthorized:
      text = WithWords(Tr("The server did not accept the sign-in: %1"),
                       Tr("The server did not accept the sign-in."), AAnswer);
      break;
    case TTwitterOutcome::Refused:
      if (AAnswer.Words.empty() && AAnswer.Status == 413) {
        text = Tr("The text is longer than the server accepts.");
      } else {
        text = WithWords(Tr("The server refused the request: %1"),
                         Tr("The server refused the request."), AAnswer);
      }
      break;
    case TTwitterOutcome::NotFound:
      text = Subst(Tr("The server has no such record: %1"), {AAnswer.Words});
      break;
    case TTwitterOutcome::NotOffered:
      text = Subst(Tr("The server does not offer this function: %1"), {AAnswer.Address});
      break;
    case TTwitterOutcome::ServerError:
      text = WithWords(Tr("The server failed to answer: %1"), Tr("The server failed to answer."),
                       AAnswer);
      break;
    case TTwitterOutcome::Unexpected:
      text = Tr("The server answered with a status no request of this program expects.");
      break;
  }
  text += " (" + StatusLine(AAnswer) + ")";
  // A known clock offset wraps the whole text, status line included.
  if (AAnswer.ClockOffset != 0) text = messages::ClockOff(text, AAnswer.ClockOffset);
  return text;
}

TTwitterOutcome OutcomeOf(const std::exception& AError) {
  const auto* error = dynamic_cast<const ETwitterException*>(&AError);
  // A failure that is not an ETwitterException, or one carrying no answer, counts as NoAnswer.
  return error && error->Answer() ? error->Answer()->Outcome : TTwitterOutcome::NoAnswer;
}

std::string FailureMessage(const std::exception& AError) {
  if (const auto* error = dynamic_cast<const ETwitterException*>(&AError);
      error && error->Answer()) {
    std::string text = DescribeAnswer(*error->Answer());
    // An empty description (a Success, or a NoAnswer without words) falls back to the exception's
    // own message.
    if (!text.empty()) return text;
  }
  return AError.what();
}

const char* OutcomeName(TTwitterOutcome AOutcome) {
  switch (AOutcome) {
    case TTwitterOutcome::Success:
      return "success";
    case TTwitterOutcome::NotModified:
      return "not modified";
    case TTwitterOutcome::AllowanceSpent:
      return "allowance spent";
    case TTwitterOutcome::Unauthorized:
      return "unauthorized";
    case TTwitterOutcome::Refused:
      return "refused";
    case TTwitterOutcome::NotFound:
      return "not found";
    case TTwitterOutcome::NotOffered:
      return "not offered";
    case TTwitterOutcome::ServerError:
      return "server error";
    case TTwitterOutcome::Unexpected:
      return "unexpected";
    case TTwitterOutcome::NoAnswer:
      return "no answer";
  }
  // Reached only for a value outside the named outcomes.
  return "?";
}

}  // namespace quillory
