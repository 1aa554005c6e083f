/*
 * Hands a login-page request from the calling thread to the interface thread through FPost and
 * blocks the caller until the queued task finishes or Cancel runs. Each call gets a fresh TState
 * that both the queued task and the waiter share, so either side may outlive the other. Cancel
 * sets a lasting flag and wakes the current waiter. An exception from the inner presenter is
 * carried back and rethrown on the caller.
 */
#include "interface_presenter.h"

#include <exception>
#include <utility>

namespace quillory::shell {

// Shared with the queued call, which may run after the client thread stopped waiting.
struct TInterfaceThreadPresenter::TState {
  std::mutex Lock;
  std::condition_variable Wake;
  bool Done = false;
  bool Cancelled = false;
  TTwitterLoginResult Result;
  std::exception_ptr Error;
};

TInterfaceThreadPresenter::TInterfaceThreadPresenter(TTwitterLoginPresenter& AInner, TPost APost)
    : FInner(AInner), FPost(std::move(APost)) {}

TInterfaceThreadPresenter::~TInterfaceThreadPresenter() = default;

TTwitterLoginResult TInterfaceThreadPresenter::ShowLoginPage(const TTwitterLoginPage& APage) {
  auto state = std::make_shared<TState>();
  {
    std::lock_guard lock(FLock);
    // After Cancel, every later call returns an empty result without posting anything.
    if (FCancelled) return {};
    FCurrent = state;
  }
  TTwitterLoginPresenter* inner = &FInner;
  FPost([state, inner, APage] {
    {
      std::lock_guard lock(state->Lock);
      // A task that runs only after cancellation never shows the page.
      if (state->Cancelled) return;
    }
    TTwitterLoginResult result;
    std::exception_ptr error;
    try {
      result = inner->ShowLoginPage(APage);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(state->Lock);
    state->Result = std::move(result);
    state->Error = error;
    state->Done = true;
    state->Wake.notify_all();
  });

  std::unique_lock lock(state->Lock);
  state->Wake.wait(lock, [&] { return state->Done || state->Cancelled; });
  // When woken by cancellation rather than completion, the caller gets an empty result.
  if (!state->Done) return {};
  if (state->Error) std::rethrow_exception(state->Error);
  return state->Result;
}

void TInterfaceThreadPresenter::Cancel() {
  std::shared_ptr<TState> current;
  {
    std::lock_guard lock(FLock);
    FCancelled = true;
    current = FCurrent;
  }
  if (!current) return;
  std::lock_guard lock(current->Lock);
  current->Cancelled = true;
  current->Wake.notify_all();
}

}  // namespace quillory::shell
