/*
 * Turns ttwitter's argument list into an Options record, and builds help and version text from one
 * table of command specs. parseOptions first walks every argument, filling flags and valued
 * options and noting in a bit set which of --since, --count and --reply-to were given. It then
 * looks the command up in the table and checks argument counts, accepted options and per-command
 * rules. helpText and commandNames read the same table, so a new row there reaches parsing, help
 * and the name list together.
 */
#include "ttwitter_options.h"

#include <algorithm>
#include <charconv>

#include "messages.h"
#include "quillory_version.h"

namespace quillory::ttwitter {

namespace {

// Bits that parseOptions ORs into `given` and masks against CommandSpec::options to find options a
// command does not accept.
enum OptionBit : unsigned { kSince = 1, kCount = 2, kReplyTo = 4 };

// One command: minArgs..maxArgs bounds its positional arguments, options is its accepted OptionBit
// set, and synopsis appears both in help and in argument-count errors.
struct CommandSpec {
  const char* name;
  std::size_t minArgs;
  std::size_t maxArgs;
  unsigned options;
  const char* synopsis;
  const char* description;
};

// A function-local static, so the table is built once, on the first call from any of findCommand,
// commandNames or helpText.
const std::vector<CommandSpec>& commandSpecs() {
  // Built at first use, after the program has taken the user's locale.
  static const std::vector<CommandSpec> specs = {
      {"login", 0, 0, 0, "login",
       Tr("Signs in --user with its stored token, or signs in a new account at --server (the\n"
          "deployment's own service without it): prints \"Authorize at: URL\" on standard error\n"
          "and reads one line from standard input, the address the browser was sent back to or\n"
          "the bare verifier, PIN or code the server showed. Stores the token and prints the\n"
          "account, NAME or NAME@HOST.")},
      {"timeline", 1, 2, kSince | kCount, "timeline KIND [NAME] [--since ID] [--count N]",
       Tr("Prints a timeline, oldest first. KIND is one of: home, mentions, public, user,\n"
          "following, friends, retweeted_by_me, retweeted_to_me, retweets_of_me. \"user\" reads\n"
          "NAME's tweets (the account's own without NAME). --since ID asks only for newer tweets,\n"
          "--count N for at most N.")},
      {"post", 1, 1, kReplyTo, "post TEXT [--reply-to ID]",
       Tr("Posts TEXT (1 to 140 characters), as a reply to tweet ID with --reply-to.")},
      {"favorite", 1, 1, 0, "favorite ID", Tr("Marks tweet ID as a favorite.")},
      {"retweet", 1, 1, 0, "retweet ID", Tr("Retweets tweet ID.")},
      {"follow", 1, 1, 0, "follow NAME", Tr("Follows the account NAME.")},
      {"unfollow", 1, 1, 0, "unfollow NAME", Tr("Stops following the account NAME.")},
      {"user", 1, 1, 0, "user NAME", Tr("Prints the profile of the account NAME.")},
      {"ratelimit", 0, 0, 0, "ratelimit", Tr("Prints the account's request allowance.")},
      {"friends", 0, 1, 0, "friends [NAME]",
       Tr("Prints the ids of the accounts NAME follows (the account's own without NAME).")},
      {"accounts", 0, 0, 0, "accounts",
       Tr("Lists the accounts with a stored token: NAME for the deployment's own service,\n"
          "NAME@HOST for an account on another server (with --json, also the server's address).")},
      {"forget", 1, 1, 0, "forget NAME[@HOST]",
       Tr("Removes the stored token of the account NAME (NAME@HOST on another server).")},
  };
  return specs;
}

// Exact, case-sensitive linear search; null for an unknown name, which parseOptions turns into an
// error and helpText into the general help.
const CommandSpec* findCommand(const std::string& name) {
  for (const CommandSpec& spec : commandSpecs()) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

// from_chars must consume the whole text: "12x" stops at 'x' so ptr != end, "+5" and " 5" fail
// outright, "0" and "-3" parse but fail the value check, and a number beyond T's range gives an
// error code.
template <typename T>
T parsePositive(const std::string& text, const std::string& what) {
  T value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value <= 0) {
    throw UsageError(Subst(Tr("%1 must be a positive whole number, not \"%2\"."), {what, text}));
  }
  return value;
}

}  // namespace

// Copied once from the spec table, keeping its order.
const std::vector<std::string>& commandNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> result;
    for (const CommandSpec& spec : commandSpecs()) result.emplace_back(spec.name);
    return result;
  }();
  return names;
}

Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  unsigned given = 0;
  bool onlyPositional = false;
  // An empty word, a lone "-", any word not starting with '-', or anything after "--" is
  // positional. The first becomes the command, so options may come before or after it: "timeline
  // --count 5 home" gives command "timeline" and args {"home"}.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyPositional || arg.empty() || arg[0] != '-' || arg == "-") {
      if (options.command.empty()) {
        options.command = arg;
      } else {
        options.args.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg == "--json") {
      options.json = true;
      continue;
    }
    if (arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    // Options with a value, as "--name VALUE" or "--name=VALUE".
    std::string name = arg;
    std::optional<std::string> value;
    // Splits at the first '=', so "--count=5" gives name "--count" and value "5". Flags were
    // matched whole above, so "--json=1" falls through here and is rejected as unknown.
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    static const std::vector<std::string> valued = {"--config", "--user",  "--server",
                                                    "--since",  "--count", "--reply-to"};
    if (std::find(valued.begin(), valued.end(), name) == valued.end()) {
      throw UsageError("Unknown option \"" + name + "\".");
    }
    // The next word is taken as the value even when it starts with '-', and a repeated option
    // overwrites the earlier value.
    if (!value) {
      if (i + 1 >= args.size()) throw UsageError("The option " + name + " needs a value.");
      value = args[++i];
    }
    if (name == "--config") {
      options.config = *value;
    } else if (name == "--user") {
      options.user = *value;
    } else if (name == "--server") {
      options.server = *value;
    } else if (name == "--since") {
      options.since = parsePositive<std::int64_t>(*value, "--since");
      given |= kSince;
    } else if (name == "--count") {
      options.count = parsePositive<std::int32_t>(*value, "--count");
      given |= kCount;
    } else {
      options.replyTo = parsePositive<std::int64_t>(*value, "--reply-to");
      given |= kReplyTo;
    }
  }

  // An unknown command is an error even with --help or --version, because this lookup comes before
  // their early return.
  const CommandSpec* spec = nullptr;
  if (!options.command.empty()) {
    spec = findCommand(options.command);
    if (!spec) throw UsageError(Subst(Tr("Unknown command \"%1\"."), {options.command}));
  }
  // With --help or --version, argument counts and option rules are skipped so the caller can print
  // text for any known command.
  if (options.help || options.version) return options;
  if (!spec) throw UsageError(Tr("No command given."));
  if (options.args.size() < spec->minArgs) {
    throw UsageError(Subst(Tr("Missing argument: ttwitter %1"), {spec->synopsis}));
  }
  if (options.args.size() > spec->maxArgs) {
    throw UsageError(Subst(Tr("Too many arguments: ttwitter %1"), {spec->synopsis}));
  }
  // Only one foreign option is reported, checked in the order since, count, reply-to. Example:
  // "post hi --count 3" has given 2 and spec options 4, so foreign is 2 and the error names
  // --count.
  if (const unsigned foreign = given & ~spec->options; foreign != 0) {
    const char* option = (foreign & kSince)   ? "--since"
                         : (foreign & kCount) ? "--count"
                                              : "--reply-to";
    throw UsageError(Subst(Tr("The command %1 takes no %2."), {options.command, option}));
  }
  // The spec allows timeline two arguments, but only KIND "user" may take the NAME.
  if (options.command == "timeline" && options.args.size() == 2 && options.args[0] != "user") {
    throw UsageError(Tr("Only \"timeline user\" takes a NAME."));
  }
  // Validates the tweet ID now, so a bad ID becomes a usage error; the parsed value is discarded.
  if (options.command == "favorite" || options.command == "retweet") {
    parsePositive<std::int64_t>(options.args[0], Tr("The tweet ID"));
  }
  return options;
}

// QUILLORY_VERSION is pasted in as an adjacent string literal, so the text is fixed at compile
// time.
std::string versionText() { return "ttwitter (Quillory) " QUILLORY_VERSION "\n"; }

// A known command gives a usage line with its synopsis followed by its description. Anything else,
// including an empty name, gives the general help, which lists every synopsis in table order.
std::string helpText(const std::string& command) {
  if (const CommandSpec* spec = findCommand(command)) {
    return Subst(Tr("Usage: ttwitter [--config FILE] [--server URL] [--user NAME[@HOST]] [--json] "
                    "%1"),
                 {spec->synopsis}) +
           "\n\n" + spec->description + "\n";
  }
  std::string text =
      Tr("Usage: ttwitter [--config FILE] [--server URL] [--user NAME[@HOST]] [--json] COMMAND "
         "[ARGS...]\n"
         "\n"
         "A command-line client of the microblogging service.\n"
         "\n"
         "Options:\n"
         "  --config FILE  the deployment settings file (ini: [Application], [Service], [Maker]);\n"
         "                 without it: deployment.ini beside ttwitter, else\n"
         "                 $XDG_CONFIG_HOME/quillory/deployment.ini, else quillory/deployment.ini\n"
         "                 in each of $XDG_CONFIG_DIRS (/etc/xdg)\n"
         "  --server URL   the server to sign in at (login), or of a --user NAME: an address\n"
         "                 https://host[:port][/path]/; without it, the deployment's own service\n"
         "  --user NAME    the account to use; without it, the only stored account. NAME@HOST\n"
         "                 names an account on another server (where NAME alone is ambiguous)\n"
         "  --json         one JSON object per line and record instead of plain text\n"
         "  --verbose      each exchange with the server and each sign-in step on standard\n"
         "                 error (never a token, secret or signature)\n"
         "  --help         this help, or a command's help after the command\n"
         "  --version      the version\n"
         "\n"
         "Commands:\n");
  for (const CommandSpec& spec : commandSpecs()) {
    text += "  " + std::string(spec.synopsis) + "\n";
  }
  text +=
      Tr("\n"
         "Accounts are kept under $XDG_CONFIG_HOME and $XDG_DATA_HOME.\n"
         "Exit status: 0 success, 1 failure (the reason on standard error), 2 usage error.\n");
  return text;
}

}  // namespace quillory::ttwitter
