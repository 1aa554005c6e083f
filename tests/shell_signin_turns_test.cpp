// The one sign-in window shared by the client threads: one page at a time, a thread's own
// cancel ends only its waiting sign-in, and the program's close ends the page shown and every
// waiting and later one.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "Twitter_ProcessLogin.h"
#include "signin_turns.h"

namespace {

using quillory::ETwitterSignInStopped;
using quillory::TTwitterLoginPage;
using quillory::TTwitterLoginPresenter;
using quillory::TTwitterLoginResult;
using quillory::shell::TSignInTurns;

constexpr auto kDeadline = std::chrono::seconds(20);

// A window whose page stays until the test lets it go (or the window is cancelled); it counts
// the pages shown at once.
class HeldWindow : public TTwitterLoginPresenter {
 public:
  TTwitterLoginResult ShowLoginPage(const TTwitterLoginPage&) override {
    std::unique_lock lock(lock_);
    ++showing_;
    ++shown_;
    most_ = std::max(most_, showing_);
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_ || cancelled_; });
    --showing_;
    changed_.notify_all();
    if (cancelled_) throw ETwitterSignInStopped();
    return {false, "verifier"};
  }
  void Cancel() override {
    std::lock_guard lock(lock_);
    cancelled_ = true;
    changed_.notify_all();
  }
  void Release() {
    std::lock_guard lock(lock_);
    released_ = true;
    changed_.notify_all();
  }
  // Waits (up to the deadline) until AWhat holds of (showing, shown); false when it did not.
  bool WaitUntil(const std::function<bool(int, int)>& AWhat) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kDeadline, [&] { return AWhat(showing_, shown_); });
  }
  int Most() {
    std::lock_guard lock(lock_);
    return most_;
  }
  bool Cancelled() {
    std::lock_guard lock(lock_);
    return cancelled_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int showing_ = 0;
  int shown_ = 0;
  int most_ = 0;
  bool released_ = false;
  bool cancelled_ = false;
};

// A sign-in on a thread of its own, as a client thread's; how it ended.
struct SignIn {
  enum class Outcome { Running, Signed, Stopped };
  explicit SignIn(TTwitterLoginPresenter& APresenter)
      : thread([this, &APresenter] {
          Outcome outcome = Outcome::Signed;
          try {
            APresenter.ShowLoginPage({});
          } catch (const ETwitterSignInStopped&) {
            outcome = Outcome::Stopped;
          }
          std::lock_guard lock(mutex);
          ended = outcome;
          done.notify_all();
        }) {}
  ~SignIn() { thread.join(); }
  Outcome Wait() {
    std::unique_lock lock(mutex);
    done.wait_for(lock, kDeadline, [this] { return ended != Outcome::Running; });
    return ended;
  }

  std::mutex mutex;
  std::condition_variable done;
  Outcome ended = Outcome::Running;
  std::thread thread;
};

TEST(SignInTurns, OnePageAtATimeAndEachThreadsCancelIsItsOwn) {
  HeldWindow window;
  TSignInTurns turns(window);
  auto first = turns.Presenter();
  auto second = turns.Presenter();
  auto third = turns.Presenter();
  SignIn one(*first);
  ASSERT_TRUE(window.WaitUntil([](int AShowing, int) { return AShowing == 1; }));
  SignIn two(*second);
  SignIn three(*third);
  // The third thread gives up its turn: only its sign-in ends, the page shown stays.
  third->Cancel();
  EXPECT_EQ(three.Wait(), SignIn::Outcome::Stopped);
  EXPECT_FALSE(window.Cancelled());
  window.Release();
  EXPECT_EQ(one.Wait(), SignIn::Outcome::Signed);
  EXPECT_EQ(two.Wait(), SignIn::Outcome::Signed);
  EXPECT_TRUE(window.WaitUntil([](int, int AShown) { return AShown == 2; }));
  EXPECT_EQ(window.Most(), 1);
}

TEST(SignInTurns, ClosingEndsThePageShownAndEveryWaitingAndLaterSignIn) {
  HeldWindow window;
  TSignInTurns turns(window);
  auto first = turns.Presenter();
  auto second = turns.Presenter();
  SignIn one(*first);
  ASSERT_TRUE(window.WaitUntil([](int AShowing, int) { return AShowing == 1; }));
  SignIn two(*second);
  turns.CancelAll();
  EXPECT_TRUE(window.Cancelled());
  EXPECT_EQ(one.Wait(), SignIn::Outcome::Stopped);
  EXPECT_EQ(two.Wait(), SignIn::Outcome::Stopped);
  auto later = turns.Presenter();
  EXPECT_THROW(later->ShowLoginPage({}), ETwitterSignInStopped);
  EXPECT_TRUE(window.WaitUntil([](int, int AShown) { return AShown == 1; }));
}

}  // namespace
