// Which new tweets pop up: the user's filters (muted words and people, repeats, replies to
// strangers) and the mark of a tweet that mentions one of the polled accounts. Runs on the client
// thread, over the client's records.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "filter_settings.h"

namespace quillory {
class TTwitterTimeline;
class TTwitterTweet;
}  // namespace quillory

namespace quillory::shell {

// A polled account as a mention names it: "@ScreenName", or "@ScreenName@Host" from elsewhere.
struct TMentionedAccount {
  std::string ScreenName;
  // "host[:port][/path]" of its server; empty: the deployment's own service.
  std::string Host;

  bool operator==(const TMentionedAccount&) const = default;
};

// What the interface hands the client thread: the settings and the polled accounts.
struct TTweetFilters {
  TFilterSettings Settings;
  std::vector<TMentionedAccount> Accounts;
};

// Muted words and phrases, matched as whole words in any script, case-insensitive.
class TWordMatcher {
 public:
  explicit TWordMatcher(const std::vector<std::string>& APhrases = {});
  bool Matches(const std::string& AText) const;
  bool Empty() const { return FPhrases.empty(); }

  // The form both sides are compared in: NFC, blanks collapsed, Unicode case folding with "ß" as
  // "ss" (so "STRASSE" is "Straße").
  static QString Folded(const QString& AText);

 private:
  std::vector<QString> FPhrases;  // folded
};

// What the account knows that the filters ask.
struct TFilterContext {
  // The account's own user id.
  std::int64_t OwnID = 0;
  // The ids the account follows; nullptr while unknown (then no reply is hidden as a stranger's).
  const std::unordered_set<std::int64_t>* Followed = nullptr;
  // The tweet repeats one already stored (its original, or another repeat of it).
  bool RepeatOfSeen = false;
};

struct TTweetVerdict {
  bool Mention = false;
  // Kept from popping up (it stays in the timeline).
  bool Hidden = false;
};

class TTweetFilter {
 public:
  explicit TTweetFilter(const TTweetFilters& AFilters = {});

  // A mention is hidden only by the muted people and words, which the user asked for, and as a
  // repeat of a tweet already seen; the other filters let it through.
  TTweetVerdict Judge(const quillory::TTwitterTweet& ATweet, const TFilterContext& AContext) const;
  // The tweet mentions a polled account: in its mention entities, or "@name" (or
  // "@name@host" for that host) as a whole word of its text. The name a repeat credits to its
  // original's author does not count.
  bool Mentions(const quillory::TTwitterTweet& ATweet) const;

 private:
  bool Muted(const quillory::TTwitterTweet& ATweet) const;

  TWordMatcher FWords;
  std::vector<QString> FPeople;  // folded, without "@"
  bool FHideRepeats = false;
  bool FHideRepliesToStrangers = false;
  std::vector<TMentionedAccount> FAccounts;  // names folded, hosts without port and path
};

// ATweet repeats a tweet that ATimeline holds from before it: the original itself or another
// repeat of the same original.
bool RepeatOfSeen(const quillory::TTwitterTweet& ATweet,
                  const quillory::TTwitterTimeline& ATimeline);

}  // namespace quillory::shell
