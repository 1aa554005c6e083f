// One polled account as the tray keeps it on the interface thread: its client thread, its own
// poll clock and pace (the service's allowance, the retries after a wake, the error state) and
// what its server told at the sign-in.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "Twitter_Server.h"
#include "accounts.h"
#include "away_policy.h"

class QObject;
class QTimer;

namespace quillory::shell {

class TClientThread;

struct TPolledAccount {
  TPolledAccount(TBackTiming ATiming, TBackAgain::TClock AClock)
      : Back(ATiming, std::move(AClock)) {}

  // The account's text form; empty: none signed in yet (a start without an account, or "Add an
  // Account" under way).
  std::string Name;
  TAccount Account;
  // Owned by the tray's account clients.
  TClientThread* Client = nullptr;
  // The account's timers' parent, a child of the form; tests find the timers by their names.
  QObject* Clock = nullptr;
  QTimer* tmrCheckFeed = nullptr;
  // Ends a pause for the service's allowance.
  QTimer* tmrResume = nullptr;
  // Tries again soon after a failure just after a wake or the network's return.
  QTimer* tmrRetry = nullptr;
  // No poll until then (seconds since 1970 UTC); 0: none.
  std::int64_t PausedUntil = 0;
  // The hint a pause replaced, given back when it ends unless another took the pause's place.
  QString HintBeforePause;
  QString PauseHint;
  // Sign-ins and polls under way on its client thread.
  int Busy = 0;
  // The last start-up, poll or refresh failed: the tray shows the error image, and the next
  // poll signs in first.
  bool Error = false;
  // A failure that was not shown (away, or just back): the next poll signs in first.
  bool SignInFirst = false;
  TBackAgain Back;
  std::int64_t SinceID = 0;
  // The account's server: its longest post, and its web site.
  int TextLimit = quillory::TTwitterServer::kDefaultTextLimit;
  std::string SiteBase;
};

}  // namespace quillory::shell
