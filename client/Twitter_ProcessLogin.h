// The sign-in window in a program of its own: starts the sign-in helper for one sign-in, hands it
// the page over its standard input and waits for its answer, so that the calling program never
// loads the browser engine itself.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "Twitter_Common.h"
#include "Twitter_LoginPresenter.h"

namespace quillory {

// The helper could not show the page or gave no usable answer.
class ETwitterSignInWindowError : public ETwitterException {
 public:
  explicit ETwitterSignInWindowError(const std::string& AReason)
      : ETwitterException("The sign-in window could not be opened: " + AReason) {}
};

// Cancel() ended the sign-in.
class ETwitterSignInStopped : public ETwitterException {
 public:
  ETwitterSignInStopped() : ETwitterException("The sign-in was stopped.") {}
};

class TTwitterProcessLogin : public TTwitterLoginPresenter {
 public:
  explicit TTwitterProcessLogin(std::string AHelperPath);
  // Ends a helper that is still running.
  ~TTwitterProcessLogin() override;

  TTwitterProcessLogin(const TTwitterProcessLogin&) = delete;
  TTwitterProcessLogin& operator=(const TTwitterProcessLogin&) = delete;

  // Blocks the calling thread until the helper answers (the thread must outlive the helper: the
  // helper ends with it). Throws ETwitterSignInWindowError when
  // the helper cannot be started, stops, hangs or answers nonsense, ETwitterSignInStopped after
  // Cancel().
  TTwitterLoginResult ShowLoginPage(const TTwitterLoginPage& APage) override;

  // From any thread: ends the running helper and every later sign-in (the program is closing).
  void Cancel() override;

  // Called about every WaitStep while the helper runs, on the waiting thread; a program that
  // waits on its interface thread keeps its event loop going here.
  std::function<void()> OnWait;

  std::chrono::milliseconds HandshakeTimeout{20000};
  std::chrono::milliseconds SignInTimeout{10 * 60 * 1000};
  std::chrono::milliseconds WaitStep{50};

 private:
  TTwitterLoginResult Converse(int AChannel, const TTwitterLoginPage& APage);
  void EndHelper(bool AKill);

  std::string FHelperPath;
  std::atomic<bool> FCancelled{false};
  // Written by Cancel() to wake the waiting thread; read end polled with the helper's channel.
  int FWake[2] = {-1, -1};
  std::mutex FLock;
  pid_t FChild = -1;  // guarded by FLock; reaped only by the waiting thread
};

}  // namespace quillory
