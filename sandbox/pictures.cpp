// The pictures: authors' and accounts' avatars (some behind a redirect) and the background.
#include "routes.h"

namespace sandbox {

// Both routes serve from svc.pictures, which is keyed by request path.
void registerPictures(Routes& routes) {
  // Redirects to the first stored picture, in map order, whose path begins with "/avatars/", the
  // screen name and a dot, so the extension need not be known. An unknown user, or one with no
  // such picture, gets 404.
  routes.page("GET", R"(/avatars/r/([A-Za-z0-9_]+))", [](Call& call) {
    Service& svc = call.svc;
    const User* u = svc.store.userByScreenName(call.match(1));
    if (u == nullptr) return call.error(404, "Not found");
    const std::string target = "/avatars/" + u->screenName + ".";
    for (const auto& [path, picture] : svc.pictures) {
      if (path.rfind(target, 0) == 0) return call.res.set_redirect(svc.baseUrl + path, 302);
    }
    call.error(404, "Not found");
  });
  routes.page("GET", R"(/(avatars|images)/([A-Za-z0-9_.\-]+))", [](Call& call) {
    // The whole raw path is the lookup key, so directory and file name must match a stored entry
    // exactly.
    const auto it = call.svc.pictures.find(rawPath(call.req));
    if (it == call.svc.pictures.end()) return call.error(404, "Not found");
    call.res.set_header("Cache-Control", "max-age=86400");
    call.res.set_content(it->second.bytes, it->second.contentType);
  });
}

}  // namespace sandbox
