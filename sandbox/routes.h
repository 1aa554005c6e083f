// How a resource is served: one preamble for every route (the store's lock, the caller's
// credentials as the layout takes them, the allowance; the API under each of the layout's roots)
// and a `Call` that holds what the handler needs to answer.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "server.h"

namespace sandbox {

// Who may call a resource and what it costs.
enum class Access {
  Open,        // credentials (a signature, a password, a token) are checked when sent
  SignedRead,  // valid credentials are required
  Write,       // valid credentials of an account, with the right to write
};

// One request being served; the store's lock is held while an API or page handler runs (an
// admin handler takes it itself).
struct Call {
  Service& svc;
  const httplib::Request& req;
  httplib::Response& res;
  const PostBody& body;
  std::optional<std::int64_t> viewer;  // the signed-in account, when signed
  User* me = nullptr;                  // the writing account (Access::Write)

  // A parameter from the form body or, as some clients send them, from the query.
  std::optional<std::string> field(const char* name) const;
  bool flag(const char* name) const;
  std::int64_t intParam(const char* name, std::int64_t fallback = 0) const;
  // The path's n-th capture group.
  std::string match(int n) const { return req.matches[n].str(); }

  RenderOptions render(bool trimUser = false) const;
  void sendTweet(const Tweet& tweet, const RenderOptions& options) const;
  void sendTweet(const Tweet& tweet) const { sendTweet(tweet, render()); }
  void sendUser(const User& user) const;
  void error(int status, std::string_view message, std::string_view reason = {}) const;
  // Answers with the layout's refusal and returns true; false when the layout does not refuse
  // this (the handler goes on).
  bool refuse(Refusal what, std::string_view subject = {}) const;
  // The user named by user_id or screen_name, or nullptr.
  User* namedUser() const;
  bool namesUser() const;
};

class Routes {
 public:
  using Handler = std::function<void(Call&)>;

  Routes(Service& service, httplib::Server& server) : svc_(service), server_(server) {}

  // The API's resources: `path` (a pattern) under the API's root. A read counts against the
  // caller's allowance unless `counted` is false; a spent allowance is refused here.
  void get(const std::string& path, Access access, Handler handler, bool counted = true);
  void post(const std::string& path, Access access, Handler handler);

  // Routes outside the API with their own checks; only the store's lock is taken.
  void page(const std::string& method, const std::string& pattern, Handler handler);
  // The admin resource: the admin token is checked, the lock is left to the handler.
  void admin(const std::string& method, const std::string& pattern, Handler handler);

  Service& service() { return svc_; }

 private:
  void api(const std::string& method, const std::string& path, Access access, bool counted,
           Handler handler);
  void serve(const std::string& method, const std::string& pattern, BodyHandler handler);

  Service& svc_;
  httplib::Server& server_;
};

// The resource groups.
void registerTimelines(Routes& routes);
void registerStatusWrites(Routes& routes);
void registerFavorites(Routes& routes);
void registerUsers(Routes& routes);
void registerAccount(Routes& routes);
void registerOAuthTokens(Routes& routes);
void registerOAuthPage(Routes& routes);
void registerPictures(Routes& routes);
void registerOAuth2(Routes& routes);
void registerServerInfo(Routes& routes);
void registerAdminFaults(Routes& routes);
void registerAdminTweets(Routes& routes);
void registerAdminConfig(Routes& routes);
void registerAdminUsers(Routes& routes);

}  // namespace sandbox
