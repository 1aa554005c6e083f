// The sign-in helper program: reads the page to show from its standard input, shows it in the
// sign-in window and writes how the sign-in ended to its standard output, then ends.
#pragma once

#include <functional>

namespace quillory {

class TTwitterLogin;

// The whole program; AOnShow (tests) sees the window just before it is shown. Returns the exit
// status.
int RunSignInHelper(int argc, char* argv[],
                    const std::function<void(TTwitterLogin&)>& AOnShow = nullptr);

}  // namespace quillory
