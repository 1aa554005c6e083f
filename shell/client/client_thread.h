// One account's client thread (the tray program runs one per polled account). It alone calls its
// client component, its token store connection and its picture downloads; the interface thread
// sends it requests and gets back copies of what it shows (card data with the path of the
// author's picture and the account it came to), outcomes and errors. Requests run one
// after the other, in the order they were sent. Both directions are queues under a standard
// mutex, and the interface thread is woken through an eventfd, so that every hand-over is one
// the thread sanitizer can see.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Twitter_Deployment.h"
#include "Twitter_LoginPresenter.h"
#include "Twitter_Server.h"
#include "Twitter_Timelines.h"
#include "accounts.h"
#include "client_action.h"
#include "file_descriptor.h"
#include "poll_pace.h"
#include "tweet_card_data.h"
#include "tweet_filter.h"

class QSocketNotifier;

namespace quillory {
class TTwitter;
class TTwitterHTTP;
class TTwitterTokenRegistry;
}  // namespace quillory

namespace quillory::shell {

class TClientWorker;

// The tweets the program keeps of the Following timeline: enough for "Show" (the newest 5), the
// since-id and the duplicates the service may send again, and still bounded after weeks at a busy
// account's pace. Each tweet holds its author's record, so the users are bounded with them.
inline constexpr std::int32_t kKeptTweets = 1000;

// More new tweets in one poll than this, and they come as a digest: the newest kDigestShown as
// cards or notifications, the rest summed up in one.
inline constexpr std::size_t kDigestAbove = 5;
inline constexpr std::size_t kDigestShown = 3;

// The new tweets of one poll that were summed up rather than shown.
struct TDigest {
  // The new tweets of the poll that pass the filters, but mentions, oldest first.
  std::vector<std::int64_t> IDs;
  bool Gap = false;  // more came than could be fetched
};

// What the interface does with a failure: the tray's error image and hint, or a message box.
enum class TFailure { Mark, Report };

// A successful sign-in, as the interface shows it.
struct TSignedIn {
  TAccount Account;
  // The tray hint for the user.
  QString Hint;
  // The longest post the account's server takes, in characters.
  int TextLimit = quillory::TTwitterServer::kDefaultTextLimit;
  // The web site of the account's server, where authors' pages are.
  std::string SiteBase;
};

// What the client thread tells the interface. Each is called on the interface thread, in the
// order the client thread got there.
struct TClientEvents {
  std::function<void(const TSignedIn& ASignedIn)> SignedIn;
  // A tweet to show; the Following timeline's SinceID is now ASinceID. AOnFailure says what a
  // failure to show it means.
  std::function<void(const TTweetCardData& ATweet, std::int64_t ASinceID, TFailure AOnFailure)>
      Tweet;
  // A poll's fetch succeeded.
  std::function<void()> PollSucceeded;
  // After each poll: the allowance the service announced with its last answer. A poll refused
  // because the allowance is spent reports only this, no failure.
  std::function<void(const TAllowance& AAllowance)> Allowance;
  std::function<void(const std::string& AMessage, TFailure AHow)> Failed;
  // After the newest tweets of a poll with more than kDigestAbove new ones (or with a gap). The
  // mentions are never in it: they are shown each.
  std::function<void(const TDigest& ADigest)> Digest;
  // After a poll (or a fetch) whose new tweets the filters kept from popping up: how many.
  std::function<void(std::size_t AFiltered)> Filtered;
};

class TClientThread {
 public:
  // APresenter shows the sign-in page from the client thread (Stop cancels it from the
  // interface thread); not owned, it must outlive this.
  // AImagesDir is the picture cache.
  TClientThread(std::unique_ptr<TTwitterTokenRegistry> ARegistry,
                TTwitterLoginPresenter& APresenter, QString AImagesDir, TClientEvents AEvents);
  ~TClientThread();
  TClientThread(const TClientThread&) = delete;
  TClientThread& operator=(const TClientThread&) = delete;

  // The accounts in the registry's order. Waits for the client thread: only while it is idle,
  // at start.
  std::vector<TAccount> Accounts();

  // Each request below runs on the client thread; ADone, when given, is called on the interface
  // thread after everything the request told the interface.
  // Applies the deployment and signs in AUsername (empty: a new account).
  void Start(const TTwitterDeployment& ADeployment, const std::string& AUsername,
             std::function<void()> ADone);
  // Sends away pictures of the cache unused for long, or beyond its size; one thread does it for
  // all, at start.
  void PrunePictures();
  // Applies the deployment without signing in (a thread started after the program's start).
  void Apply(const TTwitterDeployment& ADeployment);
  void SetUsername(const std::string& AUsername);
  // One poll; signs in again first when ASignInFirst.
  void Poll(bool ASignInFirst, std::function<void()> ADone);
  // Replays the newest ACount stored tweets that pass the filters.
  void ShowLastTweets(int ACount);
  // The cards of the newest ACount stored tweets, oldest first, handed to ADone rather than
  // shown (to be merged with other accounts'); SinceID moves as when they are shown.
  void LastTweets(
      int ACount,
      std::function<void(std::vector<TTweetCardData> ACards, std::int64_t ASinceID)> ADone);
  // Replays the stored tweets of these ids (a digest's), oldest first; SinceID stays.
  void ShowTweets(std::vector<std::int64_t> AIDs);
  // Which new tweets pop up, and which are mentions; "Show" replays only those that pass.
  void SetFilters(TTweetFilters AFilters);
  // How far a poll pages back for the tweets since the last one.
  void SetCatchUpLimits(const TTwitterCatchUpLimits& ALimits);
  // Stops the transfer in flight (it fails fast) and lets the requests after it run again;
  // ADone once it has ended.
  void Halt(std::function<void()> ADone);
  // Signs in AName and fetches its timeline, then marks it "Active" (other accounts keep their
  // marks); a failure is reported.
  void Activate(const std::string& AName, std::function<void()> ADone);
  // Signs out and signs in a new account at the server at AServer (any form of its address;
  // empty: the deployment's own service), which is asked first what kind of server it is. A
  // failure, a server of no known kind included, is reported.
  void AddAccount(const std::string& AServer, std::function<void()> ADone);
  void RemoveAccount(const std::string& AName);
  // AName's "Active": 1 (polled) or 0.
  void SetActive(const std::string& AName, bool AActive);
  // A write operation of the client (a card's button, a post); ADone tells how it ended.
  void RunAction(std::function<void(TTwitter&)> AWork, TActionDone ADone);

  // Runs AWork on the client thread and waits for it; for tests, while the thread is idle.
  void Call(const std::function<void(TTwitter&, TTwitterTokenRegistry&)>& AWork);
  // Requests sent whose ADone (or end) has not yet reached the interface.
  int Pending() const { return FPending; }

  // Aborts the transfer in flight and any waiting sign-in, then ends and joins the thread.
  // A request under way finishes (failing fast); those still queued are dropped.
  void Stop();
  // Stop without the wait: nothing more reaches the interface; Stop joins.
  void RequestStop();
  bool Stopped() const { return FStopped; }
  // The thread has left its loop (any thread may ask); Stop then returns at once.
  bool Ended() const { return FEnded; }
  // One of this thread's tasks runs on the interface thread (its handler is on the stack).
  bool Draining() const { return FDraining > 0; }
  // The message of the last failure on the client thread (any thread may ask).
  std::string LastFailure() const;

 private:
  void Send(std::function<void(TClientWorker&)> AJob, std::function<void()> ADone);
  // Client thread: runs the requests until Stop.
  void Run();
  // Any thread: queues a task for the interface thread and wakes it.
  void Post(std::function<void()> ATask);
  // Interface thread: runs the oldest queued task.
  void Drain();
  void Ring();

  TClientEvents FEvents;
  std::unique_ptr<TTwitterTokenRegistry> FRegistry;
  std::unique_ptr<TTwitter> FTwitter;
  TTwitterHTTP* FHTTP;
  std::atomic<bool> FCancel{false};
  TTwitterLoginPresenter& FPresenter;
  std::unique_ptr<TClientWorker> FWorker;

  // Requests for the client thread.
  std::mutex FRequestLock;
  std::condition_variable FRequestWake;
  std::deque<std::function<void()>> FRequests;
  bool FQuit = false;
  // Tasks for the interface thread; FDoorbell is an eventfd watched by FNotifier.
  std::mutex FTaskLock;
  std::deque<std::function<void()>> FTasks;
  platform::TUniqueFd FDoorbell;
  std::unique_ptr<QSocketNotifier> FNotifier;

  std::thread FThread;
  std::atomic<bool> FEnded{false};
  int FDraining = 0;
  int FPending = 0;
  bool FStopped = false;
  mutable std::mutex FFailureLock;
  std::string FLastFailure;
};

}  // namespace quillory::shell
