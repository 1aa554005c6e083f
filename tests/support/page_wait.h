// The wait of a sign-in page in the tray program's tests: the client thread waits for the page
// until something else says it is done, or until the program cancels it (Quit).
#pragma once

#include <condition_variable>
#include <mutex>

namespace quillory::test {

class PageWait {
 public:
  // Blocks until Done or Cancel; false when cancelled (then every later wait is, too).
  bool Wait() {
    std::unique_lock lock(lock_);
    wake_.wait(lock, [this] { return done_ || cancelled_; });
    done_ = false;
    return !cancelled_;
  }
  void Done() { Set(done_); }
  void Cancel() { Set(cancelled_); }

 private:
  void Set(bool& flag) {
    std::lock_guard lock(lock_);
    flag = true;
    wake_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  bool cancelled_ = false;
};

}  // namespace quillory::test
