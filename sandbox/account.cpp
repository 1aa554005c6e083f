// The signed-in account: its allowance, its profile and its picture.
#include <algorithm>
#include <ctime>

#include "json_writer.h"
#include "routes.h"
#include "text.h"

namespace sandbox {

namespace {

// Recognises a picture by its format's leading signature bytes and returns the file extension, or
// nullptr for anything else; the JPEG test also needs more than three bytes.
const char* pictureType(const std::string& bytes) {
  if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return "png";
  if (bytes.size() > 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return "jpg";
  if (bytes.rfind("GIF87a", 0) == 0 || bytes.rfind("GIF89a", 0) == 0) return "gif";
  return nullptr;
}

void rateLimitStatus(Call& call) {
  Service& svc = call.svc;
  const auto b = svc.peekRate(callerOf(call.req), std::time(nullptr));
  const int limit = svc.hourlyLimit;
  // The window ends rateWindow seconds after it began: a start of 1000 with a 3600-second window
  // gives 4600; remaining_hits is clamped at 0 once used passes the limit.
  const std::time_t reset = b.windowStart + svc.rateWindow;
  JsonWriter w;
  w.beginObject()
      .member("remaining_hits", std::max(0, limit - b.used))
      .member("hourly_limit", limit)
      .member("reset_time_in_seconds", static_cast<std::int64_t>(reset))
      .member("reset_time", serviceDate(reset))
      .endObject();
  sendJson(call.res, 200, w.take());
}

void updateProfile(Call& call) {
  struct Limit {
    const char* name;
    std::size_t max;
    std::string User::*member;
  };
  const Limit limits[] = {{"name", 20, &User::name},
                          {"url", 100, &User::url},
                          {"location", 30, &User::location},
                          {"description", 160, &User::description}};
  // Every given field is checked before any is stored, so one bad field rejects the request and
  // leaves the profile unchanged; invalid UTF-8 gets the same too-long message.
  for (const auto& l : limits) {
    const auto v = call.field(l.name);
    if (v && (!isValidUtf8(*v) || codePointCount(*v) > l.max)) {
      return call.error(403, std::string(l.name) + " is too long (maximum is " +
                                 std::to_string(l.max) + " characters)");
    }
  }
  for (const auto& l : limits) {
    // Member pointers write each given field into the signed-in user; absent fields keep their old
    // value.
    if (const auto v = call.field(l.name)) (*call.me).*(l.member) = *v;
  }
  call.sendUser(*call.me);
}

void updateProfileImage(Call& call) {
  std::string bytes;
  if (auto it = call.body.files.find("image"); it != call.body.files.end()) {
    bytes = it->second;
  } else if (auto v = call.field("image")) {
    // A form field carries the picture Base64-encoded (or, failing that, as it is).
    bytes = decodeBase64(*v).value_or(*v);
    // When decoding failed or the decoded bytes are not a recognised picture, the field's raw text
    // is tried instead.
    if (pictureType(bytes) == nullptr) bytes = *v;
  }
  if (bytes.empty()) return call.error(403, "Missing required parameter: image.");
  // The limit is 700 × 1024 = 716800 bytes.
  if (bytes.size() > 700 * 1024) return call.error(413, "Image must be less than 700kB in size.");
  const char* type = pictureType(bytes);
  if (type == nullptr) return call.error(400, "Image file is not a GIF, JPEG or PNG picture.");
  User& me = *call.me;
  // A random token gives each upload a new address instead of overwriting the previous picture.
  const std::string path = "/avatars/" + me.screenName + "-" + randomToken(8) + "." + type;
  // Only the jpg extension differs from its MIME subtype.
  const std::string mime = std::string("image/") + (type == std::string("jpg") ? "jpeg" : type);
  call.svc.pictures[path] = Picture{mime, std::move(bytes)};
  me.avatarPath = path;
  call.sendUser(me);
}

}  // namespace

void registerAccount(Routes& routes) {
  routes.get("account/verify_credentials\\.json", Access::SignedRead,
             [](Call& call) { call.sendUser(*call.svc.store.userById(*call.viewer)); });
  routes.get("account/rate_limit_status\\.json", Access::Open, rateLimitStatus, false);
  routes.post("account/update_profile\\.json", Access::Write, updateProfile);
  routes.post("account/update_profile_image\\.json", Access::Write, updateProfileImage);
}

}  // namespace sandbox
