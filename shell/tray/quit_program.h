// Ends the tray program at once, whatever is on screen.
#pragma once

namespace quillory::shell {

// A plain quit first asks every window to close, and the popup refuses while it fades; this ends
// the main loop and every loop nested in it (error box, colour picker, sign-in window) without
// asking. Called before the main loop runs (Quit during the first sign-in), it ends that loop as
// soon as it starts.
void QuitProgram();

}  // namespace quillory::shell
