// The admin resource's faults and the service's state as the tests see it.
#include <mutex>
#include <stdexcept>

#include "json_writer.h"
#include "routes.h"

namespace sandbox {

namespace {

// Serialises a fault with every field whatever its kind, the byte count widened to 64 bits.
void writeFault(JsonWriter& w, const Fault& f) {
  w.beginObject()
      .member("id", f.id)
      .member("kind", faultKindName(f.kind))
      .member("status", f.status)
      .member("remaining", f.remaining)
      .member("path", f.path)
      .member("delay_ms", f.delayMs)
      .member("stall_ms", f.stallMs)
      .member("bytes", static_cast<std::int64_t>(f.largeBytes))
      .member("rate", f.trickleRate)
      .member("trickle_ms", f.trickleMs)
      .endObject();
}

void addFault(Call& call) {
  // The fault description is the form body, or the query when the body is empty.
  const std::string spec = call.body.raw.empty() ? rawQuery(call.req) : call.body.raw;
  try {
    // An invalid description throws invalid_argument from parseFault, and its message is sent back
    // with 400; on success the reply carries the id the fault list assigned.
    const int id = call.svc.faults.add(parseFault(spec));
    JsonWriter w;
    w.beginObject().member("id", id).endObject();
    sendJson(call.res, 200, w.take());
  } catch (const std::invalid_argument& e) {
    call.error(400, e.what());
  }
}

void listFaults(Call& call) {
  JsonWriter w;
  w.beginArray();
  for (const auto& f : call.svc.faults.list()) writeFault(w, f);
  w.endArray();
  sendJson(call.res, 200, w.take());
}

void clearFaults(Call& call) {
  // Removes all faults at once; the reply does not say how many there were.
  call.svc.faults.clear();
  sendJson(call.res, 200, "{\"cleared\":true}");
}

// Builds one snapshot of the tweet count, settings, faults and per-caller counters while holding
// the store lock, taking rateMutex inside it, so the locks nest store first.
void state(Call& call) {
  Service& svc = call.svc;
  auto lock = svc.store.lock();
  JsonWriter w;
  w.beginObject()
      .member("tweets", static_cast<std::int64_t>(svc.store.tweetCount()))
      .member("legacy_oauth", svc.legacyOAuth.load())
      .member("hourly_limit", svc.hourlyLimit.load())
      .member("tweets_per_minute", svc.tweetsPerMinute())
      .member("rate_window", svc.rateWindow.load())
      .key("faults")
      .beginArray();
  for (const auto& f : svc.faults.list()) writeFault(w, f);
  w.endArray();
  // Per caller: requests received (refused ones too) and the allowance's state.
  w.key("callers").beginArray();
  {
    std::lock_guard rateLock(svc.rateMutex);
    // Each caller in received appears, even without a rate bucket; such a caller shows used 0 and
    // reset 0.
    for (const auto& [caller, count] : svc.received) {
      const auto bucket = svc.rateBuckets.find(caller);
      const bool counted = bucket != svc.rateBuckets.end();
      // reset is the end of the caller's window, its start plus the current rateWindow: 1000 and
      // 3600 give 4600.
      w.beginObject()
          .member("caller", caller)
          .member("received", count)
          .member("used", counted ? bucket->second.used : 0)
          .member("reset",
                  counted ? static_cast<std::int64_t>(bucket->second.windowStart + svc.rateWindow)
                          : std::int64_t{0})
          .endObject();
    }
  }
  w.endArray().endObject();
  sendJson(call.res, 200, w.take());
}

}  // namespace

// Clearing is reachable as both POST /admin/faults/clear and DELETE /admin/faults, with the same
// handler.
void registerAdminFaults(Routes& routes) {
  routes.admin("POST", "/admin/faults", addFault);
  routes.admin("GET", "/admin/faults", listFaults);
  routes.admin("POST", "/admin/faults/clear", clearFaults);
  routes.admin("DELETE", "/admin/faults", clearFaults);
  routes.admin("GET", "/admin/state", state);
}

}  // namespace sandbox
