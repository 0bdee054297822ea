#include "Lib/platform/yThread.h"

#include "Lib/platform/ySync.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <vector>

namespace {
// Threads that freed themselves leave their handle here, to be joined by the next one that does
// or by WaitForAll. Handles left at the program's end are detached.
struct TyaEndedThreads {
  std::mutex Lock;
  std::vector<std::thread> Handles;
  int Running = 0; // started threads that have not yet left Run or handed over their handle
  ~TyaEndedThreads() {
    for (std::thread &handle : Handles)
      if (handle.joinable())
        handle.detach();
  }
};

TyaEndedThreads &EndedThreads() {
  static TyaEndedThreads threads;
  return threads;
}

void JoinAll(std::vector<std::thread> &AHandles) {
  for (std::thread &handle : AHandles)
    if (handle.joinable())
      handle.join();
}
} // namespace

TyaBaseThread::TyaBaseThread() = default;

TyaBaseThread::~TyaBaseThread() {
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id()) {
      // Freeing itself at the end of Run: only the thread's own exit is left to wait for.
      std::vector<std::thread> earlier;
      {
        TyaEndedThreads &ended = EndedThreads();
        std::lock_guard<std::mutex> lock(ended.Lock);
        earlier.swap(ended.Handles);
        ended.Handles.push_back(std::move(FThread));
        --ended.Running;
      }
      JoinAll(earlier);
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
  {
    TyaEndedThreads &ended = EndedThreads();
    std::lock_guard<std::mutex> lock(ended.Lock);
    ++ended.Running;
  }
  // Run waits for the handle to be stored: a thread that ends at once hands it over.
  std::lock_guard<std::mutex> lock(FDoneMutex);
  FThread = std::thread([this] { Run(); });
}

void TyaBaseThread::WaitForAll() {
  TyaEndedThreads &ended = EndedThreads();
  for (;;) {
    std::vector<std::thread> handles;
    bool running;
    {
      std::lock_guard<std::mutex> lock(ended.Lock);
      handles.swap(ended.Handles);
      running = ended.Running > 0;
    }
    JoinAll(handles);
    if (!running)
      return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void TyaBaseThread::Terminate() { FTerminated = true; }

void TyaBaseThread::Run() {
  { std::lock_guard<std::mutex> lock(FDoneMutex); }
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
  if (!freeSelf) {
    // Its owner joins it; WaitForAll only needs to know that it has left Execute.
    TyaEndedThreads &ended = EndedThreads();
    std::lock_guard<std::mutex> lock(ended.Lock);
    --ended.Running;
  }
  {
    std::lock_guard<std::mutex> lock(FDoneMutex);
    FFinished = true;
  }
  FDone.notify_all();
  if (freeSelf)
    delete this; // the destructor hands the running thread's handle over to be joined
}

void TyaBaseThread::DoTerminate() {
  if (FOnTerminate)
    RunInMainThread([this] { FOnTerminate(this); });
}

void TyaBaseThread::Synchronize(const std::function<void()> &ACall) { RunInMainThread(ACall); }

void TyaBaseThread::Join() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
    FThread.join();
}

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
