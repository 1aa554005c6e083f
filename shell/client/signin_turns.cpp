/*
 * Lets one sign-in at a time use the shared window. A turn waits on the shared lock and condition
 * until the window is free, marks it taken, shows the page and, however that ends, frees it and
 * wakes the others. CancelAll sets a closing flag that stops every waiting and later turn, then
 * cancels the page shown.
 */
#include "signin_turns.h"

#include "Twitter_ProcessLogin.h"

namespace quillory::shell {

class TSignInTurns::TTurn : public TTwitterLoginPresenter {
 public:
  explicit TTurn(TSignInTurns& ATurns) : FTurns(ATurns) {}

  TTwitterLoginResult ShowLoginPage(const TTwitterLoginPage& APage) override {
    {
      std::unique_lock lock(FTurns.FLock);
      FTurns.FFree.wait(lock, [this] { return !FTurns.FTaken || FTurns.FClosing || FStopped; });
      // A stopped turn throws before taking the window, so FTaken stays false for the others.
      if (FTurns.FClosing || FStopped) throw ETwitterSignInStopped();
      FTurns.FTaken = true;
    }
    // The turn is handed on however the page ends.
    struct TRelease {
      TSignInTurns& Turns;
      ~TRelease() {
        {
          std::lock_guard lock(Turns.FLock);
          Turns.FTaken = false;
        }
        Turns.FFree.notify_all();
      }
    } release{FTurns};
    return FTurns.FWindow.ShowLoginPage(APage);
  }

  void Cancel() override {
    {
      std::lock_guard lock(FTurns.FLock);
      FStopped = true;
    }
    FTurns.FFree.notify_all();
  }

 private:
  TSignInTurns& FTurns;
  bool FStopped = false;  // guarded by FTurns.FLock
};

std::unique_ptr<TTwitterLoginPresenter> TSignInTurns::Presenter() {
  return std::make_unique<TTurn>(*this);
}

void TSignInTurns::CancelAll() {
  {
    std::lock_guard lock(FLock);
    FClosing = true;
  }
  FFree.notify_all();
  FWindow.Cancel();
}

}  // namespace quillory::shell
