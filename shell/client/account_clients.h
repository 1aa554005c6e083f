// The client threads of the polled accounts: one per account, so that a slow or hanging server
// delays no other account's polls. Each has its own client, token store connection and queue;
// they share the one sign-in window, one sign-in at a time. Who each thread signs in as is the
// tray's business: this only starts, retires and stops them.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "client_thread.h"
#include "signin_turns.h"

namespace quillory::shell {

class TAccountClients {
 public:
  using TRegistryMaker = std::function<std::unique_ptr<TTwitterTokenRegistry>()>;

  // AMakeRegistry opens a connection to the token store for each thread; AWindow shows the
  // sign-in pages (not owned, it must outlive this); AImagesDir is the picture cache.
  TAccountClients(TRegistryMaker AMakeRegistry, TTwitterLoginPresenter& AWindow,
                  QString AImagesDir);
  ~TAccountClients();
  TAccountClients(const TAccountClients&) = delete;
  TAccountClients& operator=(const TAccountClients&) = delete;

  // A new client thread, reporting to AEvents.
  TClientThread& Add(TClientEvents AEvents);
  // Ends AClient's transfer and sign-in without waiting for it; it tells the interface nothing
  // more and is joined once it has ended (or at StopAll).
  void Retire(TClientThread& AClient);
  // Cancels every thread's transfer and sign-in first, then joins them all.
  void StopAll();
  bool Stopped() const { return FStopped; }

 private:
  struct TEntry {
    std::unique_ptr<TTwitterLoginPresenter> Turn;
    // Declared after its presenter: joined and gone first.
    std::unique_ptr<TClientThread> Thread;
  };
  // Joins the retired threads that have ended.
  void Reap();

  TRegistryMaker FMakeRegistry;
  TSignInTurns FTurns;
  QString FImagesDir;
  std::vector<TEntry> FLive;
  std::vector<TEntry> FRetired;
  bool FStopped = false;
};

}  // namespace quillory::shell
