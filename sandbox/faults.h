// Injected faults: what the next requests (or the requests to a path) get instead of a normal
// answer. Set by command-line flags and through the admin resource.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

enum class FaultKind {
  Status,    // answer with a given status and a JSON error body (304: no body)
  Delay,     // wait before answering normally
  Stall,     // send half the body, pause, then the rest
  Drop,      // close the connection before any byte of the answer
  Reset,     // abort the connection with a TCP reset before any byte of the answer
  NotJson,   // answer 200 with an HTML page instead of JSON
  Truncate,  // announce the full length, send half the body, close
  Large,     // answer with a very large (valid) JSON array
  Trickle,   // send the answer a few bytes a second, after up to trickle_ms of padding
  Bomb       // a small gzip-encoded body that inflates to `bytes` bytes
};

struct Fault {
  int id = 0;
  FaultKind kind = FaultKind::Status;
  int status = 503;
  int remaining = 1;  // requests still to hit; -1: until cleared
  std::string path;   // prefix of the request path; empty: any path (never the admin resource)
  int delayMs = 1000;
  int stallMs = 60000;
  std::size_t largeBytes = 8u << 20;  // Large: the body; Bomb: the inflated body
  int trickleRate = 2;                // bytes per second
  int trickleMs = 120000;             // how long the padding lasts before the real answer
};

const char* faultKindName(FaultKind kind);

// Parses "kind=status&status=503&count=2&path=/1/statuses/" (a query text). Without count and
// path a fault hits the next request only; with a path and no count, every request to it.
// Throws std::invalid_argument.
Fault parseFault(std::string_view spec);

class Faults {
 public:
  int add(Fault fault);
  void clear();
  std::vector<Fault> list() const;
  // The first fault matching `path`; one of its requests is used up.
  std::optional<Fault> take(std::string_view path);

  // Waits up to `duration`, or until the faults are cleared (a stall ends with the test that made
  // it, and holds none of the service's threads after); returns false at once when the service
  // is shutting down.
  bool pause(std::chrono::milliseconds duration);
  void shutdown();

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::uint64_t cleared_ = 0;  // times the faults were cleared
  int nextId_ = 1;
  std::vector<Fault> faults_;
};

}  // namespace sandbox
