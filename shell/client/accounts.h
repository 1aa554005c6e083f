// The tray's accounts. An account is a screen name at a server; the tray knows it by its text
// form, "NAME" for the deployment's own service and "NAME@HOST" elsewhere, which is also its key
// in the token store and what the client thread signs in with.
#pragma once

#include <QString>
#include <string>

namespace quillory::shell {

struct TAccount {
  // The text form: the account's identity.
  std::string Name;
  bool Active = false;
  std::string ScreenName;
  // "host[:port][/path]" of the account's server; empty: the deployment's own service.
  std::string Host;

  // A text form that names no usable server stays a plain name, shown as it is.
  static TAccount FromText(const std::string& AText, bool AActive = false);
};

// What the accounts menu shows: the screen name, and the server where it is not the deployment's
// own service ("alice at social.example").
QString AccountCaption(const TAccount& AAccount);

// Which account a tweet came to, where more than one is polled: "to @alice at social.example",
// or "to @alice" on the deployment's own service.
QString ToAccountCaption(const TAccount& AAccount);

}  // namespace quillory::shell
