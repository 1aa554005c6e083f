/*
 * Runs a background thread that calls the tweet callback once per period of 60 / rate seconds,
 * sleeping on a condition variable that setRate and the destructor signal; the callback runs with
 * the mutex released.
 */
#include "activity.h"

#include <chrono>

namespace sandbox {

Activity::Activity(double tweetsPerMinute, std::function<void()> tweet)
    : tweet_(std::move(tweet)), rate_(tweetsPerMinute), thread_([this] { loop(); }) {}

Activity::~Activity() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // join waits for any tweet_ call in progress to return, so the callback finishes before the
  // members are destroyed.
  thread_.join();
}

void Activity::setRate(double tweetsPerMinute) {
  {
    std::lock_guard lock(mutex_);
    rate_ = tweetsPerMinute;
  }
  wake_.notify_all();
}

double Activity::rate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

void Activity::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (rate_ <= 0) {
      wake_.wait(lock);
      continue;
    }
    const double rate = rate_;
    // For example, 30 per minute gives a 2-second period.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(60.0 / rate));
    // A changed rate or shutdown wakes us early; then the period starts over.
    if (wake_.wait_for(lock, period, [&] { return stopping_ || rate_ != rate; })) continue;
    lock.unlock();
    tweet_();
    lock.lock();
  }
}

}  // namespace sandbox
