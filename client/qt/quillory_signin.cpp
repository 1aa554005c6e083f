// quillory-signin: the sign-in window of the tray program, in a process of its own so that the
// tray program never loads the browser engine.
#include "Twitter_SignInHelper.h"

int main(int argc, char* argv[]) { return quillory::RunSignInHelper(argc, argv); }
