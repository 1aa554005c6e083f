// The admin resource's accounts: another account that can sign in, following every author.
#include <algorithm>
#include <ctime>

#include "json_writer.h"
#include "routes.h"
#include "text.h"

namespace sandbox {

namespace {

// Adds a sign-in account. The name must be 1 to 20 screen-name characters; with no password a
// random 16-character one is made, and the reply includes the password so the caller learns it.
void addAccount(Call& call) {
  Service& svc = call.svc;
  const std::string name = call.field("screen_name").value_or("");
  std::string password = call.field("password").value_or("");
  const bool nameOk =
      !name.empty() && name.size() <= 20 && std::all_of(name.begin(), name.end(), [](char c) {
        return isScreenNameChar(static_cast<unsigned char>(c));
      });
  if (!nameOk) return call.error(400, "screen_name must be 1 to 20 letters, digits or _");
  if (password.empty()) password = randomToken(16);
  auto lock = svc.store.lock();
  // A name held by any user, author or account, gives 409.
  if (svc.store.userByScreenName(name) != nullptr) return call.error(409, "that name is taken");
  // The new id is one above the largest of user2Id and every account id: with user2Id 7 and
  // accounts 5 and 9 it is 10.
  std::int64_t id = svc.user2Id;
  for (const User* a : svc.store.accounts()) id = std::max(id, a->id);
  User& user = svc.addAccount(id + 1, name, password, std::time(nullptr));
  // The new account follows every author present when it is created.
  for (const User* author : svc.store.authors()) user.following.insert(author->id);
  JsonWriter w;
  w.beginObject()
      .member("id", user.id)
      .member("screen_name", user.screenName)
      .member("password", password)
      .endObject();
  sendJson(call.res, 200, w.take());
}

}  // namespace

void registerAdminUsers(Routes& routes) { routes.admin("POST", "/admin/users", addAccount); }

}  // namespace sandbox
