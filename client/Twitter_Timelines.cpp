#include "Twitter_Timelines.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_HTTPAnswer.h"
#include "Twitter_Log.h"
#include "Twitter_StringComposer.h"

namespace quillory {

// --- TTwitterTimeline ---

TTwitterTimeline::TTwitterTimeline(TTwitterTimelineManager* ATimelineManager,
                                   TTwitterTimelines ATimeline)
    : FTimelineManager(ATimelineManager), FTimelineType(ATimeline) {}

TTwitterTimeline::~TTwitterTimeline() { Clear(); }

void TTwitterTimeline::GetTimeline() {
  Fetch(FNumberToGet, FMaxID,
        [this](TTwitterTimelines ATimeline, std::unique_ptr<TTwitterTweet> ATweet) {
          HandleTweet(ATimeline, std::move(ATweet));
        });
}

void TTwitterTimeline::Fetch(
    std::int32_t ACount, std::int64_t AMaxID,
    const std::function<void(TTwitterTimelines, std::unique_ptr<TTwitterTweet>)>& ASink) {
  TTwitter* twitter = FTimelineManager ? FTimelineManager->Twitter() : nullptr;
  if (!twitter || FTimelineType == ttNone) return;
  const TTwitterURLAssembler& urls = twitter->URLFactory();
  const std::string url = urls.Timeline(FTimelineType, ACount, FSinceID, AMaxID, FPage, FScreenName,
                                        FIncludeEntities, FTrimUser, FRetweets, FUserID);
  const bool isSigned = urls.TimelineSigned(FTimelineType);
  const std::string response = twitter->SendGet(isSigned, url, false);
  // 304 to a conditional request: nothing new, and no body to read.
  if (twitter->FGetOutcome == TTwitterOutcome::NotModified) return;
  const TTwitterTimelineProblems problems =
      twitter->FParser->ParseTimeline(response, ASink, FTimelineType);
  // What could not be read whole was left out or kept in part; the answer still counts.
  if (problems.Any() && LogWanted()) {
    Log(TLogLevel::Warning, kLogHTTP,
        "a timeline answer had " + std::to_string(problems.Skipped) + " tweets left out and " +
            std::to_string(problems.Incomplete) + " read in part: " + problems.First);
  }
}

TTwitterCatchUp TTwitterTimeline::GetNewTweets(const TTwitterCatchUpLimits& ALimits) {
  TTwitterCatchUp result;
  TTwitter* twitter = FTimelineManager ? FTimelineManager->Twitter() : nullptr;
  if (!twitter || FTimelineType == ttNone) return result;
  // Answers newest first; each answer's tweets oldest first.
  std::vector<std::vector<std::unique_ptr<TTwitterTweet>>> answers;
  std::int64_t maxID = 0;
  std::int32_t count = ALimits.PageSize;
  for (;;) {
    // With MaxTweets received, one tweet more tells whether anything was left.
    const bool probe = result.Received >= ALimits.MaxTweets;
    std::vector<std::unique_ptr<TTwitterTweet>>& answer = answers.emplace_back();
    std::int32_t listed = 0;  // odd records and nulls count too: they filled the answer
    Fetch(count, maxID, [&](TTwitterTimelines, std::unique_ptr<TTwitterTweet> ATweet) {
      ++listed;
      // An id at or below SinceID is one the service should not have sent again.
      if (ATweet && ATweet->ID() > FSinceID && (maxID == 0 || ATweet->ID() <= maxID)) {
        answer.push_back(std::move(ATweet));
      }
    });
    ++result.Requests;
    const bool full = listed >= count && !answer.empty();
    if (probe) {
      result.Gap = full;
      answer.clear();
      break;
    }
    result.Received += static_cast<std::int32_t>(answer.size());
    if (FSinceID == 0 || !full) break;
    const TTwitterRateLimit& allowance = twitter->RateLimit();
    const bool allowanceLeft = !allowance.Known() || allowance.Remaining > ALimits.KeepRequests;
    if (result.Requests > ALimits.MaxExtraRequests || !allowanceLeft) {
      result.Gap = true;
      break;
    }
    count = std::max(std::min(ALimits.PageSize, ALimits.MaxTweets - result.Received), 1);
    maxID = answer.front()->ID() - 1;  // below the oldest received
  }
  for (auto answer = answers.rbegin(); answer != answers.rend(); ++answer) {
    for (std::unique_ptr<TTwitterTweet>& tweet : *answer) {
      HandleTweet(FTimelineType, std::move(tweet));
    }
  }
  return result;
}

void TTwitterTimeline::Clear() {
  FIndex.clear();
  FTweets.clear();
  FTotal = 0;
}

void TTwitterTimeline::SetMaxStore(std::int32_t value) {
  FMaxStore = value;
  Trim();
}

void TTwitterTimeline::Trim() {
  while (FMaxStore > 0 && FTotal > FMaxStore) {
    FIndex.erase(FTweets.front()->ID());
    FTweets.pop_front();
    --FTotal;
  }
}

const TTwitterTweet* TTwitterTimeline::Tweets(std::int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= FTotal) return nullptr;
  return FTweets[static_cast<std::size_t>(AIndex)].get();
}

const TTwitterTweet* TTwitterTimeline::FindTweet(std::int64_t AID) const {
  // Ids are unique among the stored tweets (only HandleTweet adds), so the index gives the
  // same tweet as a scan from the start would.
  const auto found = FIndex.find(AID);
  return found == FIndex.end() ? nullptr : found->second;
}

void TTwitterTimeline::HandleTweet(TTwitterTimelines ATimeline,
                                   std::unique_ptr<TTwitterTweet> ATweet) {
  if (!ATweet) return;
  const TTwitterTweet* tweet = ATweet.get();
  const bool isNew = FIndex.try_emplace(tweet->ID(), tweet).second;
  std::unique_ptr<TTwitterTweet> repeated;
  if (isNew) {
    try {
      FTweets.push_back(std::move(ATweet));
    } catch (...) {
      FIndex.erase(tweet->ID());
      throw;
    }
    ++FTotal;
    Trim();  // the newest stays: MaxStore is at least 1 when it bounds anything
  } else {
    // Released when this call ends, after the handler has seen it.
    repeated = std::move(ATweet);
  }
  TTwitter* twitter = FTimelineManager ? FTimelineManager->Twitter() : nullptr;
  if (twitter && twitter->OnAsyncTimeline && (isNew || !FTimelineManager->NoDuplicates())) {
    twitter->OnAsyncTimeline(ATimeline, tweet);
  }
}

// --- TTwitterMultiTimeline ---

TTwitterMultiTimeline::TTwitterMultiTimeline(TTwitterTimelineManager* ATimelineManager,
                                             TTwitterTimelines ATimeline)
    : FTimelineType(ATimeline), FTimelineManager(ATimelineManager) {}

TTwitterMultiTimeline::~TTwitterMultiTimeline() = default;

// --- TTwitterTimelineManager ---

TTwitterTimelineManager::TTwitterTimelineManager(TTwitter* ATwitter)
    : FPublic(std::make_unique<TTwitterTimeline>(this, ttPublic)),
      FHome(std::make_unique<TTwitterTimeline>(this, ttHome)),
      FFriends(std::make_unique<TTwitterTimeline>(this, ttFriends)),
      FMentions(std::make_unique<TTwitterTimeline>(this, ttMentions)),
      FRetweetedByMe(std::make_unique<TTwitterTimeline>(this, ttRetweetedByMe)),
      FRetweetedToMe(std::make_unique<TTwitterTimeline>(this, ttRetweetedToMe)),
      FRetweetsOfMe(std::make_unique<TTwitterTimeline>(this, ttRetweetsOfMe)),
      FFollowing(std::make_unique<TTwitterTimeline>(this, ttFollowing)),
      FTwitter(ATwitter),
      FUser(std::make_unique<TTwitterMultiTimeline>(this, ttUser)),
      FNoDuplicates(true) {}

TTwitterTimelineManager::~TTwitterTimelineManager() = default;

TTwitterTimeline* TTwitterTimelineManager::Timeline(TTwitterTimelines AKind) {
  switch (AKind) {
    case ttPublic:
      return FPublic.get();
    case ttHome:
      return FHome.get();
    case ttFriends:
      return FFriends.get();
    case ttMentions:
      return FMentions.get();
    case ttRetweetedByMe:
      return FRetweetedByMe.get();
    case ttRetweetedToMe:
      return FRetweetedToMe.get();
    case ttRetweetsOfMe:
      return FRetweetsOfMe.get();
    case ttFollowing:
      return FFollowing.get();
    case ttNone:
    case ttUser:
      break;
  }
  return nullptr;
}

// --- TTwitterUserManager ---

TTwitterUserManager::TTwitterUserManager(TTwitter* ATwitter) : FTwitter(ATwitter) {}

TTwitterUserManager::~TTwitterUserManager() = default;

const TTwitterUser* TTwitterUserManager::GetUser(const std::string& AUsername) {
  if (FCache) {
    const auto found = FByName.find(AUsername);
    if (found != FByName.end()) return found->second;
  }
  if (!FTwitter) return nullptr;
  // The slot stays empty when the fetch fails; lookups skip it.
  // (By position: a handler of the fetch may look up other users and grow the array.)
  const std::size_t slot = FUsers.size();
  FUsers.emplace_back();
  FUsers[slot] = FTwitter->GetUserInfo(AUsername, FIncludeEntities);
  const TTwitterUser* user = FUsers[slot].get();
  if (user) FByName.try_emplace(user->ScreenName(), user);
  return user;
}

}  // namespace quillory
