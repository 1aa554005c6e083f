/*
 * Runs the sign-in helper as a child process for each ShowLoginPage and talks to it over a socket
 * pair that becomes the child's standard input and output. A second pipe reports a failed exec
 * back as an errno. Converse then reads a greeting, writes the request and reads one answer line.
 * FChild, guarded by FLock, is shared by the waiting thread, which starts and reaps the helper in
 * EndHelper, and Cancel, which may kill it from any thread. FCancelled and the FWake pipe let
 * Cancel interrupt a waiting poll.
 */
#include "Twitter_ProcessLogin.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "Twitter_SignInProtocol.h"
#include "file_descriptor.h"

namespace quillory {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child that called exit(3) gives "exit status 3"; one killed by SIGKILL gives "signal 9".
std::string ExitText(int AStatus) {
  if (WIFSIGNALED(AStatus)) return "signal " + std::to_string(WTERMSIG(AStatus));
  if (WIFEXITED(AStatus)) return "exit status " + std::to_string(WEXITSTATUS(AStatus));
  return "status " + std::to_string(AStatus);
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(int AChannel, int AReport, pid_t AParent, char* const AArgv[]) {
  // The helper must not outlive the program that waits for it, even when that one is killed.
  // (The signal comes when the thread that started it ends: a thread that lives as long as the
  // program.)
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may already have died before prctl took effect; the child then has a new parent and
  // would never get the death signal.
  if (::getppid() != AParent) ::_exit(127);
  // The signal mask and ignored signals survive exec, so the helper starts with none blocked and
  // SIGPIPE at its default.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // The socket is bidirectional, so one descriptor serves as both stdin and stdout; dup2 leaves
  // the copies without close-on-exec.
  if (::dup2(AChannel, 0) < 0 || ::dup2(AChannel, 1) < 0) {
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(AReport, &error, sizeof error);
    ::_exit(127);
  }
  // Nothing else of this program leaks into the helper.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(AArgv[0], AArgv);
  // execv returned, so it failed; the errno goes to the still-open report pipe and the parent
  // reads it.
  const int error = errno;
  [[maybe_unused]] const ssize_t n = ::write(AReport, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

TTwitterProcessLogin::TTwitterProcessLogin(std::string AHelperPath)
    : FHelperPath(std::move(AHelperPath)) {
  // Non-blocking, so Cancel's write never blocks, even if the pipe is full.
  if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw ETwitterException(std::string("Cannot create a pipe: ") + std::strerror(errno));
  }
}

TTwitterProcessLogin::~TTwitterProcessLogin() {
  EndHelper(true);
  ::close(FWake[0]);
  ::close(FWake[1]);
}

void TTwitterProcessLogin::Cancel() {
  // The flag is set before the wake-up, so the woken thread sees it when it checks FCancelled.
  FCancelled = true;
  [[maybe_unused]] const ssize_t n = ::write(FWake[1], "x", 1);
  const std::lock_guard lock(FLock);
  // Killing under FLock means the pid cannot have been reaped and cleared by EndHelper meanwhile,
  // so a reused pid is never signalled.
  if (FChild > 0) ::kill(FChild, SIGKILL);
}

void TTwitterProcessLogin::EndHelper(bool AKill) {
  const Clock::time_point deadline = Clock::now() + 3s;
  for (;;) {
    {
      const std::lock_guard lock(FLock);
      if (FChild <= 0) return;
      // A helper that has not ended within 3 seconds is killed; kill is followed by a blocking
      // waitpid so no zombie remains.
      if (AKill || Clock::now() >= deadline) {
        ::kill(FChild, SIGKILL);
        ::waitpid(FChild, nullptr, 0);
        FChild = -1;
        return;
      }
      int status = 0;
      // Any nonzero result, an error included, counts as the child being gone.
      if (::waitpid(FChild, &status, WNOHANG) != 0) {
        FChild = -1;
        return;
      }
    }
    // The lock is released before sleeping so Cancel can take it; a Cancel during the wait
    // switches to killing at the next round.
    if (FCancelled) AKill = true;
    std::this_thread::sleep_for(20ms);
    if (!AKill && OnWait) OnWait();
  }
}

TTwitterLoginResult TTwitterProcessLogin::ShowLoginPage(const TTwitterLoginPage& APage) {
  if (FCancelled) throw ETwitterSignInStopped();
  int channel[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    throw ETwitterSignInWindowError(std::string("no channel: ") + std::strerror(errno));
  }
  platform::TUniqueFd ours(channel[0]);
  platform::TUniqueFd theirs(channel[1]);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    throw ETwitterSignInWindowError(std::string("no pipe: ") + std::strerror(errno));
  }
  platform::TUniqueFd reportRead(report[0]);
  platform::TUniqueFd reportWrite(report[1]);

  // execv wants non-const char*, so the path is copied into a string the argv can point into.
  std::string path = FHelperPath;
  char* const argv[] = {path.data(), nullptr};
  const pid_t parent = ::getpid();
  {
    const std::lock_guard lock(FLock);
    // Forking under FLock makes a concurrent Cancel wait until FChild holds the new pid.
    const pid_t child = ::fork();
    if (child < 0) {
      throw ETwitterSignInWindowError(std::string("cannot start ") + FHelperPath + ": " +
                                      std::strerror(errno));
    }
    if (child == 0) RunChild(theirs.Get(), reportWrite.Get(), parent, argv);
    FChild = child;
  }
  // The parent's copies of the child's ends must close: otherwise the helper never sees its input
  // end, and the report pipe never reaches end of file when exec succeeds, so the poll below would
  // wait its whole timeout.
  theirs.Reset();
  reportWrite.Reset();

  try {
    // The report pipe closes at exec; an errno arrives instead when exec failed.
    int error = 0;
    pollfd started{reportRead.Get(), POLLIN, 0};
    // A successful exec closes the report pipe, read returns 0 and the conversation starts; only a
    // full errno means exec failed. A poll that times out also goes on to Converse.
    if (::poll(&started, 1, static_cast<int>(HandshakeTimeout.count())) > 0 &&
        ::read(reportRead.Get(), &error, sizeof error) == static_cast<ssize_t>(sizeof error)) {
      EndHelper(true);
      throw ETwitterSignInWindowError("cannot start " + FHelperPath + ": " + std::strerror(error));
    }
    TTwitterLoginResult result = Converse(ours.Get(), APage);
    ours.Reset();  // the helper reads the end of its input and leaves
    // Waits up to 3 seconds for the helper to leave before killing it.
    EndHelper(false);
    return result;
  } catch (...) {
    EndHelper(true);
    throw;
  }
}

TTwitterLoginResult TTwitterProcessLogin::Converse(int AChannel, const TTwitterLoginPage& APage) {
  signin::TLineReader reader(AChannel);
  // The next line of the helper, waiting at most AWait while the caller's OnWait runs.
  const auto next = [&](std::chrono::milliseconds AWait, const char* AWaitingFor) {
    const Clock::time_point deadline = Clock::now() + AWait;
    for (;;) {
      if (FCancelled) throw ETwitterSignInStopped();
      std::string line;
      // A zero wait only takes a line already available; the waiting is done by the poll below.
      switch (reader.ReadLine(line, 0ms)) {
        case signin::TLineReader::TStatus::Line:
          return line;
        case signin::TLineReader::TStatus::TooLong:
          throw ETwitterSignInWindowError("the sign-in helper sent an overlong line");
        case signin::TLineReader::TStatus::Closed: {
          if (FCancelled) throw ETwitterSignInStopped();
          int status = 0;
          pid_t child;
          {
            const std::lock_guard lock(FLock);
            child = FChild;
          }
          // It closed its output: it is ending, or ended; give it a moment to say how.
          const Clock::time_point until = Clock::now() + 2s;
          // Waits up to 2 seconds for the helper's exit status so the error can say how it ended.
          while (child > 0 && ::waitpid(child, &status, WNOHANG) == 0 && Clock::now() < until) {
            std::this_thread::sleep_for(10ms);
          }
          const std::lock_guard lock(FLock);
          const bool ended = child > 0 && (WIFEXITED(status) || WIFSIGNALED(status));
          // Clearing FChild keeps EndHelper from waiting on a child already reaped here.
          if (ended) FChild = -1;
          throw ETwitterSignInWindowError(
              ended ? "the sign-in helper stopped (" + ExitText(status) + ")"
                    : std::string("the sign-in helper closed its output"));
        }
        case signin::TLineReader::TStatus::TimedOut:
          break;
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        throw ETwitterSignInWindowError(std::string("no answer from the sign-in helper ") +
                                        AWaitingFor);
      }
      // Polling FWake too lets Cancel end the wait at once instead of after the deadline.
      pollfd fds[2] = {{AChannel, POLLIN, 0}, {FWake[0], POLLIN, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      // The helper's line and Cancel wake this; only a caller's OnWait wants a beat besides.
      const auto wait = OnWait ? std::min(WaitStep, left) : left;
      ::poll(fds, 2, static_cast<int>(wait.count()) + 1);
      if (OnWait) OnWait();
    }
  };

  // The helper must first send the greeting within HandshakeTimeout; then the request is written,
  // bounded by the same timeout.
  if (next(HandshakeTimeout, "when it started") != signin::kGreeting) {
    throw ETwitterSignInWindowError("the sign-in helper speaks another protocol");
  }
  signin::TSignInRequest request{APage, APage.URL};
  if (!signin::WriteAll(AChannel, signin::FormatRequest(request), HandshakeTimeout)) {
    throw ETwitterSignInWindowError("the sign-in helper does not read its input");
  }
  // The answer may take as long as the user needs, up to SignInTimeout (ten minutes by default).
  const std::string line = next(SignInTimeout, "before the sign-in timed out");
  const std::optional<signin::TSignInAnswer> answer = signin::ParseAnswer(line);
  if (!answer) throw ETwitterSignInWindowError("the sign-in helper gave an unknown answer");
  TTwitterLoginResult result;
  switch (answer->Kind) {
    case signin::TAnswerKind::Authorized:
      result.Cancelled = false;
      result.Verifier = OAuthVerifierFromURL(answer->Value);
      // The whole address is kept too, so that an OAuth 2 caller can check its state and take its
      // code.
      result.Address = answer->Value;
      break;
    case signin::TAnswerKind::Cancelled:
      break;
    case signin::TAnswerKind::Code:
      // Typed or read off a page: a PIN (OAuth 1) or an authorization code (OAuth 2).
      result.Cancelled = false;
      result.Verifier = answer->Value;
      break;
    case signin::TAnswerKind::Failed:
      // The helper's own reason becomes the error text.
      throw ETwitterSignInWindowError(answer->Value);
  }
  return result;
}

}  // namespace quillory
