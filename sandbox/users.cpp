// Users: a user's profile, the ids an account follows, following and unfollowing.
#include "json_writer.h"
#include "routes.h"

namespace sandbox {

namespace {

// A request that names no user gets 400; one whose user_id or screen_name matches nobody gets the
// UserNotFound refusal.
void showUser(Call& call) {
  if (!call.namesUser()) {
    return call.error(400, "You must specify either a user_id or a screen_name.");
  }
  const User* u = call.namedUser();
  if (u == nullptr) {
    call.refuse(Refusal::UserNotFound);
    return;
  }
  call.sendUser(*u);
}

// Chooses the user named by the request, else the signed-in viewer, else answers 401.
void friendIds(Call& call) {
  const User* u = nullptr;
  if (call.namesUser()) {
    u = call.namedUser();
    if (u == nullptr) return call.error(404, "Not found");
  } else if (call.viewer) {
    u = call.svc.store.userById(*call.viewer);
  } else {
    return call.error(401, "Could not authenticate you.",
                      "name a user with user_id or screen_name, or sign the request");
  }
  std::vector<std::int64_t> ids;
  // For an account, the list is the ids it follows; for any other user, it is every author in the
  // store except that user.
  if (u->isAccount) {
    ids.assign(u->following.begin(), u->following.end());
  } else {
    for (const User* other : call.svc.store.authors()) {
      if (other->id != u->id) ids.push_back(other->id);
    }
  }
  JsonWriter w;
  // Any cursor parameter wraps the array in an object whose cursors are all zero, because the
  // whole list comes in one page.
  const bool cursored = call.req.has_param("cursor");
  if (cursored) w.beginObject().key("ids");
  w.beginArray();
  for (auto id : ids) w.value(id);
  w.endArray();
  if (cursored) {
    w.member("next_cursor", std::int64_t{0}).member("next_cursor_str", "0");
    w.member("previous_cursor", std::int64_t{0}).member("previous_cursor_str", "0");
    w.endObject();
  }
  sendJson(call.res, 200, w.take());
}

// Shared by create and destroy; the target must exist in both cases.
void friendship(Call& call, bool create) {
  User* target = call.namedUser();
  if (target == nullptr) {
    call.refuse(Refusal::UserNotFound);
    return;
  }
  User& me = *call.me;
  if (create) {
    if (target->id == me.id) return call.error(403, "You can't follow yourself.");
    // insert reports false when the id was already followed; the FollowAgain refusal then decides
    // whether to stop, otherwise the target is still returned. noteFollow runs only for a new
    // follow.
    const bool followed = me.following.insert(target->id).second;
    if (!followed && call.refuse(Refusal::FollowAgain, target->screenName)) return;
    if (followed) call.svc.noteFollow(me, *target);
  } else if (me.following.erase(target->id) == 0) {
    return call.error(403, "You are not friends with the specified user.");
  }
  call.sendUser(*target);
}

}  // namespace

void registerUsers(Routes& routes) {
  routes.get("users/show\\.json", Access::Open, showUser);
  routes.get("friends/ids\\.json", Access::Open, friendIds);
  routes.post("friendships/create\\.json", Access::Write,
              [](Call& call) { friendship(call, true); });
  routes.post("friendships/destroy\\.json", Access::Write,
              [](Call& call) { friendship(call, false); });
}

}  // namespace sandbox
