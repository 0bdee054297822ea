/*
 * Hands a worker's report to its client in the main thread and relays stop and pause to the
 * connections of one plan. Both flags change under the lock that guards the connection list, so a
 * connection attached late still gets the current state.
 */
#include "Lib/Download/yClientReport.h"

#include "Lib/platform/yNetClient.h"
#include "Lib/platform/ySync.h"

#include <algorithm>

bool DeliverClientReport(const TyaClientReport &AReport) {
  bool taken = false;
  RunInMainThread([&] {
    if (TyaClientReportReceiver *client = TyaRegistry<TyaClientReportReceiver>::Find(AReport.Client))
      taken = client->ReceiveReport(AReport);
  });
  return taken;
}

void TyaTransferControl::Cancel() {
  std::lock_guard<std::mutex> lock(FLock);
  FCancelled = true;
  for (TyaNetClient *client : FClients)
    client->Abort();
}

void TyaTransferControl::SetPaused(bool AValue) {
  std::lock_guard<std::mutex> lock(FLock);
  FPaused = AValue;
  for (TyaNetClient *client : FClients)
    client->SetPaused(AValue);
}

bool TyaTransferControl::Holding() {
  std::lock_guard<std::mutex> lock(FLock);
  // With no connection attached, all_of over an empty list is true, so being paused is enough to
  // count as holding.
  return FPaused && std::all_of(FClients.cbegin(), FClients.cend(),
                                [](const TyaNetClient *AClient) { return AClient->Holding(); });
}

void TyaTransferControl::Attach(TyaNetClient *AClient) {
  std::lock_guard<std::mutex> lock(FLock);
  FClients.append(AClient);
  AClient->SetPaused(FPaused);
  if (FCancelled)
    AClient->Abort();
}

void TyaTransferControl::Detach(TyaNetClient *AClient) {
  std::lock_guard<std::mutex> lock(FLock);
  FClients.removeOne(AClient);
}
