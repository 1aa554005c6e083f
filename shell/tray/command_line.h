// larkspur's own command line: --help and --version, answered before any window exists so that
// they work without a display, and --verbose. Every other argument is left to Qt.
#pragma once

#include <optional>
#include <ostream>

namespace quillory::shell {

// The exit status when the command line asked for help or the version (written to AOut), or
// nullopt to start the program.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::ostream& AOut);

// --verbose: every step of the client and each exchange with the server go to the log, not only
// the warnings.
bool WantsVerboseLog(int argc, const char* const* argv);

}  // namespace quillory::shell
