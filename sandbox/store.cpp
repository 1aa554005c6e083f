/*
 * Keeps the sandbox's users, statuses and places in memory and answers the lookups, counts and
 * timeline queries the request handlers make, all under the lock the caller already holds.
 * Statuses sit in a map keyed by id, and addTweet gives each new one an id above the last, so
 * walking the map backwards yields newest first; latestBy, sameTextSince and timeline all depend
 * on that order. Users are found by id directly, or by a case-insensitive linear scan over screen
 * names. Follower and status counts add live sandbox data to fixed base numbers stored on each
 * user.
 */
#include "store.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "text.h"
#include "utf8.h"

namespace sandbox {

namespace {

// Only ASCII capitals change; every other byte, including UTF-8 sequences, passes through
// unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Tweet ids in the service's style: milliseconds since its epoch, shifted, plus a sequence;
// so ids are above 2^53 and grow with time.
std::int64_t idForTime(std::int64_t unixMillis) {
  constexpr std::int64_t kEpoch = 1288834974657;
  // The offset is subtracted and the rest shifted left 22 bits, leaving the low 22 bits for a
  // sequence; 1000 ms past the offset gives 1000 << 22 = 4194304000, and a time at or before it
  // gives 1 << 22.
  return (std::max<std::int64_t>(unixMillis - kEpoch, 1) << 22);
}

}  // namespace

void Store::purgeRequestTokens(std::time_t now) {
  // Request tokens live 15 minutes from created; erase returns the next iterator, so the walk goes
  // on safely.
  constexpr std::time_t kLifetime = 15 * 60;
  for (auto it = requestTokens.begin(); it != requestTokens.end();) {
    it = now - it->second.created > kLifetime ? requestTokens.erase(it) : std::next(it);
  }
}

User& Store::addUser(User user) {
  const std::int64_t id = user.id;
  // A user already stored under the same id is replaced.
  return users_[id] = std::move(user);
}

User* Store::userById(std::int64_t id) {
  auto it = users_.find(id);
  return it == users_.end() ? nullptr : &it->second;
}

User* Store::userByScreenName(std::string_view screenName) {
  // Shares the lookup with userNamed; the cast only restores the mutability a non-const caller
  // already has.
  return const_cast<User*>(userNamed(screenName));
}

const User* Store::userNamed(std::string_view screenName) const {
  const std::string wanted = lower(screenName);
  for (const auto& [id, user] : users_) {
    // Linear scan in id order, so when two names are equal ignoring case, the lower id wins.
    if (lower(user.screenName) == wanted) return &user;
  }
  return nullptr;
}

std::vector<User*> Store::accounts() {
  std::vector<User*> out;
  for (auto& [id, user] : users_) {
    if (user.isAccount) out.push_back(&user);
  }
  return out;
}

std::vector<User*> Store::authors() {
  std::vector<User*> out;
  for (auto& [id, user] : users_) {
    if (!user.isAccount) out.push_back(&user);
  }
  return out;
}

Tweet& Store::addTweet(Tweet tweet) {
  // The creation second becomes milliseconds plus a random 0–999 ms, is turned into a time id, and
  // gets a random 22-bit sequence added.
  const std::int64_t fromTime =
      idForTime(static_cast<std::int64_t>(tweet.created) * 1000 + randomBetween(0, 999)) +
      randomBetween(0, (1 << 22) - 1);
  // Either way the id is above the last one, even when the clock goes back, so id order in tweets_
  // stays insertion order; sequential mode counts 1, 2, 3 from zero.
  tweet.id =
      sequentialIds ? lastTweetId_ + 1 : std::max(lastTweetId_ + randomBetween(1, 4096), fromTime);
  lastTweetId_ = tweet.id;
  const std::int64_t id = tweet.id;
  return tweets_[id] = std::move(tweet);
}

void Store::removeTweet(std::int64_t id) {
  // Replies to the removed status keep their replyToStatus; conversationOf stops at a parent that
  // is gone.
  std::erase_if(tweets_, [id](const auto& entry) {
    return entry.first == id || entry.second.retweetOf == id;
  });
}

Tweet* Store::tweetById(std::int64_t id) {
  auto it = tweets_.find(id);
  return it == tweets_.end() ? nullptr : &it->second;
}

const Tweet* Store::latestBy(std::int64_t userId) const {
  // Walking backwards means newest first, because ids only grow.
  for (auto it = tweets_.rbegin(); it != tweets_.rend(); ++it) {
    if (it->second.userId == userId) return &it->second;
  }
  return nullptr;
}

const Tweet* Store::sameTextSince(std::int64_t userId, const std::string& text,
                                  std::time_t since) const {
  // The walk stops at the first status older than since, which relies on id order following
  // created; with now 1000 and a window of 60, only statuses created at 940 or later are checked.
  for (auto it = tweets_.rbegin(); it != tweets_.rend() && it->second.created >= since; ++it) {
    if (it->second.userId == userId && it->second.text == text) return &it->second;
  }
  return nullptr;
}

std::int64_t Store::conversationOf(const Tweet& tweet) const {
  const Tweet* t = &tweet;
  // Bounded: a reply always names an older status, but a hop limit costs nothing.
  for (int hops = 0; t->replyToStatus != 0 && hops < 1000; ++hops) {
    const auto it = tweets_.find(t->replyToStatus);
    if (it == tweets_.end()) break;
    t = &it->second;
  }
  return t->id;
}

std::int64_t Store::retweetCount(std::int64_t tweetId) const {
  std::int64_t n = 0;
  for (const auto& [id, t] : tweets_) {
    if (t.retweetOf == tweetId) ++n;
  }
  return n;
}

const Tweet* Store::retweetBy(std::int64_t userId, std::int64_t originalId) const {
  for (const auto& [id, t] : tweets_) {
    if (t.retweetOf == originalId && t.userId == userId) return &t;
  }
  return nullptr;
}

std::vector<const Tweet*> Store::timeline(const TimelineQuery& q) const {
  const auto targetIt = users_.find(q.target);
  const User* target = targetIt == users_.end() ? nullptr : &targetIt->second;
  std::string mention;
  // If the target is unknown, mention stays empty and follows is false, so the mention and
  // follow-based kinds match nothing.
  if (target != nullptr) mention = '@' + lower(target->screenName);

  auto follows = [&](std::int64_t author) {
    return target != nullptr && target->following.count(author) != 0;
  };
  auto matches = [&](const Tweet& t) -> bool {
    const bool isRetweet = t.retweetOf != 0;
    switch (q.kind) {
      case TimelineKind::Public:
        return true;
      case TimelineKind::User:
        return t.userId == q.target && (!isRetweet || q.includeRetweets);
      case TimelineKind::Following:
        return follows(t.userId) && (!isRetweet || q.includeRetweets);
      case TimelineKind::Home:
        // Home keeps repeats whatever includeRetweets says, unlike Friends.
        return t.userId == q.target || follows(t.userId);
      case TimelineKind::Friends:
        return (t.userId == q.target || follows(t.userId)) && (!isRetweet || q.includeRetweets);
      case TimelineKind::Mentions: {
        // The target's own statuses and all repeats are never mentions.
        if (t.userId == q.target || isRetweet || mention.empty()) return false;
        const std::string text = lower(t.text);
        for (std::size_t at = text.find(mention); at != std::string::npos;
             at = text.find(mention, at + 1)) {
          const std::size_t end = at + mention.size();
          // A hit counts only at the end of the text or before a byte that cannot be in a screen
          // name, so "@bob" matches "hi @bob!" but not "@bobby".
          if (end == text.size() || !isScreenNameChar(static_cast<unsigned char>(text[end]))) {
            return true;
          }
        }
        return false;
      }
      case TimelineKind::RetweetedByMe:
        return isRetweet && t.userId == q.target;
      case TimelineKind::RetweetedToMe:
        return isRetweet && follows(t.userId);
      case TimelineKind::RetweetsOfMe:
        // retweetCount scans every status for each candidate, so this kind costs a full scan per
        // status.
        return !isRetweet && t.userId == q.target && retweetCount(t.id) > 0;
    }
    return false;
  };

  // count is clamped to 1–200 and a page below 1 becomes 1; page 3 with count 20 skips the first
  // 40 matches.
  const int count = std::clamp(q.count, 1, 200);
  const int page = std::max(q.page, 1);
  const std::size_t skip = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(count);
  std::vector<const Tweet*> out;
  std::size_t skipped = 0;
  for (auto it = tweets_.rbegin(); it != tweets_.rend(); ++it) {
    const Tweet& t = it->second;
    // maxId is inclusive and its newer statuses are skipped; sinceId is exclusive, and because the
    // walk goes downwards, reaching it ends the walk.
    if (q.maxId > 0 && t.id > q.maxId) continue;
    if (q.sinceId > 0 && t.id <= q.sinceId) break;
    if (!matches(t)) continue;
    if (skipped < skip) {
      ++skipped;
      continue;
    }
    out.push_back(&t);
    if (out.size() >= static_cast<std::size_t>(count)) break;
  }
  return out;
}

const Place* Store::placeById(std::string_view id) const {
  for (const auto& p : places_) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

std::int64_t Store::followersOf(const User& user) const {
  // Base followers plus each sandbox account that follows this user.
  std::int64_t n = user.followersBase;
  for (const auto& [id, u] : users_) {
    if (u.isAccount && u.following.count(user.id) != 0) ++n;
  }
  return n;
}

std::int64_t Store::statusesOf(const User& user) const {
  // Repeats the user made count as statuses too.
  std::int64_t n = user.statusesBase;
  for (const auto& [id, t] : tweets_) {
    if (t.userId == user.id) ++n;
  }
  return n;
}

}  // namespace sandbox
