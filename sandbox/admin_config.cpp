// The admin resource's settings: the sign-in rules and the allowance, and a reset to the start's.
#include <mutex>

#include "json_writer.h"
#include "routes.h"
#include "text.h"

namespace sandbox {

namespace {

// Reads a whole number in [lo, hi] into `target` when the parameter is given; answers 400 and
// returns false when it is not such a number.
bool readSetting(Call& call, const char* name, std::int64_t lo, std::int64_t hi,
                 std::atomic<int>& target) {
  const std::string text = call.field(name).value_or("");
  if (text.empty()) return true;
  const auto n = parseInt64(text);
  if (!n || *n < lo || *n > hi) {
    call.error(400,
               std::string(name) + " must be " + std::to_string(lo) + " to " + std::to_string(hi));
    return false;
  }
  target = static_cast<int>(*n);
  return true;
}

void configure(Call& call) {
  Service& svc = call.svc;
  const std::string legacy = call.field("legacy_oauth").value_or("");
  if (legacy == "1" || legacy == "true") svc.legacyOAuth = true;
  if (legacy == "0" || legacy == "false") svc.legacyOAuth = false;
  if (!readSetting(call, "hourly_limit", 0, 1000000, svc.hourlyLimit)) return;
  if (!readSetting(call, "rate_window", 1, 86400, svc.rateWindow)) return;
  JsonWriter w;
  w.beginObject()
      .member("legacy_oauth", svc.legacyOAuth.load())
      .member("hourly_limit", svc.hourlyLimit.load())
      .member("rate_window", svc.rateWindow.load())
      .endObject();
  sendJson(call.res, 200, w.take());
}

// Back to a quiet service: no faults, fresh rate allowances and nonce memory, the start's
// sign-in rules. Tweets, tokens and follows stay.
void reset(Call& call) {
  Service& svc = call.svc;
  svc.faults.clear();
  {
    std::lock_guard lock(svc.rateMutex);
    svc.rateBuckets.clear();
    svc.received.clear();
  }
  svc.verifier.forgetNonces();
  svc.legacyOAuth = svc.options.legacyOAuth;
  svc.hourlyLimit = svc.options.hourlyLimit;
  svc.rateWindow = svc.options.rateWindow;
  sendJson(call.res, 200, "{\"reset\":true}");
}

}  // namespace

void registerAdminConfig(Routes& routes) {
  routes.admin("POST", "/admin/config", configure);
  routes.admin("POST", "/admin/reset", reset);
}

}  // namespace sandbox
