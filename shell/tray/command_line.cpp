/*
 * Answers the options that need no running program. --help or -h prints the translated usage text
 * and --version prints the version line, both giving exit code 0. Any other argument is left to
 * the caller. WantsVerboseLog is a separate scan for --verbose.
 */
#include "command_line.h"

#include <string_view>

#include "messages.h"
#include "quillory_version.h"

namespace quillory::shell {
namespace {

const char* HelpText() {
  // The whole usage text goes through Tr as one message, so a translation replaces it in a single
  // piece.
  return Tr(
      "Usage: larkspur [--verbose] [--help | --version]\n"
      "\n"
      "Quillory's tray notifier: polls the signed-in account's timeline and shows each new\n"
      "tweet in a popup above the tray. It has no main window; everything starts from the\n"
      "tray icon's menu.\n"
      "\n"
      "Options:\n"
      "  --verbose            log every sign-in, poll, pause and exchange with the server on\n"
      "                       standard error, not only the failures (QT_LOGGING_RULES, e.g.\n"
      "                       \"quillory.http.debug=true\", chooses among them)\n"
      "  --help               show this help\n"
      "  --version            show the version\n"
      "\n"
      "Files:\n"
      "  deployment settings  deployment.ini beside the program, else\n"
      "                       $XDG_CONFIG_HOME/quillory/deployment.ini, else\n"
      "                       quillory/deployment.ini in each of $XDG_CONFIG_DIRS (/etc/xdg)\n"
      "  settings             $XDG_CONFIG_HOME/quillory/larkspur.ini, or larkspur.ini beside\n"
      "                       the program when that one is there and writable\n"
      "  accounts             $XDG_CONFIG_HOME/quillory/registry.db\n"
      "  author pictures      $XDG_CACHE_HOME/quillory/images\n");
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& AOut) {
  // The first --help, -h or --version found wins. Unknown arguments are skipped rather than
  // rejected, so "--verbose --help" prints the help.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      AOut << HelpText();
      return 0;
    }
    if (arg == "--version") {
      // QUILLORY_VERSION is joined to the literal at compile time, so it has to be a string
      // literal.
      AOut << "larkspur (Quillory) " QUILLORY_VERSION "\n";
      return 0;
    }
  }
  // No answer here means the caller goes on to start the program.
  return std::nullopt;
}

bool WantsVerboseLog(int argc, const char* const* argv) {
  // Both scans start at index 1, skipping argv[0].
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--verbose") return true;
  }
  return false;
}

}  // namespace quillory::shell
