// The one sign-in window, shared by every account's client thread: one sign-in shows it at a
// time, the others wait their turn. Each thread has a presenter of its own whose Cancel ends only
// that thread's sign-in (a page already shown for it stays up until the user closes it); the
// window's own Cancel, for Quit, ends the page shown and every waiting and later sign-in.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "Twitter_LoginPresenter.h"

namespace quillory::shell {

class TSignInTurns {
 public:
  // AWindow shows the pages; not owned, it must outlive this and every presenter made here.
  explicit TSignInTurns(TTwitterLoginPresenter& AWindow) : FWindow(AWindow) {}
  TSignInTurns(const TSignInTurns&) = delete;
  TSignInTurns& operator=(const TSignInTurns&) = delete;

  // A presenter for one client thread; it must not outlive this.
  std::unique_ptr<TTwitterLoginPresenter> Presenter();
  // From any thread: the program is closing.
  void CancelAll();

 private:
  class TTurn;

  TTwitterLoginPresenter& FWindow;
  std::mutex FLock;
  std::condition_variable FFree;
  bool FTaken = false;
  bool FClosing = false;
};

}  // namespace quillory::shell
