// Favourites: marking a status and taking the mark back.
#include "routes.h"
#include "text.h"

namespace sandbox {

namespace {

void favorite(Call& call, std::optional<std::int64_t> id, bool create) {
  const Tweet* t = id ? call.svc.store.tweetById(*id) : nullptr;
  if (t == nullptr) {
    call.refuse(Refusal::StatusNotFound);
    return;
  }
  const bool has = call.me->favorites.count(t->id) != 0;
  if (create && has && call.refuse(Refusal::FavoriteAgain)) return;
  if (create) {
    call.me->favorites.insert(t->id);
  } else {
    call.me->favorites.erase(t->id);
  }
  call.sendTweet(*t);
}

}  // namespace

void registerFavorites(Routes& routes) {
  for (const bool create : {true, false}) {
    const std::string action = create ? "create" : "destroy";
    // The id in the path, where the server has that form; as a parameter everywhere else.
    if (routes.service().layout.favoriteIdInPath) {
      routes.post("favorites/" + action + R"(/(\d+)\.json)", Access::Write,
                  [create](Call& call) { favorite(call, parseInt64(call.match(1)), create); });
    }
    routes.post("favorites/" + action + R"(\.json)", Access::Write, [create](Call& call) {
      favorite(call, parseInt64(call.field("id").value_or("")), create);
    });
  }
}

}  // namespace sandbox
