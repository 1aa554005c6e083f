#include "client_thread.h"

#include <malloc.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_Download.h"
#include "Twitter_HTTP.h"
#include "Twitter_HTTPAnswer.h"
#include "Twitter_OAuth.h"
#include "Twitter_ProcessLogin.h"
#include "Twitter_TokenStore.h"
#include "client_log.h"
#include "client_records.h"
#include "messages.h"
#include "picture_cache.h"

namespace quillory::shell {
namespace {

// What a person reads about the exception being handled.
std::string CurrentMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return FailureMessage(e);
  } catch (...) {
    return "unknown error";
  }
}

// The outcome of the server's answer behind the exception being handled.
TTwitterOutcome CurrentOutcome() {
  try {
    throw;
  } catch (const std::exception& e) {
    return OutcomeOf(e);
  } catch (...) {
    return TTwitterOutcome::NoAnswer;
  }
}

// Gives AVariable AValue until the end of the scope, however the scope is left.
template <typename T>
class TScopedValue {
 public:
  TScopedValue(T& AVariable, T AValue) : FVariable(AVariable), FSaved(AVariable) {
    FVariable = AValue;
  }
  ~TScopedValue() { FVariable = FSaved; }
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;

 private:
  T& FVariable;
  T FSaved;
};

}  // namespace

// The client's side of every request; used on the client thread only. The handler names are
// the design's: they run inside the client's events, as there.
class TClientWorker {
 public:
  TClientWorker(TTwitter& ATwitter, TTwitterTokenRegistry& ARegistry, QString AImagesDir,
                const std::atomic<bool>* ACancel, std::function<void(std::function<void()>)> ATell,
                const TClientEvents& AEvents,
                std::function<void(const std::string&)> ARecordFailure)
      : FTwitter(ATwitter),
        FRegistry(ARegistry),
        FImagesDir(std::move(AImagesDir)),
        FTell(std::move(ATell)),
        FEvents(AEvents),
        FRecordFailure(std::move(ARecordFailure)) {
    FDownload.Cancel = ACancel;
    FTwitter.FollowedTimeline().SetMaxStore(kKeptTweets);
    FTwitter.OnAsyncTimeline = [this](TTwitterTimelines ATimeline, const TTwitterTweet* ATweet) {
      TwitterAsyncTimeline(ATimeline, ATweet);
    };
    FTwitter.OnUsernameChange = [this](const std::string&) { TwitterUsernameChange(); };
  }

  ~TClientWorker() {
    FTwitter.OnAsyncTimeline = nullptr;
    FTwitter.OnUsernameChange = nullptr;
  }

  TTwitter& Twitter() { return FTwitter; }
  TTwitterTokenRegistry& Registry() { return FRegistry; }

  void Start(const TTwitterDeployment& ADeployment, const std::string& AUsername) {
    qCInfo(lcClient).noquote() << (AUsername.empty() ? QStringLiteral("starting without an account")
                                                     : "starting: signing in @" +
                                                           QString::fromStdString(AUsername));
    Guarded(TFailure::Mark, "the start-up", [&] {
      ApplyNow(ADeployment);
      FTwitter.SetUsername(AUsername);
      FTwitter.Login();
    });
  }

  void Apply(const TTwitterDeployment& ADeployment) {
    Guarded(TFailure::Mark, "the start-up", [&] { ApplyNow(ADeployment); });
  }

  void ApplyNow(const TTwitterDeployment& ADeployment) {
    FSiteURL = ADeployment.SiteURL;
    ApplyDeployment(ADeployment, FTwitter);
    FDownload.CAFile = FTwitter.HTTP().Settings().CAFile;
  }

  void PrunePicturesNow() {
    try {
      // Pictures unused for long, or beyond the cache's size, go before any is needed.
      PrunePictures(FImagesDir, QDateTime::currentDateTimeUtc());
    } catch (...) {
      // The cache only saves downloads; a picture that stays is no failure.
      qCInfo(lcClient).noquote() << "the picture cache was not pruned:"
                                 << QString::fromStdString(CurrentMessage());
    }
  }

  void Poll(bool ASignInFirst) {
    Guarded(TFailure::Mark, "a poll", [&] {
      if (ASignInFirst) {
        // The last start-up, poll or refresh failed.
        qCInfo(lcClient) << "signing in again before the poll";
        FTwitter.Login();
      }
      RefreshFollowed(false);
      // The server's timeline of the people the account follows.
      TTwitterTimeline& following = FTwitter.FollowedTimeline();
      const std::int32_t before = following.TweetCount();
      const std::int64_t since = following.SinceID();
      TTwitterCatchUp caughtUp;
      {
        // The new tweets are gathered, then shown or summed up.
        const TScopedValue gathering(FGathering, true);
        FGathered.clear();
        try {
          caughtUp = following.GetNewTweets(FCatchUpLimits);
        } catch (...) {
          // A refusal for a spent allowance is the service's pace, not a connection failure.
          if (CurrentOutcome() == TTwitterOutcome::AllowanceSpent) {
            qCInfo(lcClient).noquote()
                << "poll refused:" << QString::fromStdString(CurrentMessage());
            return;
          }
          throw;
        }
      }
      qCDebug(lcClient) << "poll done; the newest tweet was" << since << "and is now"
                        << following.SinceID() << "after" << caughtUp.Requests << "requests";
      if (caughtUp.Gap) {
        qCWarning(lcClient) << "more tweets came than could be fetched:" << caughtUp.Received
                            << "received";
      }
      Tell([events = &FEvents] { events->PollSucceeded(); });
      ShowGathered(caughtUp.Gap);
      if (before == 0) ShowLastTweets(1);
    });
    TellFiltered();
    TellAllowance();
  }

  // The tweets of a poll that pass the filters: the mentions each shown; the rest each shown, or
  // past kDigestAbove (or after a gap) the newest few and a digest of them all.
  void ShowGathered(bool AGap) {
    std::vector<std::int64_t> ids = std::move(FGathered);
    FGathered.clear();
    TTwitterTimeline& following = FTwitter.FollowedTimeline();
    std::unordered_set<std::int64_t> mentions;
    std::vector<std::int64_t> rest;
    for (const std::int64_t id : ids) {
      // One the kept timeline no longer holds is summed up with the rest.
      const TTwitterTweet* tweet = following.FindTweet(id);
      const TTweetVerdict verdict = tweet ? Verdict(*tweet) : TTweetVerdict{};
      if (verdict.Hidden) {
        ++FFiltered;
      } else if (verdict.Mention) {
        mentions.insert(id);
      } else {
        rest.push_back(id);
      }
    }
    const bool digest = rest.size() > kDigestAbove || AGap;
    const std::size_t shown = digest ? std::min(rest.size(), kDigestShown) : rest.size();
    std::unordered_set<std::int64_t> show(rest.end() - static_cast<std::ptrdiff_t>(shown),
                                          rest.end());
    show.insert(mentions.begin(), mentions.end());
    if (digest) {
      Tell([events = &FEvents, d = TDigest{std::move(rest), AGap}] {
        if (events->Digest) events->Digest(d);
      });
    }
    // In the order they came, the mentions among them.
    for (const std::int64_t id : ids) {
      if (!show.contains(id)) continue;
      if (const TTwitterTweet* tweet = following.FindTweet(id)) TellTweet(*tweet);
    }
  }

  void ShowTweets(const std::vector<std::int64_t>& AIDs) {
    Guarded(TFailure::Report, "showing a digest's tweets", [&] {
      const TTwitterTimeline& following = FTwitter.FollowedTimeline();
      for (const std::int64_t id : AIDs) {
        if (const TTwitterTweet* tweet = following.FindTweet(id)) TellTweet(*tweet);
      }
    });
  }

  void SetCatchUpLimits(const TTwitterCatchUpLimits& ALimits) { FCatchUpLimits = ALimits; }

  void SetFilters(TTweetFilters AFilters) {
    FFilters = std::move(AFilters);
    Refilter();
  }

  void TellAllowance() {
    const TTwitterRateLimit& limit = FTwitter.RateLimit();
    const TAllowance allowance{limit.Known(), limit.Remaining, limit.LocalReset};
    Tell([events = &FEvents, allowance] {
      if (events->Allowance) events->Allowance(allowance);
    });
  }

  void ShowLastTweetsAsked(int ACount) {
    Guarded(TFailure::Report, "showing the last tweets", [&] { ShowLastTweets(ACount); });
  }

  // Nothing is caught by the design here: a failure reaches the top-level display.
  void Activate(const std::string& AName) {
    Guarded(TFailure::Report, "activating an account", [&] {
      FTwitter.SetUsername(AName);
      FTwitter.Login();
      FTwitter.FollowedTimeline().GetTimeline();
      FRegistry.WriteActive(AName, 1);
    });
    TellFiltered();
  }

  void AddAccount(const std::string& AServer) {
    FShowFailure = TFailure::Mark;
    FTwitter.Logout();
    FTwitter.SetUsername(std::string());
    try {
      // The server says what it is before anyone signs in there.
      if (!AServer.empty())
        FTwitter.SetAccount({std::string(), FTwitter.FindServer(AServer).BaseURL()});
      FTwitter.Login();
    } catch (const ETwitterSignInStopped&) {
      // The program is closing.
    } catch (...) {
      // The program stays without an account; the user learns why.
      Fail(TFailure::Report, "adding an account");
    }
  }

  void SetActive(const std::string& AName, bool AActive) {
    Guarded(TFailure::Mark, "marking a polled account",
            [&] { FRegistry.WriteActive(AName, AActive ? 1 : 0); });
  }

  // The cards of the newest ACount stored tweets that pass the filters, oldest first; SinceID
  // moves as when shown.
  std::vector<TTweetCardData> LastTweets(int ACount) {
    std::vector<TTweetCardData> cards;
    Guarded(TFailure::Report, "showing the last tweets", [&] {
      for (const TTwitterTweet* tweet : NewestPassing(ACount)) cards.push_back(CardFor(*tweet));
      if (ACount > 0) SinceNewestStored();
    });
    return cards;
  }

  void RemoveAccount(const std::string& AName) {
    Guarded(TFailure::Report, "removing an account", [&] { FRegistry.RemoveAccount(AName); });
  }

  // The client's write operations report their failures by raising.
  void RunAction(const std::function<void(TTwitter&)>& AWork, TActionDone ADone) {
    bool ok = true;
    std::string error;
    try {
      AWork(FTwitter);
    } catch (...) {
      ok = false;
      error = CurrentMessage();
      qCWarning(lcClient).noquote() << "an action failed:" << QString::fromStdString(error);
      FRecordFailure(error);
    }
    if (ADone) Tell([done = std::move(ADone), ok, error] { done(ok, error); });
  }

  void Tell(std::function<void()> AOnInterface) { FTell(std::move(AOnInterface)); }

 private:
  void TwitterAsyncTimeline(TTwitterTimelines, const TTwitterTweet* ATweet) {
    if (!ATweet || FIsRefresh) return;
    TTwitterTimeline& following = FTwitter.FollowedTimeline();
    following.SetSinceID(TweetID(*ATweet));
    if (FGathering) {
      FGathered.push_back(TweetID(*ATweet));
      return;
    }
    // Filtered tweets stay in the timeline, and move SinceID, but do not pop up.
    if (Verdict(*ATweet).Hidden) {
      ++FFiltered;
      return;
    }
    TellTweet(*ATweet);
  }

  // The tweet's card to the interface, with the SinceID reached.
  void TellTweet(const TTwitterTweet& ATweet) {
    TTweetCardData card = CardFor(ATweet);
    Tell([events = &FEvents, card = std::move(card), since = FTwitter.FollowedTimeline().SinceID(),
          how = FShowFailure] { events->Tweet(card, since, how); });
  }

  // The newest ACount stored tweets that pass the filters, oldest first; SinceID ends at the newest
  // stored tweet, as when every one of the newest is replayed.
  void ShowLastTweets(int ACount) {
    for (const TTwitterTweet* tweet : NewestPassing(ACount))
      TwitterAsyncTimeline(ttFollowing, tweet);
    if (ACount > 0 && !FIsRefresh) SinceNewestStored();
  }

  // The newest ACount stored tweets that pass the filters, oldest first.
  std::vector<const TTwitterTweet*> NewestPassing(int ACount) {
    const TTwitterTimeline& following = FTwitter.FollowedTimeline();
    std::vector<const TTwitterTweet*> passing;
    for (std::int32_t i = following.TweetCount() - 1;
         i >= 0 && static_cast<int>(passing.size()) < ACount; --i) {
      const TTwitterTweet* tweet = following.Tweets(i);
      if (tweet && !Verdict(*tweet).Hidden) passing.push_back(tweet);
    }
    std::reverse(passing.begin(), passing.end());
    return passing;
  }

  // Filtered tweets count as seen: SinceID ends at the newest stored tweet.
  void SinceNewestStored() {
    TTwitterTimeline& following = FTwitter.FollowedTimeline();
    if (following.TweetCount() == 0) return;
    const std::int64_t newest = TweetID(*following.Tweets(following.TweetCount() - 1));
    following.SetSinceID(std::max(following.SinceID(), newest));
  }

  // What the filters say of a stored tweet of the Following timeline.
  TTweetVerdict Verdict(const TTwitterTweet& ATweet) const {
    const TTwitterTimeline& following = FTwitter.FollowedTimeline();
    TFilterContext context;
    context.OwnID = following.UserID();
    context.Followed = FFollowed ? &*FFollowed : nullptr;
    context.RepeatOfSeen = RepeatOfSeen(ATweet, following);
    return FFilter.Judge(ATweet, context);
  }

  // The filters as the interface set them, with the signed-in account among the polled ones.
  void Refilter() {
    TTweetFilters filters = FFilters;
    if (!FTwitter.Username().empty()) {
      const TAccount own = TAccount::FromText(FTwitter.Account().Text());
      const TMentionedAccount mentioned{own.ScreenName, own.Host};
      if (std::find(filters.Accounts.begin(), filters.Accounts.end(), mentioned) ==
          filters.Accounts.end())
        filters.Accounts.push_back(mentioned);
    }
    FFilter = TTweetFilter(filters);
  }

  // The ids the account follows, for hiding replies to strangers: after the sign-in, and with a
  // poll once they are older than kFollowedFor. A failure leaves them unknown (nothing is hidden
  // as a stranger's) until then.
  void RefreshFollowed(bool AForce) {
    if (!FFilters.Settings.HideRepliesToStrangers || FTwitter.Username().empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!AForce && FFollowedAt && now - *FFollowedAt < kFollowedFor) return;
    FFollowedAt = now;
    try {
      const auto ids = FTwitter.FriendsIds(FTwitter.Account().Name);
      if (!ids) throw std::runtime_error("the answer holds no list of ids");
      FFollowed.emplace(ids->begin(), ids->end());
      qCDebug(lcClient) << "the account follows" << FFollowed->size() << "people";
    } catch (...) {
      FFollowed.reset();
      qCWarning(lcClient).noquote()
          << "the people the account follows are unknown; replies to strangers are not hidden:"
          << QString::fromStdString(CurrentMessage());
    }
  }

  void TellFiltered() {
    if (FFiltered == 0) return;
    qCInfo(lcClient) << FFiltered << "new tweets filtered";
    Tell([events = &FEvents, n = FFiltered] {
      if (events->Filtered) events->Filtered(n);
    });
    FFiltered = 0;
  }

  // After every successful sign-in; the user lookup runs outside the guard, as designed, so its
  // failure goes to the caller of Login.
  void TwitterUsernameChange() {
    const std::string username = FTwitter.Username();
    const TTwitterUser* user = FTwitter.Users().GetUser(username);
    if (!user) throw ETwitterException(Subst(Tr("No user record for %1"), {username}));
    qCInfo(lcClient).noquote() << "signed in as @" +
                                      QString::fromStdString(FTwitter.Account().Text());
    TSignedIn signedIn;
    const TTwitterAccount account = FTwitter.Account();
    signedIn.Account = TAccount::FromText(account.Text(), true);
    signedIn.Hint = UserHint(*user);
    const TTwitterServer& server = FTwitter.Server();
    signedIn.TextLimit = server.TextLimit();
    signedIn.SiteBase = account.Server.empty() ? FSiteURL : server.ProfileBase();
    // Another account: its own mentions, and whom it follows.
    Refilter();
    FFollowed.reset();
    FFollowedAt.reset();
    Tell([events = &FEvents, signedIn = std::move(signedIn)] { events->SignedIn(signedIn); });
    // The sign-in's caller shows its own failures as before, however the refresh ends.
    const TScopedValue outer(FShowFailure, FShowFailure);
    Guarded(TFailure::Mark, "the refresh after the sign-in", [&] {
      TTwitterTimeline& following = FTwitter.FollowedTimeline();
      following.Clear();
      following.SetSinceID(0);
      following.SetUserID(UserID(*FTwitter.Users().GetUser(username)));
      RefreshFollowed(true);
      {
        const TScopedValue refreshing(FIsRefresh, true);
        following.GetTimeline();
      }
      ShowLastTweets(1);
    });
  }

  // The card's copy of the tweet, with its author's picture in the cache; a picture that cannot
  // be had leaves the built-in avatar.
  TTweetCardData CardFor(const TTwitterTweet& ATweet) {
    TTweetCardData card = TTweetCardData::FromTweet(ATweet);
    card.Mention = FFilter.Mentions(ATweet);
    card.Account = FTwitter.Account().Text();
    CachePicture(
        card, FImagesDir,
        [this](const std::string& AURL) { return DownloadFile(AURL, FDownload, FTwitter.Proxy()); },
        [&card](const std::exception& e) {
          qCInfo(lcClient).noquote()
              << "no picture for @" + QString::fromStdString(card.ScreenName) + ":"
              << QString::fromStdString(FailureMessage(e));
        });
    return card;
  }

  // Runs AWork, which does AWhat; a failure is logged, recorded and told to the interface, shown
  // as AHow (so are the tweets AWork shows meanwhile).
  template <typename TWork>
  void Guarded(TFailure AHow, const char* AWhat, TWork&& AWork) {
    FShowFailure = AHow;
    try {
      AWork();
    } catch (...) {
      Fail(AHow, AWhat);
    }
  }

  // Called inside the handler of the failure.
  void Fail(TFailure AHow, const char* AWhat) {
    std::string message = CurrentMessage();
    qCWarning(lcClient).noquote() << AWhat << "failed:" << QString::fromStdString(message);
    FRecordFailure(message);
    Tell(
        [events = &FEvents, message = std::move(message), AHow] { events->Failed(message, AHow); });
  }

  TTwitter& FTwitter;
  TTwitterTokenRegistry& FRegistry;
  QString FImagesDir;
  TTwitterDownloadSettings FDownload;
  std::function<void(std::function<void()>)> FTell;
  const TClientEvents& FEvents;
  std::function<void(const std::string&)> FRecordFailure;
  // The deployment's web site: the own service's authors' pages.
  std::string FSiteURL;
  // The post-sign-in fetch: its tweets are stored, not shown.
  bool FIsRefresh = false;
  // A poll's fetch: the ids of its new tweets, oldest first, shown once it has ended.
  bool FGathering = false;
  std::vector<std::int64_t> FGathered;
  TTwitterCatchUpLimits FCatchUpLimits;
  TFailure FShowFailure = TFailure::Mark;
  // The filters as set, and as applied (with the signed-in account's mentions).
  TTweetFilters FFilters;
  TTweetFilter FFilter;
  // The ids the signed-in account follows, and when they were asked; unknown until then.
  static constexpr std::chrono::hours kFollowedFor{1};
  std::optional<std::unordered_set<std::int64_t>> FFollowed;
  std::optional<std::chrono::steady_clock::time_point> FFollowedAt;
  // New tweets the filters kept from popping up since the last TellFiltered.
  std::size_t FFiltered = 0;
};

TClientThread::TClientThread(std::unique_ptr<TTwitterTokenRegistry> ARegistry,
                             TTwitterLoginPresenter& APresenter, QString AImagesDir,
                             TClientEvents AEvents)
    : FEvents(std::move(AEvents)),
      FRegistry(std::move(ARegistry)),
      FTwitter(std::make_unique<TTwitter>()),
      FHTTP(&FTwitter->HTTP()),
      FPresenter(APresenter) {
  FDoorbell.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!FDoorbell) throw std::runtime_error("Cannot create the client thread's doorbell");
  FNotifier = std::make_unique<QSocketNotifier>(FDoorbell.Get(), QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [this] {
    std::uint64_t rings = 0;
    while (::read(FDoorbell.Get(), &rings, sizeof rings) > 0) {
    }
    Drain();
  });
  RouteClientLog();
  FTwitter->SetTokenStore(FRegistry.get());
  FHTTP->SetLoginPresenter(&FPresenter);
  FWorker = std::make_unique<TClientWorker>(
      *FTwitter, *FRegistry, std::move(AImagesDir), &FCancel,
      [this](std::function<void()> ATask) { Post(std::move(ATask)); }, FEvents,
      [this](const std::string& AMessage) {
        std::lock_guard lock(FFailureLock);
        FLastFailure = AMessage;
      });
  FThread = std::thread([this] { Run(); });
}

TClientThread::~TClientThread() {
  Stop();
  // Joined: what is left is destroyed on this thread.
  FWorker.reset();
  FNotifier.reset();
}

void TClientThread::Run() {
  for (;;) {
    std::function<void()> request;
    {
      std::unique_lock lock(FRequestLock);
      FRequestWake.wait(lock, [this] { return FQuit || !FRequests.empty(); });
      if (FQuit) break;
      request = std::move(FRequests.front());
      FRequests.pop_front();
    }
    request();
    request = nullptr;
    bool idle = false;
    {
      std::lock_guard lock(FRequestLock);
      idle = FRequests.empty();
    }
    // Idle until the next poll, which may be minutes away: the pages of what the requests freed
    // (answers, parser buffers, connections closed) go back to the system.
    if (idle) malloc_trim(0);
  }
  FEnded = true;
}

void TClientThread::Post(std::function<void()> ATask) {
  {
    std::lock_guard lock(FTaskLock);
    FTasks.push_back(std::move(ATask));
  }
  Ring();
}

void TClientThread::Drain() {
  // One task per wake-up, so that timers and input get their turn between two cards; a task may
  // also open a modal window, whose own loop then runs the tasks after it.
  std::function<void()> task;
  {
    std::lock_guard lock(FTaskLock);
    if (FTasks.empty()) return;
    task = std::move(FTasks.front());
    FTasks.pop_front();
    if (!FTasks.empty()) Ring();
  }
  if (FStopped) return;
  ++FDraining;
  struct TLeave {
    int& Depth;
    ~TLeave() { --Depth; }
  } leave{FDraining};
  task();
}

void TClientThread::Ring() {
  const std::uint64_t ring = 1;
  [[maybe_unused]] const auto written = ::write(FDoorbell.Get(), &ring, sizeof ring);
}

void TClientThread::Send(std::function<void(TClientWorker&)> AJob, std::function<void()> ADone) {
  if (FStopped) return;
  ++FPending;
  TClientWorker* worker = FWorker.get();
  std::lock_guard lock(FRequestLock);
  FRequests.push_back([this, worker, job = std::move(AJob), done = std::move(ADone)]() mutable {
    job(*worker);
    Post([this, done = std::move(done)] {
      --FPending;
      if (done) done();
    });
  });
  FRequestWake.notify_one();
}

std::vector<TAccount> TClientThread::Accounts() {
  std::vector<TAccount> accounts;
  Call([&](TTwitter&, TTwitterTokenRegistry& ARegistry) {
    try {
      for (const std::string& name : ARegistry.AccountNames()) {
        accounts.push_back(TAccount::FromText(name, ARegistry.ReadActive(name) == 1));
      }
    } catch (const std::exception& e) {
      // A registry that cannot be read lists no accounts.
      qCWarning(lcClient) << "the accounts could not be read:" << e.what();
      accounts.clear();
    }
  });
  return accounts;
}

void TClientThread::Call(const std::function<void(TTwitter&, TTwitterTokenRegistry&)>& AWork) {
  if (FStopped) return;
  std::promise<void> finished;
  {
    std::lock_guard lock(FRequestLock);
    FRequests.push_back([&] {
      try {
        AWork(*FTwitter, *FRegistry);
        finished.set_value();
      } catch (...) {
        finished.set_exception(std::current_exception());
      }
    });
    FRequestWake.notify_one();
  }
  finished.get_future().get();
}

void TClientThread::Start(const TTwitterDeployment& ADeployment, const std::string& AUsername,
                          std::function<void()> ADone) {
  Send([ADeployment, AUsername](TClientWorker& w) { w.Start(ADeployment, AUsername); },
       std::move(ADone));
}

void TClientThread::PrunePictures() {
  Send([](TClientWorker& w) { w.PrunePicturesNow(); }, nullptr);
}

void TClientThread::Apply(const TTwitterDeployment& ADeployment) {
  Send([ADeployment](TClientWorker& w) { w.Apply(ADeployment); }, nullptr);
}

void TClientThread::SetUsername(const std::string& AUsername) {
  Send([AUsername](TClientWorker& w) { w.Twitter().SetUsername(AUsername); }, nullptr);
}

void TClientThread::Poll(bool ASignInFirst, std::function<void()> ADone) {
  Send([ASignInFirst](TClientWorker& w) { w.Poll(ASignInFirst); }, std::move(ADone));
}

void TClientThread::ShowLastTweets(int ACount) {
  Send([ACount](TClientWorker& w) { w.ShowLastTweetsAsked(ACount); }, nullptr);
}

void TClientThread::LastTweets(
    int ACount,
    std::function<void(std::vector<TTweetCardData> ACards, std::int64_t ASinceID)> ADone) {
  Send(
      [ACount, done = std::move(ADone)](TClientWorker& w) mutable {
        std::vector<TTweetCardData> cards = w.LastTweets(ACount);
        const std::int64_t since = w.Twitter().FollowedTimeline().SinceID();
        w.Tell([done = std::move(done), cards = std::move(cards), since]() mutable {
          if (done) done(std::move(cards), since);
        });
      },
      nullptr);
}

void TClientThread::ShowTweets(std::vector<std::int64_t> AIDs) {
  Send([ids = std::move(AIDs)](TClientWorker& w) { w.ShowTweets(ids); }, nullptr);
}

void TClientThread::SetFilters(TTweetFilters AFilters) {
  Send([filters =
            std::move(AFilters)](TClientWorker& w) mutable { w.SetFilters(std::move(filters)); },
       nullptr);
}

void TClientThread::SetCatchUpLimits(const TTwitterCatchUpLimits& ALimits) {
  Send([ALimits](TClientWorker& w) { w.SetCatchUpLimits(ALimits); }, nullptr);
}

void TClientThread::Halt(std::function<void()> ADone) {
  if (FStopped) return;
  FCancel = true;
  FHTTP->Cancel();
  // Runs once the request in flight has ended; those after it transfer again.
  Send(
      [this](TClientWorker&) {
        FHTTP->ResetCancel();
        FCancel = false;
      },
      std::move(ADone));
}

void TClientThread::Activate(const std::string& AName, std::function<void()> ADone) {
  Send([AName](TClientWorker& w) { w.Activate(AName); }, std::move(ADone));
}

void TClientThread::AddAccount(const std::string& AServer, std::function<void()> ADone) {
  Send([AServer](TClientWorker& w) { w.AddAccount(AServer); }, std::move(ADone));
}

void TClientThread::RemoveAccount(const std::string& AName) {
  Send([AName](TClientWorker& w) { w.RemoveAccount(AName); }, nullptr);
}

void TClientThread::SetActive(const std::string& AName, bool AActive) {
  Send([AName, AActive](TClientWorker& w) { w.SetActive(AName, AActive); }, nullptr);
}

void TClientThread::RunAction(std::function<void(TTwitter&)> AWork, TActionDone ADone) {
  Send([work = std::move(AWork),
        done = std::move(ADone)](TClientWorker& w) mutable { w.RunAction(work, std::move(done)); },
       nullptr);
}

std::string TClientThread::LastFailure() const {
  std::lock_guard lock(FFailureLock);
  return FLastFailure;
}

void TClientThread::RequestStop() {
  if (FStopped) return;
  FStopped = true;
  FCancel = true;
  FHTTP->Cancel();
  FPresenter.Cancel();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(FRequestLock);
    FQuit = true;
    dropped.swap(FRequests);
  }
  FRequestWake.notify_one();
}

void TClientThread::Stop() {
  RequestStop();
  if (FThread.joinable()) FThread.join();
}

}  // namespace quillory::shell
