#include "Lib/platform/yThread.h"

#include "Lib/platform/ySync.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace {

// Threads are taken from a pool: a transfer of a small file is over sooner than a system thread
// is made and torn down. A worker that has had nothing to do for IdleLimit ends.
class TyaWorkerPool {
public:
  static TyaWorkerPool &Instance() {
    static TyaWorkerPool pool;
    return pool;
  }
  ~TyaWorkerPool() {
    // At the program's end without WaitForAll: idle workers are ended; workers still running a
    // thread are not waited for.
    if (!Running()) {
      EndWorkers();
      return;
    }
    for (std::vector<std::thread> *workers : {&FWorkers, &FEnded})
      for (std::thread &worker : *workers)
        if (worker.joinable())
          worker.detach();
  }

  // Runs AJob on an idle worker, or on a new one when none is idle. The job counts as running
  // until JobEnded, its owner's clean-up included.
  void Post(std::function<void()> AJob) {
    std::vector<std::thread> ended;
    {
      std::lock_guard<std::mutex> lock(FLock);
      ended.swap(FEnded);
      ++FRunning;
      FJobs.push_back(std::move(AJob));
      if (FIdle >= int(FJobs.size()))
        FWake.notify_one();
      else
        FWorkers.emplace_back([this] { Work(); });
    }
    JoinAll(ended);
  }

  void JobEnded() {
    std::lock_guard<std::mutex> lock(FLock);
    --FRunning;
  }
  bool Running() {
    std::lock_guard<std::mutex> lock(FLock);
    return FRunning > 0;
  }

  // Ends every worker (all idle: no job runs) and waits until each has fully exited, its
  // thread-local objects destroyed. Later jobs start new workers.
  void EndWorkers() {
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FEnding = true;
      workers.swap(FWorkers);
      for (std::thread &worker : FEnded)
        workers.push_back(std::move(worker));
      FEnded.clear();
    }
    FWake.notify_all();
    JoinAll(workers);
    std::lock_guard<std::mutex> lock(FLock);
    FEnding = false;
  }

private:
  static constexpr std::chrono::seconds IdleLimit{30};

  static void JoinAll(std::vector<std::thread> &AWorkers) {
    for (std::thread &worker : AWorkers)
      if (worker.joinable())
        worker.join();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
      if (!FJobs.empty()) {
        std::function<void()> job = std::move(FJobs.front());
        FJobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        continue;
      }
      if (FEnding)
        return;
      ++FIdle;
      const bool woken = FWake.wait_for(lock, IdleLimit, [this] { return !FJobs.empty() || FEnding; });
      --FIdle;
      if (!woken) {
        // Idle too long: this worker's handle waits in FEnded for the next Post to join it.
        for (auto it = FWorkers.begin(); it != FWorkers.end(); ++it)
          if (it->get_id() == std::this_thread::get_id()) {
            FEnded.push_back(std::move(*it));
            FWorkers.erase(it);
            break;
          }
        return;
      }
    }
  }

  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FJobs;
  std::vector<std::thread> FWorkers;
  std::vector<std::thread> FEnded;
  int FIdle = 0;
  int FRunning = 0;
  bool FEnding = false;
};

} // namespace

TyaBaseThread::TyaBaseThread() = default;

TyaBaseThread::~TyaBaseThread() {
  // A thread that frees itself is deleted by Run once it has finished.
  if (!FStarted || FFreeOnTerminate.load())
    return;
  if (!FFinished.load()) {
    Terminate();
    WaitFor();
  }
  // Run sets FFinished under this lock: once it is had, Run no longer touches this object.
  std::lock_guard<std::mutex> lock(FDoneMutex);
}

void TyaBaseThread::Start() {
  if (FStarted)
    return;
  FStarted = true;
  TyaWorkerPool::Instance().Post([this] { Run(); });
}

void TyaBaseThread::WaitForAll() {
  TyaWorkerPool &pool = TyaWorkerPool::Instance();
  while (pool.Running()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pool.EndWorkers();
}

void TyaBaseThread::Terminate() { FTerminated = true; }

void TyaBaseThread::Run() {
  try {
    Execute();
  } catch (...) {
    // Execute catches at its own edge; anything that still escapes ends the thread quietly.
  }
  try {
    DoTerminate();
  } catch (...) {
  }
  TyaWorkerPool &pool = TyaWorkerPool::Instance();
  if (FFreeOnTerminate.load()) {
    FFinished = true;
    delete this;
  } else {
    // Notified under the lock: once it is released, the owner may delete this object.
    std::lock_guard<std::mutex> lock(FDoneMutex);
    FFinished = true;
    FDone.notify_all();
  }
  pool.JobEnded();
}

void TyaBaseThread::DoTerminate() {
  if (FOnTerminate)
    RunInMainThread([this] { FOnTerminate(this); });
}

void TyaBaseThread::Synchronize(const std::function<void()> &ACall) { RunInMainThread(ACall); }

void TyaBaseThread::Join() {
  if (!FStarted)
    return;
  std::unique_lock<std::mutex> lock(FDoneMutex);
  FDone.wait(lock, [this] { return FFinished.load(); });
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
