/*
 * Builds the three server layouts and the per-server words for repeats and refusals. Each factory
 * starts from Layout's defaults, which already describe the design's service, and overrides only
 * what that server does differently. layoutNamed builds all three once and hands out pointers that
 * stay valid for the program's life, while repeatText and refusal switch on kind to choose the
 * words a client sees.
 */
#include "layout.h"

namespace sandbox {

namespace {

// Keeps the defaults for everything else: a 140-character limit, JSON errors for unknown paths,
// the favourite id in the path and no duplicate window.
Layout design() {
  Layout l;
  l.kind = LayoutKind::Design;
  l.name = "design";
  l.apiRoots = {"/1"};
  l.oauthRoot = "/oauth";
  return l;
}

// Adds Basic sign-in and the anonymous consumer beside OAuth 1 under /api/oauth; the 60-second
// duplicateWindow checks new text against the last minute rather than only the latest status.
Layout statusNet() {
  Layout l;
  l.kind = LayoutKind::StatusNet;
  l.name = "statusnet";
  l.apiRoots = {"/api"};
  l.oauthRoot = "/api/oauth";
  l.anonymousConsumer = true;
  l.basicAuth = true;
  l.accessTokenNamesUser = false;
  l.unsignedFollowingTimeline = false;
  l.followNotices = true;
  l.conditionalGets = true;
  l.serverInfo = true;
  l.sequentialIds = true;
  l.shape = BodyShape::StatusNet;
  l.errors = ErrorStyle::StatusNet;
  l.unknownPath = UnknownPath::HtmlPage;
  l.showByParameter = true;
  l.software = "GNU social";
  l.textLimitAsText = true;
  l.textLimit = 1000;
  l.duplicateWindow = 60;
  l.version = "2.0.1-beta0";
  return l;
}

// oauthRoot stays empty, so there are no OAuth 1 endpoints: this server signs in with OAuth 2 or
// Basic and reads the favourite id only as a parameter.
Layout friendica() {
  Layout l;
  l.kind = LayoutKind::Friendica;
  l.name = "friendica";
  l.apiRoots = {"/api", "/api/1.1"};
  l.oauth2 = true;
  l.basicAuth = true;
  l.unsignedFollowingTimeline = false;
  l.favoriteIdInPath = false;
  l.retweetAnswersOriginal = true;
  l.serverInfo = true;
  l.sequentialIds = true;
  l.shape = BodyShape::Friendica;
  l.errors = ErrorStyle::Friendica;
  l.unknownPath = UnknownPath::EmptyHtmlPost;
  l.showByParameter = true;
  l.profilePath = "/profile/";
  l.software = "Friendica";
  l.textLimit = 200000;
  l.version = "0.9.7";
  return l;
}

// Replaces only the first "%s" with subject; text without one is returned unchanged.
std::string named(std::string text, std::string_view subject) {
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, subject);
  return text;
}

}  // namespace

// Design writes "RT @author: text" and StatusNet the same without the colon; Friendica leaves the
// switch and keeps the text as it is.
std::string Layout::repeatText(std::string_view author, std::string_view text) const {
  switch (kind) {
    case LayoutKind::Design:
      return "RT @" + std::string(author) + ": " + std::string(text);
    case LayoutKind::StatusNet:
      return "RT @" + std::string(author) + " " + std::string(text);
    case LayoutKind::Friendica:
      break;
  }
  return std::string(text);  // a share keeps the original's words
}

// limit is textLimit as text, e.g. "1000" for StatusNet, for the messages that quote it. The
// Design and StatusNet switches name all nine refusals; Friendica names four and answers nullopt
// for the rest, so the request goes through.
std::optional<RefusalAnswer> Layout::refusal(Refusal what, std::string_view subject) const {
  const std::string limit = std::to_string(textLimit);
  switch (kind) {
    case LayoutKind::Design:
      switch (what) {
        case Refusal::DuplicateStatus:
          return RefusalAnswer{403, "Status is a duplicate."};
        case Refusal::OverTextLimit:
          return RefusalAnswer{403, "Status is over " + limit + " characters."};
        case Refusal::FavoriteAgain:
          return RefusalAnswer{403, "You have already favorited this status."};
        case Refusal::RepeatOwn:
        case Refusal::RepeatAgain:
          return RefusalAnswer{
              403, "sharing is not permissible for this status (Share validations failed)"};
        case Refusal::FollowAgain:
          return RefusalAnswer{
              403, named("Could not follow user: %s is already on your list.", subject)};
        case Refusal::DeleteOthers:
          return RefusalAnswer{403, "You may not delete another user's status."};
        case Refusal::UserNotFound:
          return RefusalAnswer{404, "Not found"};
        case Refusal::StatusNotFound:
          return RefusalAnswer{404, "No status found with that ID."};
      }
      break;
    case LayoutKind::StatusNet:
      switch (what) {
        case Refusal::DuplicateStatus:
        // StatusNet answers a repeated follow with the same status and words as a duplicate
        // notice.
        case Refusal::FollowAgain:
          return RefusalAnswer{400,
                               "Too many duplicate messages too quickly; take a breather and "
                               "post again in a few minutes."};
        case Refusal::OverTextLimit:
          return RefusalAnswer{413,
                               "That's too long. Maximum notice size is " + limit + " characters."};
        case Refusal::FavoriteAgain:
          return RefusalAnswer{403, "You have already favorited this!"};
        case Refusal::RepeatOwn:
          return RefusalAnswer{403, "You cannot repeat your own notice."};
        case Refusal::RepeatAgain:
          return RefusalAnswer{403, "You already repeated that notice."};
        case Refusal::DeleteOthers:
          return RefusalAnswer{403, "You may not delete another user's status."};
        case Refusal::UserNotFound:
          return RefusalAnswer{404, "User not found."};
        case Refusal::StatusNotFound:
          return RefusalAnswer{404, "No status found with that ID."};
      }
      break;
    case LayoutKind::Friendica:
      switch (what) {
        case Refusal::OverTextLimit:
          return RefusalAnswer{413, "The message is longer than " + limit + " characters."};
        case Refusal::UserNotFound:
          return RefusalAnswer{404, "User not found"};
        case Refusal::StatusNotFound:
          return RefusalAnswer{404, "Item not found"};
        case Refusal::DeleteOthers:
          return RefusalAnswer{403, "Forbidden"};
        default:
          return std::nullopt;  // taken again: the same answer as the first time
      }
  }
  // Reached only by a kind or refusal value outside the enumerators named in the switches.
  return std::nullopt;
}

const Layout* layoutNamed(std::string_view name) {
  // A function-local static: built once on the first call, even with several threads, and never
  // freed, so the returned pointers stay valid.
  static const Layout layouts[] = {design(), statusNet(), friendica()};
  for (const Layout& l : layouts) {
    // Names are compared exactly; an unknown or differently cased name gives nullptr.
    if (l.name == name) return &l;
  }
  return nullptr;
}

std::string layoutNames() { return "design|statusnet|friendica"; }

}  // namespace sandbox
