#include "client_thread.h"

#include <malloc.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <exception>
#include <future>
#include <stdexcept>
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
    PrunePicturesNow();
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
    TellAllowance();
  }

  // The tweets of a poll: each shown, or past kDigestAbove (or after a gap) the newest few and a
  // digest of all.
  void ShowGathered(bool AGap) {
    std::vector<std::int64_t> ids = std::move(FGathered);
    FGathered.clear();
    const bool digest = ids.size() > kDigestAbove || AGap;
    const std::size_t shown = digest ? std::min(ids.size(), kDigestShown) : ids.size();
    TTwitterTimeline& following = FTwitter.FollowedTimeline();
    if (digest) {
      Tell([events = &FEvents, d = TDigest{ids.size(), ids, AGap}] {
        if (events->Digest) events->Digest(d);
      });
    }
    for (std::size_t i = ids.size() - shown; i < ids.size(); ++i) {
      if (const TTwitterTweet* tweet = following.FindTweet(ids[i])) TellTweet(*tweet);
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

  // The cards of the newest ACount stored tweets, oldest first; SinceID moves as when shown.
  std::vector<TTweetCardData> LastTweets(int ACount) {
    std::vector<TTweetCardData> cards;
    Guarded(TFailure::Report, "showing the last tweets", [&] {
      TTwitterTimeline& following = FTwitter.FollowedTimeline();
      const std::int32_t n = std::min<std::int32_t>(following.TweetCount(), ACount);
      for (std::int32_t i = 0; i < n; ++i) {
        const TTwitterTweet* tweet = following.Tweets(following.TweetCount() - n + i);
        if (!tweet) continue;
        following.SetSinceID(TweetID(*tweet));
        cards.push_back(CardFor(*tweet));
      }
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
    TellTweet(*ATweet);
  }

  // The tweet's card to the interface, with the SinceID reached.
  void TellTweet(const TTwitterTweet& ATweet) {
    TTweetCardData card = CardFor(ATweet);
    Tell([events = &FEvents, card = std::move(card), since = FTwitter.FollowedTimeline().SinceID(),
          how = FShowFailure] { events->Tweet(card, since, how); });
  }

  void ShowLastTweets(int ACount) {
    TTwitterTimeline& following = FTwitter.FollowedTimeline();
    const std::int32_t n = std::min<std::int32_t>(following.TweetCount(), ACount);
    for (std::int32_t i = 0; i < n; ++i) {
      TwitterAsyncTimeline(ttFollowing, following.Tweets(following.TweetCount() - n + i));
    }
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
    Tell([events = &FEvents, signedIn = std::move(signedIn)] { events->SignedIn(signedIn); });
    // The sign-in's caller shows its own failures as before, however the refresh ends.
    const TScopedValue outer(FShowFailure, FShowFailure);
    Guarded(TFailure::Mark, "the refresh after the sign-in", [&] {
      TTwitterTimeline& following = FTwitter.FollowedTimeline();
      following.Clear();
      following.SetSinceID(0);
      following.SetUserID(UserID(*FTwitter.Users().GetUser(username)));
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
