// What the tray program and its sign-in helper ("quillory-signin") say to each other over the
// helper's standard input and output. One line per message, a name, a space and a value; values
// are percent-encoded, so no byte of them can end a line or start another message.
//
//   helper:  quillory-signin 1            (first, as soon as it runs)
//   tray:    quillory-signin 1
//            url <v> / valid-url <v> / callback <v> / username <v> / password <v> / ca-file <v>
//            proxy-host <v> / proxy-port <n> / proxy-user <v> / proxy-password <v> / proxy-basic
//            0|1 / form-rules 0|1
//            open
//   helper:  authorized <callback address the browser was sent to; empty: it left the page
//            without one> | code <the code the server showed on a page, read or typed> |
//            cancelled | failed <message>
//
// The password travels only here, never in the command line or the environment.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "Twitter_LoginPresenter.h"

namespace quillory::signin {

inline constexpr std::string_view kGreeting = "quillory-signin 1";
// Longest line either side accepts; a longer one is nonsense.
inline constexpr std::size_t kMaxLine = 64 * 1024;

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX.
std::string EncodeValue(std::string_view AText);
// The reverse; nullopt for anything EncodeValue cannot have written.
std::optional<std::string> DecodeValue(std::string_view AText);

struct TSignInRequest {
  TTwitterLoginPage Page;
  // The page the window was opened on: leaving any other page closes it.
  std::string ValidURL;
};

// The tray's whole message, greeting to "open", each line ending in '\n'.
std::string FormatRequest(const TSignInRequest& ARequest);

// Reads the tray's message line by line.
class TRequestReader {
 public:
  // Takes one line without its '\n'; true once "open" arrived. Throws std::runtime_error on
  // anything else than the message above.
  bool Line(std::string_view ALine);
  const TSignInRequest& Request() const { return FRequest; }

 private:
  bool FGreeted = false;
  TSignInRequest FRequest;
};

enum class TAnswerKind { Authorized, Code, Cancelled, Failed };

struct TSignInAnswer {
  TAnswerKind Kind = TAnswerKind::Cancelled;
  // Authorized: the callback address; Code: the code; Failed: the message.
  std::string Value;
};

std::string FormatAnswer(const TSignInAnswer& AAnswer);
std::optional<TSignInAnswer> ParseAnswer(std::string_view ALine);

// Lines from a file descriptor, each wait bounded.
class TLineReader {
 public:
  explicit TLineReader(int AFd) : FFd(AFd) {}

  enum class TStatus { Line, Closed, TimedOut, TooLong };
  // Waits at most AWait for a whole line (stored in ALine, without '\n').
  TStatus ReadLine(std::string& ALine, std::chrono::milliseconds AWait);

 private:
  bool TakeLine(std::string& ALine);
  int FFd;
  std::string FBuffer;
};

// Writes all of AText to AFd, waiting at most AWait; false when the other side is gone or slow.
bool WriteAll(int AFd, std::string_view AText, std::chrono::milliseconds AWait);

}  // namespace quillory::signin
