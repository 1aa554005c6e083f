// Command line of ttwitter:
//   ttwitter [--config FILE] [--server URL] [--user NAME[@HOST]] [--json] COMMAND [ARGS...]
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillory::ttwitter {

// A command line that cannot be run; the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  bool help = false;
  bool version = false;
  std::string config;  // empty: the deployment file's usual places
  std::string user;    // NAME or NAME@HOST
  std::string server;  // --server: the server to sign in at (login) or of --user NAME
  bool json = false;
  bool verbose = false;                 // the library's log on standard error
  std::string command;                  // empty with --help alone
  std::vector<std::string> args;        // the command's positional arguments
  std::optional<std::int64_t> since;    // timeline --since
  std::optional<std::int32_t> count;    // timeline --count
  std::optional<std::int64_t> replyTo;  // post --reply-to
};

// Parses argv[1..]. Raises UsageError for unknown options or commands, missing or surplus
// arguments, options the command does not take, and malformed numbers. With --help or
// --version the command's own requirements are not checked.
Options parseOptions(const std::vector<std::string>& args);

// "ttwitter (Quillory) <version>".
std::string versionText();

// The general help, or the help of one command.
std::string helpText(const std::string& command);

// The commands, in the order the help lists them.
const std::vector<std::string>& commandNames();

}  // namespace quillory::ttwitter
