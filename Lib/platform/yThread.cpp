#include "Lib/platform/yThread.h"

#include "Lib/platform/ySync.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>

TyaBaseThread::TyaBaseThread() = default;

TyaBaseThread::~TyaBaseThread() {
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id()) {
      FThread.detach();
      return;
    }
    Terminate();
    WaitFor();
    FThread.join();
  }
}

void TyaBaseThread::Start() {
  if (FStarted)
    return;
  FStarted = true;
  std::lock_guard<std::mutex> lock(FStartMutex);
  FThread = std::thread([this] { Run(); });
}

void TyaBaseThread::Terminate() { FTerminated = true; }

void TyaBaseThread::Run() {
  { std::lock_guard<std::mutex> lock(FStartMutex); }
  try {
    Execute();
  } catch (...) {
    // Execute catches at its own edge; anything that still escapes ends the thread quietly.
  }
  try {
    DoTerminate();
  } catch (...) {
  }
  const bool freeSelf = FFreeOnTerminate.load();
  {
    std::lock_guard<std::mutex> lock(FDoneMutex);
    FFinished = true;
  }
  FDone.notify_all();
  if (freeSelf)
    delete this; // the destructor detaches the running thread
}

void TyaBaseThread::DoTerminate() {
  if (FOnTerminate)
    RunInMainThread([this] { FOnTerminate(this); });
}

void TyaBaseThread::Synchronize(const std::function<void()> &ACall) { RunInMainThread(ACall); }

void TyaBaseThread::WaitFor() {
  if (!FStarted)
    return;
  if (IsMainThread()) {
    while (!FFinished.load()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::unique_lock<std::mutex> lock(FDoneMutex);
      FDone.wait_for(lock, std::chrono::milliseconds(2), [this] { return FFinished.load(); });
    }
  } else {
    std::unique_lock<std::mutex> lock(FDoneMutex);
    FDone.wait(lock, [this] { return FFinished.load(); });
  }
}
