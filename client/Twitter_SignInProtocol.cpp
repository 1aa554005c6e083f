/*
 * Encodes and parses the line protocol between the tray program and the sign-in helper, and moves
 * its lines over file descriptors with bounded waits. FormatRequest and TRequestReader are the two
 * ends of the tray's request, and FormatAnswer and ParseAnswer are the two ends of the helper's
 * answer. Both use EncodeValue and DecodeValue, so every value is a single space-free token.
 * TLineReader buffers whatever read() returns and hands out one complete line at a time. WriteAll
 * loops until every byte is written, and both work against one deadline for the whole call.
 */
#include "Twitter_SignInProtocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <stdexcept>

#include "Twitter_OAuth.h"

namespace quillory::signin {
namespace {

using Clock = std::chrono::steady_clock;

bool Unreserved(char AChar) {
  // Cast to unsigned char because isalnum is undefined for negative values other than EOF.
  const auto c = static_cast<unsigned char>(AChar);
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// "name value" split at the first space; a line without one has an empty value.
std::pair<std::string_view, std::string_view> Split(std::string_view ALine) {
  const std::size_t space = ALine.find(' ');
  // A bare "open" gives name "open" and an empty value.
  if (space == std::string_view::npos) return {ALine, {}};
  return {ALine.substr(0, space), ALine.substr(space + 1)};
}

std::string Decoded(std::string_view AName, std::string_view AValue) {
  std::optional<std::string> value = DecodeValue(AValue);
  // A malformed value ends the request with an error naming the field, rather than using partly
  // decoded text.
  if (!value) throw std::runtime_error("badly encoded value of \"" + std::string(AName) + "\"");
  return std::move(*value);
}

int Milliseconds(Clock::time_point ADeadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - Clock::now());
  // A deadline already past gives 0, so poll returns at once and the caller reports a timeout
  // instead of waiting again.
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

}  // namespace

std::string EncodeValue(std::string_view AText) { return TOAuthUtil::urlEncodeRFC3986(AText); }

std::optional<std::string> DecodeValue(std::string_view AText) {
  // Checked before decoding so that only text EncodeValue could write is accepted: "a%41" passes,
  // while "a b", "+" or a truncated "%4" give nullopt.
  for (std::size_t i = 0; i < AText.size(); ++i) {
    if (Unreserved(AText[i])) continue;
    if (AText[i] != '%' || i + 2 >= AText.size() ||
        !std::isxdigit(static_cast<unsigned char>(AText[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(AText[i + 2]))) {
      return std::nullopt;
    }
    i += 2;
  }
  return TOAuthUtil::urlDecodeRFC3986(AText);
}

std::string FormatRequest(const TSignInRequest& ARequest) {
  const TTwitterLoginPage& page = ARequest.Page;
  // Greeting first, then one line per field in a fixed order, then "open"; booleans travel as "1"
  // or "0" and the port as decimal text.
  std::string text = std::string(kGreeting) + '\n';
  const auto add = [&text](std::string_view AName, std::string_view AValue) {
    text.append(AName).append(" ").append(EncodeValue(AValue)).append("\n");
  };
  add("url", page.URL);
  add("valid-url", ARequest.ValidURL);
  add("callback", page.CallbackURL);
  add("username", page.Username);
  add("password", page.Password);
  add("ca-file", page.CAFile);
  add("proxy-host", page.Proxy.Server());
  add("proxy-port", std::to_string(page.Proxy.Port()));
  add("proxy-user", page.Proxy.Username());
  add("proxy-password", page.Proxy.Password());
  add("proxy-basic", page.Proxy.BasicAuthentication() ? "1" : "0");
  add("form-rules", page.FormRules ? "1" : "0");
  return text + "open\n";
}

bool TRequestReader::Line(std::string_view ALine) {
  if (!FGreeted) {
    // The first line must be the exact greeting; anything else, including another protocol number,
    // ends the exchange.
    if (ALine != kGreeting) throw std::runtime_error("unknown protocol version");
    FGreeted = true;
    return false;
  }
  // Checked before splitting, so only the exact line "open" ends the request.
  if (ALine == "open") return true;
  const auto [name, encoded] = Split(ALine);
  // Decoded before the name is looked at, so even an ignored unknown field must be well encoded or
  // the request fails.
  std::string value = Decoded(name, encoded);
  TTwitterLoginPage& page = FRequest.Page;
  if (name == "url") {
    page.URL = std::move(value);
  } else if (name == "valid-url") {
    FRequest.ValidURL = std::move(value);
  } else if (name == "callback") {
    page.CallbackURL = std::move(value);
  } else if (name == "username") {
    page.Username = std::move(value);
  } else if (name == "password") {
    page.Password = std::move(value);
  } else if (name == "ca-file") {
    page.CAFile = std::move(value);
  } else if (name == "proxy-host") {
    page.Proxy.SetServer(std::move(value));
  } else if (name == "proxy-port") {
    std::int32_t port = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The whole value must be a decimal number from 0 to 65535: "8080" passes, while "80x", "" or
    // "70000" throw.
    if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
      throw std::runtime_error("bad proxy port");
    }
    page.Proxy.SetPort(port);
  } else if (name == "proxy-user") {
    page.Proxy.SetUsername(std::move(value));
  } else if (name == "proxy-password") {
    page.Proxy.SetPassword(std::move(value));
  } else if (name == "proxy-basic") {
    // Anything but "1", "true" included, reads as false.
    page.Proxy.SetBasicAuthentication(value == "1");
  } else if (name == "form-rules") {
    page.FormRules = value == "1";
  }
  // Other names come from a newer tray program and are left alone.
  return false;
}

std::string FormatAnswer(const TSignInAnswer& AAnswer) {
  switch (AAnswer.Kind) {
    case TAnswerKind::Authorized:
      return "authorized " + EncodeValue(AAnswer.Value) + '\n';
    case TAnswerKind::Code:
      return "code " + EncodeValue(AAnswer.Value) + '\n';
    case TAnswerKind::Cancelled:
      return "cancelled\n";
    case TAnswerKind::Failed:
      return "failed " + EncodeValue(AAnswer.Value) + '\n';
  }
  // Reached only for a Kind value outside the four enumerators.
  return "cancelled\n";
}

std::optional<TSignInAnswer> ParseAnswer(std::string_view ALine) {
  const auto [name, encoded] = Split(ALine);
  TSignInAnswer answer;
  // "cancelled" must stand alone; "cancelled x" falls through to nullopt.
  if (name == "cancelled" && ALine == name) return answer;
  if (name == "authorized") {
    answer.Kind = TAnswerKind::Authorized;
  } else if (name == "code") {
    answer.Kind = TAnswerKind::Code;
  } else if (name == "failed") {
    answer.Kind = TAnswerKind::Failed;
  } else {
    return std::nullopt;
  }
  // "authorized" with no value gives an empty address, the case where the browser left without a
  // callback.
  std::optional<std::string> value = DecodeValue(encoded);
  if (!value) return std::nullopt;
  answer.Value = std::move(*value);
  return answer;
}

bool TLineReader::TakeLine(std::string& ALine) {
  const std::size_t end = FBuffer.find('\n');
  if (end == std::string::npos) return false;
  ALine.assign(FBuffer, 0, end);
  // The rest of the buffer, possibly further lines from the same chunk, stays for the next call.
  FBuffer.erase(0, end + 1);
  return true;
}

TLineReader::TStatus TLineReader::ReadLine(std::string& ALine, std::chrono::milliseconds AWait) {
  // One deadline covers the whole line, however many reads it takes.
  const Clock::time_point deadline = Clock::now() + AWait;
  while (!TakeLine(ALine)) {
    // Checked only while no whole line is buffered; one read can take the buffer up to 4095 bytes
    // past kMaxLine before this returns.
    if (FBuffer.size() > kMaxLine) return TStatus::TooLong;
    pollfd fd{FFd, POLLIN, 0};
    const int ready = ::poll(&fd, 1, Milliseconds(deadline));
    // An interrupted poll is retried with the time that is left.
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return TStatus::TimedOut;
    if (ready < 0) return TStatus::Closed;
    char chunk[4096];
    const ssize_t got = ::read(FFd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A read of 0 bytes is end of file: the other side closed.
    if (got <= 0) return TStatus::Closed;
    FBuffer.append(chunk, static_cast<std::size_t>(got));
  }
  return TStatus::Line;
}

bool WriteAll(int AFd, std::string_view AText, std::chrono::milliseconds AWait) {
  const Clock::time_point deadline = Clock::now() + AWait;
  while (!AText.empty()) {
    pollfd fd{AFd, POLLOUT, 0};
    const int ready = ::poll(&fd, 1, Milliseconds(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A socket answers a vanished reader with an error rather than SIGPIPE; a pipe (the
    // helper's standard output when run by hand) falls back to write().
    ssize_t sent = ::send(AFd, AText.data(), AText.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == ENOTSOCK) sent = ::write(AFd, AText.data(), AText.size());
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Sending 0 bytes is also taken as the other side being gone.
    if (sent <= 0) return false;
    // After a partial write the loop continues with the remainder until the deadline.
    AText.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace quillory::signin
