// The sign-in page is shown by a presenter that lives on the interface thread (the in-process
// browser window), while the sign-in itself runs on the client thread. This adapter hands the
// page over and keeps the client thread waiting until the window has closed.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "Twitter_LoginPresenter.h"

namespace quillory::shell {

class TInterfaceThreadPresenter : public TTwitterLoginPresenter {
 public:
  // Runs a task on the interface thread, in order with everything else sent there.
  using TPost = std::function<void(std::function<void()>)>;

  // AInner is used on the interface thread only; it must outlive every ShowLoginPage call.
  TInterfaceThreadPresenter(TTwitterLoginPresenter& AInner, TPost APost);
  ~TInterfaceThreadPresenter() override;

  // Client thread: blocks until the page is done with or Cancel is called.
  TTwitterLoginResult ShowLoginPage(const TTwitterLoginPage& APage) override;
  // Any thread: a waiting ShowLoginPage returns as cancelled, and so does every later one.
  void Cancel();

 private:
  struct TState;
  TTwitterLoginPresenter& FInner;
  TPost FPost;
  std::mutex FLock;
  bool FCancelled = false;
  std::shared_ptr<TState> FCurrent;
};

}  // namespace quillory::shell
