// Simulated activity: new tweets by the built-in authors at a configurable rate.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sandbox {

class Activity {
 public:
  // `tweet` makes one new tweet; it is called on the activity's own thread.
  Activity(double tweetsPerMinute, std::function<void()> tweet);
  ~Activity();
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  void setRate(double tweetsPerMinute);
  double rate() const;

 private:
  void loop();

  std::function<void()> tweet_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  double rate_;
  bool stopping_ = false;
  std::thread thread_;  // last: started when everything else is ready
};

}  // namespace sandbox
