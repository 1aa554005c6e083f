// Favourites: marking a status and taking the mark back.
#include "routes.h"
#include "text.h"

namespace sandbox {

namespace {

void favorite(Call& call, bool create) {
  const auto id = parseInt64(call.match(1));
  const Tweet* t = id ? call.svc.store.tweetById(*id) : nullptr;
  if (t == nullptr) return call.error(404, "No status found with that ID.");
  const bool has = call.me->favorites.count(t->id) != 0;
  if (create && has) return call.error(403, "You have already favorited this status.");
  if (create) {
    call.me->favorites.insert(t->id);
  } else {
    call.me->favorites.erase(t->id);
  }
  call.sendTweet(*t);
}

}  // namespace

void registerFavorites(Routes& routes) {
  routes.post(R"(favorites/create/(\d+)\.json)", Access::Write,
              [](Call& call) { favorite(call, true); });
  routes.post(R"(favorites/destroy/(\d+)\.json)", Access::Write,
              [](Call& call) { favorite(call, false); });
}

}  // namespace sandbox
