#include "account_clients.h"

#include <algorithm>
#include <utility>

#include "Twitter_TokenStore.h"

namespace quillory::shell {

TAccountClients::TAccountClients(TRegistryMaker AMakeRegistry, TTwitterLoginPresenter& AWindow,
                                 QString AImagesDir)
    : FMakeRegistry(std::move(AMakeRegistry)), FTurns(AWindow), FImagesDir(std::move(AImagesDir)) {}

TAccountClients::~TAccountClients() { StopAll(); }

TClientThread& TAccountClients::Add(TClientEvents AEvents) {
  TEntry entry;
  entry.Turn = FTurns.Presenter();
  entry.Thread =
      std::make_unique<TClientThread>(FMakeRegistry(), *entry.Turn, FImagesDir, std::move(AEvents));
  if (FStopped) entry.Thread->Stop();
  FLive.push_back(std::move(entry));
  return *FLive.back().Thread;
}

void TAccountClients::Retire(TClientThread& AClient) {
  const auto it = std::find_if(FLive.begin(), FLive.end(), [&](const TEntry& AEntry) {
    return AEntry.Thread.get() == &AClient;
  });
  if (it == FLive.end()) return;
  it->Thread->RequestStop();
  FRetired.push_back(std::move(*it));
  FLive.erase(it);
  Reap();
}

void TAccountClients::Reap() {
  std::erase_if(FRetired, [](TEntry& AEntry) {
    // A thread whose task is on the stack (a handler that retired it) stays until later.
    if (!AEntry.Thread->Ended() || AEntry.Thread->Draining()) return false;
    AEntry.Thread->Stop();
    return true;
  });
}

void TAccountClients::StopAll() {
  FStopped = true;
  // A waiting or shown sign-in ends first, then every transfer; only then does anything wait.
  FTurns.CancelAll();
  for (std::vector<TEntry>* list : {&FLive, &FRetired}) {
    for (TEntry& entry : *list) entry.Thread->RequestStop();
  }
  for (std::vector<TEntry>* list : {&FLive, &FRetired}) {
    for (TEntry& entry : *list) entry.Thread->Stop();
  }
}

}  // namespace quillory::shell
