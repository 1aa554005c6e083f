/*
 * Keeps the process-wide log sink behind a mutex, with an atomic flag that lets Log return before
 * locking when no sink is installed.
 */
#include "Twitter_Log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace quillory {
namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const TLogSink>& Sink() {
  static std::shared_ptr<const TLogSink> sink;
  return sink;
}

std::atomic<bool> gWanted{false};

}  // namespace

void SetLogSink(TLogSink ASink) {
  std::shared_ptr<const TLogSink> sink =
      ASink ? std::make_shared<const TLogSink>(std::move(ASink)) : nullptr;
  std::lock_guard lock(SinkLock());
  gWanted = sink != nullptr;
  Sink() = std::move(sink);
}

bool LogWanted() { return gWanted.load(std::memory_order_relaxed); }

void Log(TLogLevel ALevel, std::string_view AArea, std::string_view AMessage) {
  if (!LogWanted()) return;
  std::shared_ptr<const TLogSink> sink;
  {
    std::lock_guard lock(SinkLock());
    // Copying the shared pointer keeps the sink alive for the call, even if SetLogSink replaces it
    // meanwhile.
    sink = Sink();
  }
  // Called outside the lock: a sink may take its own.
  if (sink) (*sink)(ALevel, AArea, AMessage);
}

}  // namespace quillory
