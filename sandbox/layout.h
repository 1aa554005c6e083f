// The kinds of server the sandbox plays: the design's service, a StatusNet-style server (GNU
// social) and Friendica. One store and one set of resources; what differs (paths, sign-in,
// answer shapes, refusals) is described here and read from here only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

enum class LayoutKind { Design, StatusNet, Friendica };

// How statuses and users are written.
enum class BodyShape {
  Design,     // id and id_str, entities on request, retweet_count, retweeted
  StatusNet,  // numeric ids only, statusnet_html, repeated, no entities or counts
  Friendica,  // entities null unless asked for, friendica_* fields, no counts or retweeted
};

// How errors are written.
enum class ErrorStyle {
  Design,     // {"error", "request" (the path), "reason"}
  StatusNet,  // {"error", "request" (path and query)}; sign-in failures as text/plain
  Friendica,  // {"error", "code", "request"}
};

// What a path the server lacks answers.
enum class UnknownPath {
  Json,          // 404 with a JSON error
  HtmlPage,      // 404 with the site's HTML page
  EmptyHtmlPost  // a POST: 200 with an empty HTML page; anything else: 404 with the HTML page
};

// Refusals whose status and words differ between servers.
enum class Refusal {
  DuplicateStatus,  // the same text again (within `duplicateWindow`)
  OverTextLimit,
  FavoriteAgain,
  RepeatOwn,
  RepeatAgain,
  DeleteOthers,  // deleting another account's status
  FollowAgain,
  UserNotFound,
  StatusNotFound,
};

struct RefusalAnswer {
  int status;
  std::string message;
};

struct Layout {
  LayoutKind kind = LayoutKind::Design;
  std::string name;                   // "design", "statusnet", "friendica"
  std::vector<std::string> apiRoots;  // "/1"; "/api"; "/api" and "/api/1.1"
  std::string oauthRoot;              // the OAuth 1 endpoints' prefix; empty: no OAuth 1
  bool oauth2 = false;                // apps, /oauth/authorize, /oauth/token; Bearer calls
  bool anonymousConsumer = false;     // consumer key and secret "anonymous" accepted
  bool basicAuth = false;             // HTTP Basic with the account's password accepted
  bool accessTokenNamesUser = true;   // user_id and screen_name in the access-token answer
  bool unsignedFollowingTimeline = true;
  bool favoriteIdInPath = true;  // favorites/create/{id}.json; else the id as a parameter
  bool retweetAnswersOriginal = false;
  bool followNotices = false;    // "X started following Y" in the home timeline
  bool conditionalGets = false;  // ETag and Last-Modified; 304 when nothing changed
  bool serverInfo = false;       // statusnet/version.json, statusnet/config.json
  bool sequentialIds = false;    // status ids 1, 2, 3 (else large ones growing with time)
  BodyShape shape = BodyShape::Design;
  ErrorStyle errors = ErrorStyle::Design;
  UnknownPath unknownPath = UnknownPath::Json;
  bool showByParameter = false;   // statuses/show.json?id= beside statuses/show/{id}.json
  std::string profilePath = "/";  // a user's page: the site's address, this, the name
  std::string software;           // the software a server names in statusnet/config.json
  bool textLimitAsText = false;   // statusnet/config.json writes site.textlimit as text
  int textLimit = 140;
  int duplicateWindow = 0;  // seconds; 0: the same text as the account's latest status
  std::string version;      // what statusnet/version.json says

  // The text of a repeat of `author`'s status.
  std::string repeatText(std::string_view author, std::string_view text) const;

  // The status and words of a refusal, or nullopt when this server does not refuse it;
  // `subject` (a name) goes where the words name one.
  std::optional<RefusalAnswer> refusal(Refusal what, std::string_view subject = {}) const;
};

// The layout of that name with its defaults; nullptr when there is none.
const Layout* layoutNamed(std::string_view name);
// The names, for the usage text.
std::string layoutNames();

}  // namespace sandbox
