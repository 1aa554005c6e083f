/*
 * Turns the command line into an Options value. Each flag is matched in turn and takes its value
 * from the next argument, and numbers are checked against a fixed range. Rules that span several
 * flags are checked once every argument has been read. Every failure, including a request for
 * help, leaves as std::invalid_argument, and usage() builds the matching help text with the layout
 * names taken from layout.h.
 */
#include "options.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "layout.h"

namespace sandbox {

namespace {

// Accepts only a whole decimal integer that fills the text and lies in [lo, hi]. For a port, "80x"
// stops from_chars early and "70000" exceeds 65535, and both throw with the option's name in the
// message.
int toInt(std::string_view option, std::string_view text, int lo, int hi) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) {
    throw std::invalid_argument(std::string(option) +
                                ": not a number in range: " + std::string(text));
  }
  return v;
}

// strtod also takes forms such as "1e2" or leading spaces. The end pointer must reach the
// terminator and the value must lie in 0..6000, so "4.5" passes while "" or "-1" throw.
double toDouble(std::string_view option, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || v < 0 || v > 6000) {
    throw std::invalid_argument(std::string(option) + ": not a rate: " + text);
  }
  return v;
}

}  // namespace

std::string usage() {
  return "usage: quillory-sandbox --state DIR [--port N] [--layout " + layoutNames() +
         "]\n"
         "  [--consumer-key K] [--consumer-secret S] [--user NAME] [--password P]\n"
         "  [--user2 NAME] [--password2 P] [--admin-token T]\n"
         "  [--cert FILE --key FILE [--ca FILE]] [--legacy-oauth]\n"
         "  [--timestamp-window SECONDS] [--hourly-limit N] [--rate-window SECONDS]\n"
         "  [--tweets-per-minute R] [--history N] [--fault SPEC]... [--text-limit N]\n"
         "Secrets not given are made up at random and printed in the start line.\n"
         "SPEC is a query text, e.g. kind=status&status=503&count=2&path=/1/statuses/\n"
         "The layout is the kind of server played: the design's (/1/, /oauth/), a\n"
         "StatusNet-style one (/api/, /api/oauth/) or Friendica (/api/, OAuth 2).\n";
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Consumes the following argument as this flag's value and advances i so the loop skips it; a
    // flag in last position throws instead of reading past argv.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--state") {
      o.stateDir = next();
    } else if (arg == "--port") {
      o.port = toInt(arg, next(), 0, 65535);
    } else if (arg == "--consumer-key") {
      o.consumerKey = next();
    } else if (arg == "--consumer-secret") {
      o.consumerSecret = next();
    } else if (arg == "--user") {
      o.user = next();
    } else if (arg == "--password") {
      o.password = next();
    } else if (arg == "--user2") {
      o.user2 = next();
    } else if (arg == "--password2") {
      o.password2 = next();
    } else if (arg == "--admin-token") {
      o.adminToken = next();
    } else if (arg == "--cert") {
      o.certFile = next();
    } else if (arg == "--key") {
      o.keyFile = next();
    } else if (arg == "--ca") {
      o.caFile = next();
    } else if (arg == "--legacy-oauth") {
      o.legacyOAuth = true;
    } else if (arg == "--timestamp-window") {
      o.timestampWindow = toInt(arg, next(), 1, 86400 * 365);
    } else if (arg == "--hourly-limit") {
      o.hourlyLimit = toInt(arg, next(), 0, 1000000);
    } else if (arg == "--rate-window") {
      o.rateWindow = toInt(arg, next(), 1, 86400);
    } else if (arg == "--tweets-per-minute") {
      o.tweetsPerMinute = toDouble(arg, next());
    } else if (arg == "--history") {
      o.historyTweets = toInt(arg, next(), 0, 100000);
    } else if (arg == "--fault") {
      o.faults.push_back(next());
    } else if (arg == "--layout") {
      o.layout = next();
      // The name is checked against the known layouts at once, so an unknown name fails while
      // parsing.
      if (layoutNamed(o.layout) == nullptr) {
        throw std::invalid_argument("--layout: one of " + layoutNames() + ", not " + o.layout);
      }
    } else if (arg == "--text-limit") {
      o.textLimit = toInt(arg, next(), 1, 1000000);
    } else if (arg == "--help" || arg == "-h") {
      // Help is reported through the same exception type, with an empty message.
      throw std::invalid_argument("");
    } else {
      throw std::invalid_argument("unknown option: " + std::string(arg));
    }
  }
  // Rules that span several flags are checked only after every argument is read, so the order of
  // flags does not matter.
  if (o.stateDir.empty()) throw std::invalid_argument("--state DIR is required");
  // Either both certificate files are given or neither; --ca on its own is not checked here.
  if (o.certFile.empty() != o.keyFile.empty()) {
    throw std::invalid_argument("--cert and --key go together");
  }
  // The defaults demo and demo2 pass; giving both the same name, or either an empty one, is
  // refused.
  if (o.user.empty() || o.user2.empty() || o.user == o.user2) {
    throw std::invalid_argument("--user and --user2 must be two different names");
  }
  return o;
}

}  // namespace sandbox
