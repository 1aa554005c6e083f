// The tray program's sign-in window: the helper program "quillory-signin", started per sign-in.
#pragma once

#include <QString>
#include <memory>

#include "Twitter_ProcessLogin.h"

namespace quillory::shell {

// QUILLORY_SIGNIN_HELPER when set; else beside the executable (the build tree); else
// <executable's directory>/../libexec/quillory/quillory-signin (the installed layout).
QString SignInHelperPath();

// The presenter the program signs in with, called on the client thread; its Cancel (Quit) ends
// a helper that is still open.
std::unique_ptr<TTwitterProcessLogin> MakeSignInPresenter();

}  // namespace quillory::shell
